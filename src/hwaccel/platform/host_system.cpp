#include "hwaccel/platform/host_system.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/os_wrappers.h"

namespace vl::hw {
namespace {

struct module_entry {
  std::string name;
  std::vector<std::pair<std::string, proc_address>> symbols;
  bool registered = true;
  int loads = 0;
};

struct module_registry {
  std::mutex mutex;
  // Entries are never destroyed, so a handle stays valid however the registry changes.
  std::vector<std::unique_ptr<module_entry>> entries;
};

module_registry& registry() {
  static module_registry r;
  return r;
}

module_entry* find_handle(module_registry& r, module_handle module) {
  for (auto& e : r.entries)
    if (e.get() == module) return e.get();
  return nullptr;
}

window_system default_windows;
std::atomic<window_system*> installed_windows{nullptr};

window_system& windows() {
  window_system* w = installed_windows.load(std::memory_order_acquire);
  return w ? *w : default_windows;
}

// Any non-null value: the process's main module.
char process_module_marker;

std::atomic<long> task_blocks{0};

void real_sleep(std::uint32_t ms) { sleep_ms(static_cast<std::int32_t>(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms)); }
std::atomic<sleep_function> installed_sleep{nullptr};
std::atomic<long> sleep_count{0};

}  // namespace

void register_module(const char* name, const module_symbol* symbols, std::size_t count) {
  if (name == nullptr) return;
  module_registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  for (auto& e : r.entries)
    if (e->registered && e->name == name) e->registered = false;
  auto e = std::make_unique<module_entry>();
  e->name = name;
  for (std::size_t i = 0; i < count && symbols; ++i)
    if (symbols[i].name) e->symbols.emplace_back(symbols[i].name, symbols[i].address);
  r.entries.push_back(std::move(e));
}

void unregister_module(const char* name) {
  if (name == nullptr) return;
  module_registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  for (auto& e : r.entries)
    if (e->name == name) e->registered = false;
}

void clear_module_registry() {
  module_registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  for (auto& e : r.entries) e->registered = false;
}

int module_loads_outstanding() {
  module_registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  int n = 0;
  for (auto& e : r.entries) n += e->loads;
  return n;
}

module_handle LoadLibraryA(const char* name) {
  if (name == nullptr) return nullptr;
  module_registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  for (auto& e : r.entries) {
    if (e->registered && e->name == name) {
      ++e->loads;
      return e.get();
    }
  }
  return nullptr;
}

proc_address GetProcAddress(module_handle module, const char* name) {
  if (name == nullptr) return nullptr;
  module_registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  module_entry* e = find_handle(r, module);
  if (e == nullptr || e->loads == 0) return nullptr;
  for (auto& s : e->symbols)
    if (s.first == name) return s.second;
  return nullptr;
}

int FreeLibrary(module_handle module) {
  module_registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  module_entry* e = find_handle(r, module);
  if (e == nullptr || e->loads == 0) return 0;
  --e->loads;
  return 1;
}

instance_handle window_system::GetModuleHandleA(const char*) { return &process_module_marker; }
cursor_handle window_system::LoadCursorA(instance_handle, std::uintptr_t) { return nullptr; }
class_atom window_system::RegisterClassA(const WNDCLASSA*) { return 0; }
window_handle window_system::CreateWindowExA(std::uint32_t, const char*, const char*, std::uint32_t, std::int32_t,
                                             std::int32_t, std::int32_t, std::int32_t, window_handle, void*,
                                             instance_handle, void*) {
  return nullptr;
}
int window_system::DestroyWindow(window_handle) { return 0; }
std::uint32_t window_system::GetLastError() { return 0; }

void install_window_system(window_system* system) { installed_windows.store(system, std::memory_order_release); }

instance_handle GetModuleHandleA(const char* module_name) { return windows().GetModuleHandleA(module_name); }
cursor_handle LoadCursorA(instance_handle instance, std::uintptr_t cursor_id) {
  return windows().LoadCursorA(instance, cursor_id);
}
class_atom RegisterClassA(const WNDCLASSA* window_class) { return windows().RegisterClassA(window_class); }
window_handle CreateWindowExA(std::uint32_t ex_style, const char* class_name, const char* window_name,
                              std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height, window_handle parent, void* menu, instance_handle instance,
                              void* parameter) {
  return windows().CreateWindowExA(ex_style, class_name, window_name, style, x, y, width, height, parent, menu,
                                   instance, parameter);
}
int DestroyWindow(window_handle window) { return windows().DestroyWindow(window); }
std::uint32_t GetLastError() { return windows().GetLastError(); }
std::intptr_t DefWindowProcA(window_handle, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

void* CoTaskMemAlloc(std::size_t bytes) {
  void* p = std::malloc(bytes ? bytes : 1);
  if (p) task_blocks.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void CoTaskMemFree(void* block) {
  if (block == nullptr) return;
  task_blocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

long task_memory_outstanding() { return task_blocks.load(std::memory_order_relaxed); }

void Sleep(std::uint32_t ms) {
  sleep_count.fetch_add(1, std::memory_order_relaxed);
  const sleep_function f = installed_sleep.load(std::memory_order_acquire);
  (f ? f : real_sleep)(ms);
}

void install_sleep(sleep_function function) { installed_sleep.store(function, std::memory_order_release); }
long sleep_calls() { return sleep_count.load(std::memory_order_relaxed); }
void reset_sleep_calls() { sleep_count.store(0, std::memory_order_relaxed); }

}  // namespace vl::hw
