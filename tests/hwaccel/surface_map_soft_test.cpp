// A decoder surface mapped for the processor over the soft device: the
// description matches the surface at every pitch, the reader sees the samples
// while the surface is locked, and every unusable answer of LockRect or
// GetDesc ends in 0 (or, for a failed description, 1 without a description)
// with the surface unlocked and the reader not called.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hwaccel/gpu_decoder.h"
#include "support/softgpu/soft_device.h"
#include "support/softgpu/soft_surface.h"

namespace vl::test::softgpu {
namespace {

// The reader's context. It copies the bottom-right sample of both planes during the callback,
// since the plane addresses hold only while the surface is locked, and counts its calls so that a
// refused mapping can be told from a read.
struct read_back {
  int calls = 0;
  std::uint8_t luma = 0, chroma = 0;
  // Static, so that it fits the plain function pointer of gpu_surface_reader; the object arrives
  // through the context pointer.
  static void read(void* context, const picture_descriptor& d) {
    auto& r = *static_cast<read_back*>(context);
    ++r.calls;
    r.luma = d.plane[0][static_cast<std::ptrdiff_t>(d.height - 1) * d.stride[0] + d.width - 1];
    // The chroma plane has half the rows but the same width in bytes, as U and V alternate. For
    // 176x144 this is row 71, byte 175, the V of the last pair.
    r.chroma = d.plane[1][static_cast<std::ptrdiff_t>(d.height / 2 - 1) * d.stride[1] + d.width - 1];
  }
};

// One fault and its outcome. The answer and `described` are separate because a failed GetDesc
// still answers 1 while the reader is not called.
struct map_case {
  const char* what;
  const char* method;
  fault kind;
  std::int32_t answer;
  bool described;
};

// Each case gets a new world at each pitch, so neither an armed fault nor a leaked object carries
// over to the next one.
void run_cases(const std::vector<map_case>& cases) {
  for (pitch_mode pitch : {pitch_mode::tight, pitch_mode::aligned64, pitch_mode::fixed2048}) {
    for (const map_case& c : cases) {
      SCOPED_TRACE(c.what);
      soft_world world;
      world.config.pitch = pitch;
      // The test keeps the reference it gets from new and gives it up with Release after the
      // decoder is destroyed.
      auto* manager = new SoftDeviceManager(world, 0);
      const hw::guid profile = hw::DXVA2_ModeH264_E;
      gpu_decoder* d = gpu_decoder_create_dxva2(nullptr, manager, &profile, 176, 144, 2);
      ASSERT_NE(d, nullptr);
      gpu_surface_slot* slot = d->get_free_surface(d);
      ASSERT_NE(slot, nullptr);
      auto* surface = static_cast<SoftSurface*>(slot->d3d_surface(slot));
      // With the rest zeroed, padding included, a reader that uses a wrong pitch or plane offset
      // finds 0 instead of the two marks.
      std::memset(surface->memory(), 0, static_cast<std::size_t>(surface->pitch()) * surface->rows());
      surface->memory()[143 * surface->pitch() + 175] = 77;
      // Chroma starts after the 144 luma rows, so its last row is row 215 of the memory. At a
      // pitch of 2048 the mark lies at 215 * 2048 + 175 = 440495.
      surface->memory()[(144 + 71) * surface->pitch() + 175] = 99;
      // Armed only now, so that creating the decoder and taking the slot run without the fault.
      // The good row names no method and arms nothing.
      if (c.kind != fault::none) world.faults.arm(c.method, 1, c.kind);
      read_back r;
      const gpu_surface_reader reader{&read_back::read, &r};
      picture_descriptor desc{};
      EXPECT_EQ(slot->map_for_cpu(slot, &desc, &reader), c.answer);
      EXPECT_FALSE(surface->locked());
      EXPECT_EQ(r.calls, c.described ? 1 : 0);
      if (c.described) {
        EXPECT_EQ(desc.fourcc, hw::D3DFMT_NV12);
        EXPECT_EQ(desc.width, 176);
        EXPECT_EQ(desc.height, 144);
        EXPECT_EQ(desc.stride[0], surface->pitch());
        EXPECT_EQ(r.luma, 77);
        EXPECT_EQ(r.chroma, 99);
      }
      EXPECT_EQ(desc.plane[0], nullptr) << "no plane address outlives the lock";
      // The slot goes back first, then the decoder goes, then the manager. The findings and the
      // live count are read after that, so they cover the teardown as well.
      slot->release(slot);
      d->destroy(d);
      manager->Release();
      EXPECT_TRUE(world.findings().empty()) << world.findings().front();
      EXPECT_EQ(world.live_count(), 0);
    }
  }
}

// Eight rows at three pitches make 24 mappings.
TEST(surface_map, reads_under_the_lock_and_refuses_unusable_answers) {
  run_cases({
      {"a good surface", "", fault::none, 1, true},
      {"LockRect fails", "SoftSurface::LockRect", fault::error, 0, false},
      {"LockRect answers no pointer", "SoftSurface::LockRect", fault::null_pointer, 0, false},
      {"LockRect answers a pitch of 0", "SoftSurface::LockRect", fault::zero_count, 0, false},
      {"LockRect answers a pitch beyond any surface", "SoftSurface::LockRect", fault::huge_count, 0, false},
      {"GetDesc fails", "SoftSurface::GetDesc", fault::error, 1, false},
      {"GetDesc answers a size of 0", "SoftSurface::GetDesc", fault::zero_count, 0, false},
      {"GetDesc answers a size beyond the decoder's", "SoftSurface::GetDesc", fault::huge_count, 0, false},
  });
}

}  // namespace
}  // namespace vl::test::softgpu
