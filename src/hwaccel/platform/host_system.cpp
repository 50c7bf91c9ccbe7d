// The host-system calls as this platform answers them: no module, no window
// system, the C library's heap and the real sleep. The library built for the
// tests links hwaccel/platform/test_interface.cpp in place of this file.
#include "hwaccel/platform/host_system.h"

#include <cstdlib>

#include "platform/os_wrappers.h"

namespace vl::hw {
namespace {

// Any non-null value: the process's main module.
char process_module_marker;

}  // namespace

module_handle LoadLibraryA(const char*) { return nullptr; }
proc_address GetProcAddress(module_handle, const char*) { return nullptr; }
int FreeLibrary(module_handle) { return 0; }

instance_handle GetModuleHandleA(const char*) { return &process_module_marker; }
cursor_handle LoadCursorA(instance_handle, std::uintptr_t) { return nullptr; }
class_atom RegisterClassA(const WNDCLASSA*) { return 0; }
window_handle CreateWindowExA(std::uint32_t, const char*, const char*, std::uint32_t, std::int32_t, std::int32_t,
                              std::int32_t, std::int32_t, window_handle, void*, instance_handle, void*) {
  return nullptr;
}
int DestroyWindow(window_handle) { return 0; }
std::uint32_t GetLastError() { return 0; }
std::intptr_t DefWindowProcA(window_handle, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

void* CoTaskMemAlloc(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void CoTaskMemFree(void* block) { std::free(block); }

void Sleep(std::uint32_t ms) { sleep_ms(static_cast<std::int32_t>(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms)); }

}  // namespace vl::hw
