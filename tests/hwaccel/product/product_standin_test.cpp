// The hardware platform stand-in as the library ships it (this suite links the
// static library, not the one built for the tests): no module loads, the
// window calls fail, so a DXVA2 set-up without the host's device manager
// fails at its window step and the adapter query answers 0; task memory and
// the sleep work.
#include <gtest/gtest.h>

#include "hwaccel/gpu_decoder.h"
#include "hwaccel/platform/host_system.h"

namespace vl {
namespace {

TEST(hw_product_standin, has_no_module_and_no_window_system) {
  for (const char* name : {"d3d9.dll", "dxva2.dll"}) EXPECT_EQ(hw::LoadLibraryA(name), nullptr) << name;
  EXPECT_EQ(hw::GetProcAddress(nullptr, "Direct3DCreate9"), nullptr);
  EXPECT_EQ(hw::FreeLibrary(nullptr), 0);
  hw::WNDCLASSA wc{};
  wc.lpfnWndProc = hw::DefWindowProcA;
  wc.hInstance = hw::GetModuleHandleA(nullptr);
  wc.lpszClassName = "Velunor HWACC";
  EXPECT_NE(wc.hInstance, nullptr);
  EXPECT_EQ(hw::RegisterClassA(&wc), 0);
  EXPECT_EQ(hw::CreateWindowExA(0, wc.lpszClassName, wc.lpszClassName, hw::WS_OVERLAPPEDWINDOW, hw::CW_USEDEFAULT,
                                hw::CW_USEDEFAULT, hw::CW_USEDEFAULT, hw::CW_USEDEFAULT, nullptr, nullptr,
                                wc.hInstance, nullptr),
            nullptr);
  EXPECT_EQ(hw::GetLastError(), 0u);
  void* block = hw::CoTaskMemAlloc(0);
  EXPECT_NE(block, nullptr);
  hw::CoTaskMemFree(block);
  hw::CoTaskMemFree(nullptr);
  hw::Sleep(0);
}

TEST(hw_product_standin, an_own_device_set_up_fails_and_the_adapter_query_answers_0) {
  EXPECT_EQ(gpu_decoder_create_dxva2(nullptr, nullptr, &hw::DXVA2_ModeH264_E, 64, 64, 2), nullptr);
  hw::D3DADAPTER_IDENTIFIER9 id{};
  EXPECT_EQ(gpu_decoder_adapter_identifier(nullptr, &id), 0);
}

}  // namespace
}  // namespace vl
