// The hardware platform stand-in as the tests build it: the module registry,
// the window defaults and an installed window system, task memory and sleep
// counters of the test interface; reference counts and the buffer accessors.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "hwaccel/platform/dxva_buffers.h"
#include "hwaccel/platform/test_interface.h"
#include "hwaccel/platform/video_acceleration.h"

namespace vl::hw {
namespace {

using test_interface::install_sleep;
using test_interface::install_window_system;
using test_interface::module_loads_outstanding;
using test_interface::module_symbol;
using test_interface::register_module;
using test_interface::reset_sleep_calls;
using test_interface::sleep_calls;
using test_interface::task_memory_outstanding;
using test_interface::unregister_module;

int answer_seven() { return 7; }

TEST(hw_platform, modules_load_from_the_registry_only) {
  EXPECT_EQ(LoadLibraryA("d3d9.dll"), nullptr);
  const module_symbol symbols[] = {{"seven", reinterpret_cast<proc_address>(&answer_seven)}};
  register_module("test.dll", symbols, 1);
  const int before = module_loads_outstanding();
  module_handle m = LoadLibraryA("test.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(module_loads_outstanding(), before + 1);
  // The pointer has to be cast back to its real function type before the call; calling through
  // proc_address would be undefined.
  auto f = reinterpret_cast<int (*)()>(GetProcAddress(m, "seven"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f(), 7);
  EXPECT_EQ(GetProcAddress(m, "eight"), nullptr);
  unregister_module("test.dll");
  EXPECT_EQ(LoadLibraryA("test.dll"), nullptr);
  EXPECT_NE(GetProcAddress(m, "seven"), nullptr) << "a loaded handle outlives its registration";
  EXPECT_NE(FreeLibrary(m), 0);
  EXPECT_EQ(FreeLibrary(m), 0) << "freed twice";
  EXPECT_EQ(GetProcAddress(m, "seven"), nullptr);
  EXPECT_EQ(module_loads_outstanding(), before);
}

TEST(hw_platform, window_calls_fail_until_a_system_is_installed) {
  WNDCLASSA wc{};
  wc.lpszClassName = "x";
  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(CreateWindowExA(0, "x", "x", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  // Overrides one call and inherits the rest from the base class.
  struct fake : test_interface::window_system {
    class_atom RegisterClassA(const WNDCLASSA*) override { return 5; }
  } f;
  install_window_system(&f);
  EXPECT_EQ(RegisterClassA(&wc), 5);
  // The fake lives on this stack frame, so it has to be uninstalled before the test returns.
  install_window_system(nullptr);
  EXPECT_EQ(RegisterClassA(&wc), 0);
}

TEST(hw_platform, task_memory_and_sleep_are_counted) {
  const long before = task_memory_outstanding();
  void* p = CoTaskMemAlloc(10);
  // Blocks are counted, not bytes: ten bytes add one. Freeing null below must not lower the count.
  EXPECT_EQ(task_memory_outstanding(), before + 1);
  CoTaskMemFree(p);
  CoTaskMemFree(nullptr);
  EXPECT_EQ(task_memory_outstanding(), before);

  // Static storage lets the lambda use it without a capture; the assignment below resets it when
  // the test runs repeatedly in one process.
  static std::uint32_t slept;
  slept = 0;
  install_sleep([](std::uint32_t ms) { slept += ms; });
  reset_sleep_calls();
  Sleep(1);
  Sleep(2);
  install_sleep(nullptr);
  // Removing the hook keeps the call count, which is why it can be read after
  // install_sleep(nullptr).
  EXPECT_EQ(sleep_calls(), 2);
  EXPECT_EQ(slept, 3u);
}

TEST(hw_platform, reference_counts_are_shared_by_threads) {
  static int destroyed;
  destroyed = 0;
  struct device : IDirect3DDevice9 {
    ~device() override { ++destroyed; }
  };
  auto* d = new device;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([d] {
      // Each thread takes all its references before dropping them, and the creator keeps its own,
      // so the count cannot reach 0 while threads run.
      for (int i = 0; i < 10000; ++i) d->AddRef();
      for (int i = 0; i < 10000; ++i) d->Release();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(d->ref_count(), 1u);
  // The creator's reference is the last one; d is gone after this call.
  EXPECT_EQ(d->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST(hw_platform, buffer_accessors_are_little_endian_and_nibbles_keep_their_neighbour) {
  std::uint8_t r[8] = {};
  put_le32(r, 0, 0x11223344);
  put_le16(r, 4, 0x15566);  // truncated to 16 bits
  EXPECT_EQ(r[0], 0x44);
  EXPECT_EQ(r[3], 0x11);
  EXPECT_EQ(get_le16(r, 4), 0x5566u);
  EXPECT_EQ(get_le32(r, 0), 0x11223344u);
  put_nibble(r, 6, 0, 0x1);
  put_nibble(r, 6, 1, 0xA);
  put_nibble(r, 6, 0, 0x3);
  // An even index is the low half of a byte and an odd one the high half; rewriting index 0 from 1
  // to 3 leaves the 0xA above it.
  EXPECT_EQ(r[6], 0xA3);
  EXPECT_EQ(get_nibble(r, 6, 1), 0xAu);
  put_nibble(r, 6, 3, 0x1F);  // truncated to 4 bits
  EXPECT_EQ(r[7], 0xF0);
}

TEST(hw_platform, identifiers_differ_and_formats_are_packed) {
  const guid ids[] = {DXVA2_ModeH264_E, DXVA2_ModeH264_F, IID_IDirectXVideoDecoderService,
                      IID_IDirectXVideoProcessorService, DXVA_NoEncrypt, DXVA2_VideoProcBobDevice,
                      DXVA2_VideoProcProgressiveDevice};
  for (std::size_t i = 0; i < std::size(ids); ++i)
    for (std::size_t j = i + 1; j < std::size(ids); ++j) EXPECT_FALSE(guid_bytes_equal(ids[i], ids[j])) << i << j;
  // The arguments are packed from the low bits up: 2 | 5 << 8 | 1 << 12 | 1 << 15 | 3 << 18 | 2 <<
  // 22 | 5 << 27.
  EXPECT_EQ(make_extended_format(2, 5, 1, 1, 3, 2, 5).value, 0x288C9502u);
  // The letters N, V, 1, 2 are 4E, 56, 31, 32, with the first in the lowest byte.
  EXPECT_EQ(D3DFMT_NV12, 0x3231564Eu);
}

}  // namespace
}  // namespace vl::hw
