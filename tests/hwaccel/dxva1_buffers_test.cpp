// The DXVA1 form of the frame and buffer calls over the soft accelerator:
// the begin and end records, the descriptions and buffer information of an
// Execute, the release after it (also after a failed one), the retries while
// the accelerator is busy, and buffers whose answers cannot be used.
#include <gtest/gtest.h>

#include <algorithm>

#include "hwaccel/gpu_buffers.h"
#include "hwaccel/gpu_dxva1_setup.h"
#include "hwaccel/platform/dxva_buffers.h"
#include "hwaccel/platform/test_interface.h"
#include "support/softgpu/soft_accelerator.h"

namespace vl::test::softgpu {
namespace {

// The fault plan counts the set-up's two Execute queries before the first
// decoding Execute.
constexpr int first_decoding_execute = 3;

// Holds one decoder over a 64 x 48 accelerator of four surfaces. Each test calls make() first,
// because the constructor leaves the decoder null; unusable_buffers_fail_the_write builds its own
// instead.
struct dxva1_frames : ::testing::Test {
  dxva1_frames() {
    // The installed sleep does nothing, so the busy retries cost no time while test_interface
    // still counts them.
    test_interface::install_sleep([](std::uint32_t) {});
    test_interface::reset_sleep_calls();
  }
  // The order matters: buffers still mapped go back while the decoder lives, destroy drops the
  // decoder's reference, and only after the host's own Release can the world's live count be 0.
  ~dxva1_frames() override {
    if (d) {
      d->release_buffers(d);
      d->destroy(d);
    }
    accelerator->Release();
    test_interface::install_sleep(nullptr);
    EXPECT_EQ(world.live_count(), 0);
  }
  void make() {
    d = gpu_decoder_create_dxva1(nullptr, accelerator, &hw::DXVA2_ModeH264_E, 64, 48, 4);
    ASSERT_NE(d, nullptr);
    // Drops the set-up's calls, so that the call lists the tests compare begin with their own
    // first call.
    world.clear_calls();
    // The last of the four slots. Its index 3 differs from 0, so a begin record left at zero would
    // show.
    target = &d->decoder_pool.slots[3];
  }
  std::vector<std::string> findings() const { return world.findings(); }
  soft_world world;
  SoftAccelerator* accelerator = new SoftAccelerator(world, 64, 48, 4);
  gpu_decoder* d = nullptr;
  gpu_surface_slot* target = nullptr;
  std::uint8_t params[hw::pic_params_h264::size] = {};
  std::uint8_t matrix[hw::qmatrix_h264::size] = {};
};

// Follows one picture through two Executes, the parameters first and then the slices, and compares
// the call order, the begin and end records and the descriptions.
TEST_F(dxva1_frames, a_pass_names_its_surface_and_describes_each_buffer) {
  make();
  ASSERT_EQ(d->begin_frame(d, target), 1);
  ASSERT_EQ(d->write_buffer(d, GPU_BUFFER_PICTURE_PARAMS, params, sizeof params), 1);
  ASSERT_EQ(d->write_buffer(d, GPU_BUFFER_IQ_MATRIX, matrix, sizeof matrix), 1);
  ASSERT_EQ(d->execute(d), 1);
  // Two slices of different lengths share one bitstream buffer. The 20 bytes of type 6 below are
  // two slice control records of 10 bytes. The 384 bytes of type 7 equal 200 and 50 each rounded
  // up to a multiple of 128, 256 + 128; rounding the sum of 250 once would give 256.
  const std::vector<std::uint8_t> a(200, 0x11), b(50, 0x22);
  ASSERT_EQ(d->write_buffer(d, GPU_BUFFER_BITSTREAM, a.data(), 200), 1);
  ASSERT_EQ(d->write_buffer(d, GPU_BUFFER_BITSTREAM, b.data(), 50), 1);
  ASSERT_EQ(d->execute(d), 1);
  ASSERT_EQ(d->end_frame(d, target), 1);
  for (const std::string& f : findings()) ADD_FAILURE() << "protocol: " << f;

  ASSERT_EQ(accelerator->frames().size(), 1u);
  EXPECT_EQ(accelerator->frames()[0].index, 3u);
  EXPECT_EQ(accelerator->frames()[0].begin_data, 3);
  // The end record must repeat the surface index of the begin record.
  EXPECT_EQ(accelerator->frames()[0].end_data, 3);
  // Buffers are mapped at index 0 and released after the Execute that
  // submitted them.
  EXPECT_EQ(world.calls(), (std::vector<std::string>{"BeginFrame 3", "GetBuffer 1", "GetBuffer 5", "Execute 1:1040 5:224",
                                                     "ReleaseBuffer 1", "ReleaseBuffer 5", "GetBuffer 7", "GetBuffer 6",
                                                     "Execute 6:20 7:384", "ReleaseBuffer 6", "ReleaseBuffer 7",
                                                     "EndFrame"}));
  const auto& e = accelerator->executes();
  ASSERT_EQ(e.size(), 2u);
  // Two descriptions go in with each Execute, so 2 x 40 = 80.
  EXPECT_EQ(e[0].input_size, 80u) << "40 bytes per description";
  EXPECT_EQ(e[0].output_size, 4u);
  // The order within an Execute is by type and not by mapping: the second pass maps 7 before 6 and
  // still submits and releases 6 first.
  const std::uint32_t types[2][2] = {{1, 5}, {6, 7}};
  const std::uint32_t sizes[2][2] = {{1040, 224}, {20, 384}};
  for (int x = 0; x < 2; ++x)
    for (int k = 0; k < 2; ++k) {
      const hw::DXVA_BufferDescription& desc = e[x].descriptions[k];
      const hw::AMVABUFFERINFO& info = e[x].buffers[k];
      EXPECT_EQ(desc.dwTypeIndex, types[x][k]);
      EXPECT_EQ(desc.dwDataSize, sizes[x][k]);
      // One sum stands for eight fields that must all be zero; a nonzero field makes it differ
      // from 0.
      EXPECT_EQ(desc.dwBufferIndex + desc.dwDataOffset + desc.dwFirstMBaddress + desc.dwNumMBsInBuffer + desc.dwWidth +
                    desc.dwHeight + desc.dwStride + desc.dwReservedBits,
                0u);
      EXPECT_EQ(info.dwTypeIndex, types[x][k]);
      EXPECT_EQ(info.dwDataSize, sizes[x][k]);
      EXPECT_EQ(info.dwBufferIndex + info.dwDataOffset, 0u);
    }
}

// The third Execute fails, and the buffer must still go back to the accelerator and the frame must
// still close.
TEST_F(dxva1_frames, buffers_are_released_after_a_failed_execute) {
  make();
  world.faults.arm("SoftAccelerator::Execute", first_decoding_execute, fault::error);
  ASSERT_EQ(d->begin_frame(d, target), 1);
  ASSERT_EQ(d->write_buffer(d, GPU_BUFFER_PICTURE_PARAMS, params, sizeof params), 1);
  EXPECT_EQ(d->execute(d), 0);
  EXPECT_TRUE(world.faults.fired());
  // With the set-up's calls cleared, entries 0 and 1 are BeginFrame and GetBuffer, so the failed
  // Execute is entry 2 and the release must follow it directly.
  const auto calls = world.calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[2].rfind("Execute", 0), 0u);
  EXPECT_EQ(calls[3], "ReleaseBuffer 1");
  // The mapping is forgotten as well as released; otherwise release_buffers in the fixture's
  // destructor would give the same buffer back twice.
  EXPECT_EQ(d->buffers[GPU_BUFFER_PICTURE_PARAMS].start, nullptr);
  EXPECT_EQ(d->end_frame(d, target), 1);
  for (const std::string& f : findings()) ADD_FAILURE() << "protocol: " << f;
}

// BeginFrame and GetBuffer are tried again after a 1 ms sleep while the
// accelerator is busy, up to the bound; then the call fails.
TEST_F(dxva1_frames, busy_answers_cost_one_sleep_each_up_to_the_bound) {
  // The bound is on sleeps, not on attempts. Three busy answers take three sleeps and the fourth
  // attempt succeeds; one answer more than the limit uses up all the sleeps, and the last attempt
  // fails without another.
  struct row {
    const char* method;
    int busy;
    bool done;
  } rows[] = {{"SoftAccelerator::BeginFrame", 3, true},
              {"SoftAccelerator::BeginFrame", gpu_busy_retry_limit + 1, false},
              {"SoftAccelerator::GetBuffer", 3, true},
              {"SoftAccelerator::GetBuffer", gpu_busy_retry_limit + 1, false}};
  make();
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.method) + " busy " + std::to_string(r.busy));
    // Restarts the occurrence count, so that occurrence 1 below is the next call of the method and
    // not one made by an earlier row.
    world.faults.reset();
    test_interface::reset_sleep_calls();
    const bool begin = std::string(r.method).find("BeginFrame") != std::string::npos;
    // A buffer can only be asked for inside a frame, so the GetBuffer rows open one before the
    // fault is armed.
    if (!begin) {
      ASSERT_EQ(d->begin_frame(d, target), 1);
    }
    world.faults.arm(r.method, 1, fault::busy, r.busy);
    const int answer = begin ? d->begin_frame(d, target)
                             : d->write_buffer(d, GPU_BUFFER_PICTURE_PARAMS, params, sizeof params);
    EXPECT_EQ(answer, r.done ? 1 : 0);
    EXPECT_EQ(test_interface::sleep_calls(), r.done ? r.busy : gpu_busy_retry_limit);
    world.faults.disarm();
    // After a BeginFrame that gave up no frame is open. One is opened here so that the end_frame
    // below has its partner and the protocol checker stays quiet.
    if (begin && !r.done) {
      ASSERT_EQ(d->begin_frame(d, target), 1);
    }
    // Gives back what a successful GetBuffer row mapped and never submitted, before the frame
    // ends.
    d->release_buffers(d);
    ASSERT_EQ(d->end_frame(d, target), 1);
  }
  for (const std::string& f : findings()) ADD_FAILURE() << "protocol: " << f;
}

