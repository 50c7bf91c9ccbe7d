// The test interface of the host-system calls (host_system.h): modules and a
// window system that tests install, so that a DXVA2 set-up can create a device
// of its own, and counters of task memory, module loads and sleeps for audits.
// It exists only in the library the tests link, whose
// hwaccel/platform/test_interface.cpp answers the host-system calls from what
// is installed here and stands in for host_system.cpp (src/CMakeLists.txt);
// the product never includes this header and carries none of it. With nothing
// installed every call answers as the product's does.
//
// Threading: every call may come from any thread. Registration and
// installation are meant for test set-up and tear-down, while no stream uses
// what they change.
#pragma once

#if !defined(VL_TEST_INTERFACE)
#error "hwaccel/platform/test_interface.h serves only the library built for the tests (VL_TEST_INTERFACE)"
#endif

#include <cstddef>
#include <cstdint>

#include "hwaccel/platform/host_system.h"

namespace vl::test_interface {

// ---- Modules -------------------------------------------------------------

struct module_symbol {
  const char* name;
  hw::proc_address address;
};

// Registers a module under `name` (exact match) with `count` symbols (copied),
// replacing an earlier registration of that name for later loads.
void register_module(const char* name, const module_symbol* symbols, std::size_t count);
// Later loads of `name` fail; handles already loaded stay usable until freed.
void unregister_module(const char* name);
// Unregisters every module.
void clear_module_registry();
// Loads minus frees over every module.
int module_loads_outstanding();

// ---- Windows ---------------------------------------------------------------

// The window calls a test supplies. Each default answers as the product does
// (host_system.h).
class window_system {
 public:
  virtual ~window_system() = default;
  virtual hw::instance_handle GetModuleHandleA(const char* module_name);
  virtual hw::cursor_handle LoadCursorA(hw::instance_handle instance, std::uintptr_t cursor_id);
  virtual hw::class_atom RegisterClassA(const hw::WNDCLASSA* window_class);
  virtual hw::window_handle CreateWindowExA(std::uint32_t ex_style, const char* class_name, const char* window_name,
                                            std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                                            std::int32_t height, hw::window_handle parent, void* menu,
                                            hw::instance_handle instance, void* parameter);
  virtual int DestroyWindow(hw::window_handle window);
  virtual std::uint32_t GetLastError();
};

// Installs `system` for every later window call (not owned); null restores the
// product's answers.
void install_window_system(window_system* system);

// ---- Task memory and sleep ---------------------------------------------------

// Task-memory blocks allocated and not yet freed.
long task_memory_outstanding();

using sleep_function = void (*)(std::uint32_t ms);
// Installs `function` for every later Sleep; null restores the real sleep.
void install_sleep(sleep_function function);
// Sleep calls since the last reset.
long sleep_calls();
void reset_sleep_calls();

}  // namespace vl::test_interface
