// The host-system calls of the library built for the tests, in place of
// host_system.cpp: modules from the registry the tests fill, the window system
// they install, counted task memory and counted sleeps through an installable
// function; and the test interface that fills and installs them.
#include "hwaccel/platform/test_interface.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/os_wrappers.h"

namespace vl {
namespace test_interface {
namespace {

// One registered module. `registered` decides only whether LoadLibraryA can find the entry by
// name; `loads` counts loads not yet freed and decides whether its handle works. The two are
// independent, so a retired entry with loads left still answers GetProcAddress and FreeLibrary.
struct module_entry {
  std::string name;
  std::vector<std::pair<std::string, hw::proc_address>> symbols;
  bool registered = true;
  int loads = 0;
};

// `mutex` guards the list and the fields of its entries. Entries sit behind unique_ptr because
// their addresses serve as module handles, and growth of the vector must not move them.
struct module_registry {
  std::mutex mutex;
  // Entries are never destroyed, so a handle stays valid however the registry changes.
  std::vector<std::unique_ptr<module_entry>> entries;
};

// Any non-null value: the process's main module.
char process_module_marker;

// Not owned: an installed system must stay alive until it is replaced and calls already running in
// it have returned.
std::atomic<window_system*> installed_windows{nullptr};
std::atomic<long> task_blocks{0};
std::atomic<sleep_function> installed_sleep{nullptr};
std::atomic<long> sleep_count{0};

// A function-local static is built on first use, so registration also works from another file's
// static initialiser.
module_registry& registry() {
  static module_registry r;
  return r;
}

// Compares addresses and never dereferences `module`, so a null or foreign handle simply yields
// null. The caller must hold the registry mutex.
module_entry* find_handle(module_registry& r, hw::module_handle module) {
  for (auto& e : r.entries)
    if (e.get() == module) return e.get();
  return nullptr;
}

window_system& windows() {
  static window_system product_windows;
  // Loaded once, so the null test and the use see the same pointer even if another thread installs
  // a different system in between.
  window_system* w = installed_windows.load(std::memory_order_acquire);
  return w ? *w : product_windows;
}

}  // namespace

// Registering a name again retires the old entry instead of editing it. If "d3d9.dll" is loaded
// and then registered anew, the old handle keeps its old symbols while the next load gets the new
// entry. A null `symbols` gives a module that loads but has no symbols.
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
  // Load counts stay as they are, so handles still held remain usable and can still be freed.
  for (auto& e : r.entries) e->registered = false;
}

int module_loads_outstanding() {
  module_registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  int n = 0;
  // Retired entries count too, so a leaked load shows even after the registry was cleared.
  for (auto& e : r.entries) n += e->loads;
  return n;
}

hw::instance_handle window_system::GetModuleHandleA(const char*) { return &process_module_marker; }
hw::cursor_handle window_system::LoadCursorA(hw::instance_handle, std::uintptr_t) { return nullptr; }
hw::class_atom window_system::RegisterClassA(const hw::WNDCLASSA*) { return 0; }
hw::window_handle window_system::CreateWindowExA(std::uint32_t, const char*, const char*, std::uint32_t,
                                                 std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                 hw::window_handle, void*, hw::instance_handle, void*) {
  return nullptr;
}
int window_system::DestroyWindow(hw::window_handle) { return 0; }
std::uint32_t window_system::GetLastError() { return 0; }

// The release store pairs with the acquire load in windows(), so a thread that sees the pointer
// also sees the finished object. Null brings back the default window system.
void install_window_system(window_system* system) { installed_windows.store(system, std::memory_order_release); }

long task_memory_outstanding() { return task_blocks.load(std::memory_order_relaxed); }

void install_sleep(sleep_function function) { installed_sleep.store(function, std::memory_order_release); }
long sleep_calls() { return sleep_count.load(std::memory_order_relaxed); }
void reset_sleep_calls() { sleep_count.store(0, std::memory_order_relaxed); }

}  // namespace test_interface

namespace hw {

using test_interface::registry;
using test_interface::windows;

module_handle LoadLibraryA(const char* name) {
  if (name == nullptr) return nullptr;
  test_interface::module_registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  for (auto& e : r.entries) {
    // The match is exact, including case. Repeated loads return the same handle and raise its
    // count.
    if (e->registered && e->name == name) {
      ++e->loads;
      return e.get();
    }
  }
  return nullptr;
}

proc_address GetProcAddress(module_handle module, const char* name) {
  if (name == nullptr) return nullptr;
  test_interface::module_registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  test_interface::module_entry* e = test_interface::find_handle(r, module);
  // A handle whose loads have all been freed answers like an unknown one, although its entry still
  // exists.
  if (e == nullptr || e->loads == 0) return nullptr;
  // If a symbol name was registered twice, the first one wins.
  for (auto& s : e->symbols)
    if (s.first == name) return s.second;
  return nullptr;
}

int FreeLibrary(module_handle module) {
  test_interface::module_registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  test_interface::module_entry* e = test_interface::find_handle(r, module);
  // Keeps the count from going below 0: after two loads, two calls answer 1 and a third answers 0.
  if (e == nullptr || e->loads == 0) return 0;
  --e->loads;
  return 1;
}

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
  // malloc(0) may return null; asking for at least one byte leaves null to mean failure alone.
  void* p = std::malloc(bytes ? bytes : 1);
  if (p) test_interface::task_blocks.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void CoTaskMemFree(void* block) {
  // Returning before the decrement keeps the count balanced, since null was never counted as a
  // block.
  if (block == nullptr) return;
  test_interface::task_blocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

void Sleep(std::uint32_t ms) {
  // Counted before the branch, so sleeps taken by an installed function are included.
  test_interface::sleep_count.fetch_add(1, std::memory_order_relaxed);
  if (const test_interface::sleep_function f = test_interface::installed_sleep.load(std::memory_order_acquire)) {
    f(ms);
    return;
  }
  // The clamp keeps the signed argument from turning negative: 0xFFFFFFFF would become -1. An
  // installed function gets `ms` unclamped.
  sleep_ms(static_cast<std::int32_t>(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms));
}

}  // namespace hw
}  // namespace vl