// A buffer whose answer cannot be used is given back at once and the write
// fails: no size, a size too small for its record, a null buffer, a type the
// buffer information did not describe. (The set-up refuses such sizes; the
// map checks them all the same.)
TEST_F(dxva1_frames, unusable_buffers_fail_the_write) {
  // Two numberings meet here: the sizes functions index by accelerator type (1 picture parameters,
  // 5 matrices), while index is the decoder's own buffer number (0 and 1), which
  // gpu_dxva1_buffer_types translates.
  struct row {
    const char* name;
    void (*sizes)(hw::AMVACompBufferInfo* by_type);
    bool null_buffer;
    int index;
  } rows[] = {
      {"picture parameters of 0 bytes", [](hw::AMVACompBufferInfo* i) { i[1].dwBytesToAllocate = 0; }, false, 0},
      {"picture parameters of 1,039 bytes", [](hw::AMVACompBufferInfo* i) { i[1].dwBytesToAllocate = 1039; }, false,
       0},
      {"matrices of 223 bytes", [](hw::AMVACompBufferInfo* i) { i[5].dwBytesToAllocate = 223; }, false, 1},
      {"matrices not described", [](hw::AMVACompBufferInfo* i) { i[5] = hw::AMVACompBufferInfo{}; }, false, 1},
      {"a null buffer", nullptr, true, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    SoftAccelerator* acc = new SoftAccelerator(world, 64, 48, 2);
    gpu_decoder* dd = gpu_decoder_create_dxva1(nullptr, acc, &hw::DXVA2_ModeH264_E, 64, 48, 2);
    ASSERT_NE(dd, nullptr);
    // The sizes are changed in the finished decoder, since creating it with them would already
    // fail.
    if (r.sizes) r.sizes(dd->dxva1_buffer_info);
    world.clear_calls();
    world.faults.reset();
    // Armed after the reset, so the write below makes the first GetBuffer that counts.
    if (r.null_buffer) world.faults.arm("SoftAccelerator::GetBuffer", 1, fault::null_pointer);
    gpu_surface_slot* t = &dd->decoder_pool.slots[1];
    ASSERT_EQ(dd->begin_frame(dd, t), 1);
    const int answer = r.index == 0 ? dd->write_buffer(dd, GPU_BUFFER_PICTURE_PARAMS, params, sizeof params)
                                    : dd->write_buffer(dd, GPU_BUFFER_IQ_MATRIX, matrix, sizeof matrix);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(dd->buffers[r.index].start, nullptr);
    const auto calls = world.calls();
    // The release is expected for the null buffer too: GetBuffer succeeded, so the accelerator
    // counts the buffer as handed out.
    EXPECT_EQ(calls.back(), "ReleaseBuffer " + std::to_string(gpu_dxva1_buffer_types[r.index])) << "given back at once";
    // A failed write leaves the decoder usable: an execute without mapped buffers answers 1, and
    // the frame ends normally.
    EXPECT_EQ(dd->execute(dd), 1) << "nothing mapped";
    EXPECT_EQ(dd->end_frame(dd, t), 1);
    dd->destroy(dd);
    acc->Release();
  }
  for (const std::string& f : findings()) ADD_FAILURE() << "protocol: " << f;
}

// Covers the way out of a frame that is given up: a mapped buffer goes back without any Execute.
TEST_F(dxva1_frames, release_buffers_gives_back_at_index_0_unsubmitted) {
  make();
  ASSERT_EQ(d->begin_frame(d, target), 1);
  ASSERT_EQ(d->write_buffer(d, GPU_BUFFER_PICTURE_PARAMS, params, sizeof params), 1);
  EXPECT_EQ(d->release_buffers(d), 1);
  EXPECT_EQ(d->end_frame(d, target), 1);
  EXPECT_EQ(world.calls(), (std::vector<std::string>{"BeginFrame 3", "GetBuffer 1", "ReleaseBuffer 1", "EndFrame"}));
  // executes() lists decoding calls only; the set-up's probe and lock are kept in queries().
  EXPECT_TRUE(accelerator->executes().empty());
  for (const std::string& f : findings()) ADD_FAILURE() << "protocol: " << f;
}

}  // namespace
}  // namespace vl::test::softgpu
