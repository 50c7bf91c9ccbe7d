// The host-system calls of the hardware path: module loading ("d3d9.dll",
// "dxva2.dll"), the hidden window of an own device, COM task memory and the
// sleep of the retry loops, under their Win32 names.
//
// This platform has neither library and no window system: LoadLibraryA finds
// no module, the class registration and the window creation fail, so a DXVA2
// set-up without the host's device manager fails at its window step and the
// adapter query answers 0, as on a system without "d3d9.dll". Task memory is
// the C library's heap and Sleep the real sleep. The library built for the
// tests answers these calls from what its test interface
// (hwaccel/platform/test_interface.h) installed instead.
//
// Threading: every call may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hwaccel/platform/direct3d9.h"

namespace vl::hw {

// ---- Modules -------------------------------------------------------------

using module_handle = void*;
using proc_address = void (*)();

// Null when no module of that name can be loaded.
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

// Without a window system: GetModuleHandleA answers a fixed non-null
// instance (the process's main module), LoadCursorA null, RegisterClassA 0,
// CreateWindowExA null, DestroyWindow 0 and GetLastError 0.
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

// malloc and free. CoTaskMemFree(null) does nothing.
void* CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void* block);

// ---- Sleep -------------------------------------------------------------------

// Suspends the calling thread for `ms` milliseconds.
void Sleep(std::uint32_t ms);

}  // namespace vl::hw
