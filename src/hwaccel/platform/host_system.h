// The host-system calls of the hardware path: module loading, the hidden
// window, COM task memory and the sleep of the retry loops.
//
// On this platform nothing is loaded from disk and no window exists: modules
// come from an in-process registry that only tests fill, and the window calls
// fail until a test installs a window system. In production both stay empty, so
// a set-up that needs a device of its own fails at its window or module step.
//
// Threading: every call may come from any thread. Registration and
// installation are meant for test set-up and tear-down, while no stream uses
// the registry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hwaccel/platform/direct3d9.h"

namespace vl::hw {

// ---- Modules -------------------------------------------------------------

using module_handle = void*;
using proc_address = void (*)();

struct module_symbol {
  const char* name;
  proc_address address;
};

// Registers a module under `name` (exact match) with `count` symbols (copied),
// replacing an earlier registration of that name for later loads.
void register_module(const char* name, const module_symbol* symbols, std::size_t count);
// Later loads of `name` fail; handles already loaded stay usable until freed.
void unregister_module(const char* name);
// Unregisters every module.
void clear_module_registry();
// Loads minus frees over every module, for audits.
int module_loads_outstanding();

// Null when no module of that name is registered.
module_handle LoadLibraryA(const char* name);
// Null for an unknown handle or symbol.
proc_address GetProcAddress(module_handle module, const char* name);
// Non-zero on success, 0 for a handle that is not loaded.
int FreeLibrary(module_handle module);

// ---- Windows ---------------------------------------------------------------

using window_procedure = std::intptr_t (*)(window_handle window, std::uint32_t message, std::uintptr_t wparam,
                                           std::intptr_t lparam);
using class_atom = std::uint16_t;

inline constexpr std::uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr std::int32_t CW_USEDEFAULT = static_cast<std::int32_t>(0x80000000u);
inline constexpr std::uintptr_t IDC_ARROW = 32512;
// GetLastError after RegisterClassA of a class that exists already.
inline constexpr std::uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;

struct WNDCLASSA {
  std::uint32_t style;
  window_procedure lpfnWndProc;
  std::int32_t cbClsExtra;
  std::int32_t cbWndExtra;
  instance_handle hInstance;
  void* hIcon;
  cursor_handle hCursor;
  void* hbrBackground;
  const char* lpszMenuName;
  const char* lpszClassName;
};

// The window calls a test can supply. The defaults: GetModuleHandleA answers
// a fixed non-null instance, LoadCursorA null, RegisterClassA 0,
// CreateWindowExA null, DestroyWindow 0, GetLastError 0.
class window_system {
 public:
  virtual ~window_system() = default;
  virtual instance_handle GetModuleHandleA(const char* module_name);
  virtual cursor_handle LoadCursorA(instance_handle instance, std::uintptr_t cursor_id);
  virtual class_atom RegisterClassA(const WNDCLASSA* window_class);
  virtual window_handle CreateWindowExA(std::uint32_t ex_style, const char* class_name, const char* window_name,
                                        std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                                        std::int32_t height, window_handle parent, void* menu,
                                        instance_handle instance, void* parameter);
  virtual int DestroyWindow(window_handle window);
  virtual std::uint32_t GetLastError();
};

// Installs `system` for every later call (not owned); null restores the default.
void install_window_system(window_system* system);

instance_handle GetModuleHandleA(const char* module_name);
cursor_handle LoadCursorA(instance_handle instance, std::uintptr_t cursor_id);
class_atom RegisterClassA(const WNDCLASSA* window_class);
window_handle CreateWindowExA(std::uint32_t ex_style, const char* class_name, const char* window_name,
                              std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height, window_handle parent, void* menu, instance_handle instance,
                              void* parameter);
int DestroyWindow(window_handle window);
std::uint32_t GetLastError();
// The default window procedure: answers 0.
std::intptr_t DefWindowProcA(window_handle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);

// ---- COM task memory ------------------------------------------------------

// malloc and free, counted. CoTaskMemFree(null) does nothing.
void* CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void* block);
// Blocks allocated and not yet freed.
long task_memory_outstanding();

// ---- Sleep -------------------------------------------------------------------

using sleep_function = void (*)(std::uint32_t ms);

// Sleeps through the installed function (the real sleep by default) and counts the call.
void Sleep(std::uint32_t ms);
// Installs `function` for every later Sleep; null restores the real sleep.
void install_sleep(sleep_function function);
// Sleep calls since the last reset.
long sleep_calls();
void reset_sleep_calls();

}  // namespace vl::hw
