// The video processor of a DXVA2 gpu_decoder over the soft device: the
// choice of input format and device, the render-target format, the ranges by
// the capabilities, the four render targets, and that a processor that could
// not be made leaves the decoder decoding.
#include <gtest/gtest.h>

#include "hwaccel/gpu_dxva2_setup.h"
#include "hwaccel/gpu_video_processor.h"
#include "hwaccel/platform/test_interface.h"
#include "support/softgpu/lifetime_auditor.h"
#include "support/softgpu/soft_device.h"
#include "support/softgpu/soft_processor.h"
#include "support/softgpu/soft_surface.h"

namespace vl::test::softgpu {
namespace {

constexpr hw::d3d_format nv12 = hw::D3DFMT_NV12;
constexpr hw::d3d_format yuy2 = fourcc_yuy2;
constexpr hw::d3d_format yv12 = fourcc_yv12;
constexpr hw::d3d_format uyvy = hw::make_fourcc('U', 'Y', 'V', 'Y');
constexpr hw::d3d_format imc3 = hw::D3DFMT_IMC3;
constexpr hw::d3d_format nv24 = hw::make_fourcc('N', 'V', '2', '4');
const hw::guid bob = hw::DXVA2_VideoProcBobDevice;
const hw::guid progressive = hw::DXVA2_VideoProcProgressiveDevice;

hw::DXVA2_ValueRange range(std::int32_t min, std::int32_t max, std::int32_t def, std::int32_t step = 1) {
  return hw::DXVA2_ValueRange{{min}, {max}, {def}, {step}};
}

// Compares all four parts. Against a default-made range it also serves to show that a range was
// never filled in.
bool same(const hw::DXVA2_ValueRange& a, const hw::DXVA2_ValueRange& b) {
  return a.MinValue.value == b.MinValue.value && a.MaxValue.value == b.MaxValue.value &&
         a.DefaultValue.value == b.DefaultValue.value && a.StepSize.value == b.StepSize.value;
}

// Each test runs against this soft device and has its leaks and protocol checked when the fixture
// goes. The ranges all differ, so one stored under the wrong index shows up: procamp 2 runs from
// -30 to 30 with default 2, and filter 7 from 0 to 107 with default 7.
struct processor_fixture : ::testing::Test {
  processor_fixture() {
    world.config.processor.offered = true;
    for (int i = 0; i < 4; ++i) world.config.processor.procamp[i] = range(-10 * (i + 1), 10 * (i + 1), i, 1);
    for (int p = 1; p <= 12; ++p) world.config.processor.filters[p] = range(0, 100 + p, p, 1);
  }
  // The order matters: the decoder goes first, as it holds handles and references on the manager,
  // then the manager, and after that the auditor can report what is left over. A test that
  // destroys the decoder itself must set d to null, or it would be destroyed twice.
  ~processor_fixture() override {
    if (d) d->destroy(d);
    EXPECT_EQ(manager->open_handles(), 0u);
    EXPECT_EQ(manager->ref_count(), 1u);
    manager->Release();
    for (const std::string& f : auditor.after_close()) ADD_FAILURE() << "left over: " << f;
    for (const std::string& f : world.findings()) ADD_FAILURE() << "protocol: " << f;
  }
  // Makes a decoder for 64x48 with four surfaces, on the fixture's manager unless another is
  // given. The tests below rely on these numbers when they check sizes and count live surfaces.
  gpu_decoder* create(SoftDeviceManager* over = nullptr) {
    return gpu_decoder_create_dxva2(nullptr, over ? over : manager, &hw::DXVA2_ModeH264_E, 64, 48, 4);
  }
  // The downcast holds because the decoder is made over the soft manager. Without a decoder or a
  // service the answer is null.
  SoftProcessorService* service() const {
    return d && d->processor_service ? static_cast<SoftProcessorService*>(d->processor_service) : nullptr;
  }
  // The world is declared first because the auditor and the manager are both built on it, and
  // members are initialised in this order and destroyed in reverse.
  soft_world world;
  const lifetime_auditor auditor{world};
  SoftDeviceManager* manager = new SoftDeviceManager(world, 0);
  gpu_decoder* d = nullptr;
};

using video_processor_setup = processor_fixture;

TEST_F(video_processor_setup, chooses_the_input_format_and_device) {
  using devices_table = std::vector<std::pair<hw::d3d_format, std::vector<hw::guid>>>;
  using targets_table = std::vector<std::pair<hw::guid, std::vector<hw::d3d_format>>>;
  // The rows expect a search through YUY2, UYVY, NV12, IMC3, NV24 and YV12. Bob ends it at once; a
  // progressive device is remembered, and the last one found is taken if Bob never turns up. The
  // chosen format is then asked for once more, hence the repeated last entry, which is absent when
  // nothing was chosen. In the second row YUY2 is missing from the targets of the device chosen
  // for it, and NV12 is not tried instead.
  struct row {
    const char* name;
    devices_table devices;
    targets_table targets;
    bool made;
    hw::d3d_format input;
    const hw::guid* device;
    std::vector<hw::d3d_format> asked;  // the device lists asked for, in order
  } rows[] = {
      {"Bob for YUY2 with YUY2 among its targets", {{yuy2, {bob}}}, {{bob, {yuy2}}}, true, yuy2, &bob, {yuy2, yuy2}},
      {"Bob for YUY2 without YUY2 among its targets", {{yuy2, {bob}}, {nv12, {bob}}}, {{bob, {nv12}}}, false, 0,
       nullptr, {yuy2, yuy2}},
      {"progressive for NV12 and YV12 takes the last", {{nv12, {progressive}}, {yv12, {progressive}}},
       {{progressive, {nv12, yv12}}}, true, yv12, &progressive, {yuy2, uyvy, nv12, imc3, nv24, yv12, yv12}},
      {"Bob for NV24 wins over progressive for YUY2", {{yuy2, {progressive}}, {nv24, {bob}}},
       {{bob, {nv24}}, {progressive, {yuy2}}}, true, nv24, &bob, {yuy2, uyvy, nv12, imc3, nv24, nv24}},
      {"progressive only", {{nv12, {progressive}}}, {{progressive, {nv12}}}, true, nv12, &progressive,
       {yuy2, uyvy, nv12, imc3, nv24, yv12, nv12}},
      {"Bob after progressive in one list", {{nv12, {progressive, bob}}}, {{bob, {nv12}}}, true, nv12, &bob,
       {yuy2, uyvy, nv12, nv12}},
      {"neither device", {{nv12, {hw::DXVA2_ModeH264_E}}}, {}, false, 0, nullptr,
       {yuy2, uyvy, nv12, imc3, nv24, yv12}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The world must be set up before the decoder is created, since the choice is made during
    // creation.
    world.config.processor.devices = r.devices;
    world.config.processor.render_targets = r.targets;
    // A manager of its own, whose service has seen nothing before.
    SoftDeviceManager* fresh = new SoftDeviceManager(world, 0);
    d = create(fresh);
    ASSERT_NE(d, nullptr) << "the decoder is made whatever becomes of the processor";
    ASSERT_NE(service(), nullptr);
    EXPECT_EQ(service()->device_queries(), r.asked);
    EXPECT_EQ(d->processor != nullptr, r.made);
    EXPECT_EQ(gpu_processor_usable(*d), r.made);
    // The sample format and size are expected in each row, those without a processor included.
    EXPECT_EQ(d->processor_desc.SampleFormat.value, 0x288C9504u);
    EXPECT_EQ(d->processor_desc.SampleWidth, 64u);
    EXPECT_EQ(d->processor_desc.SampleHeight, 48u);
    if (r.made) {
      const auto* p = static_cast<const SoftProcessor*>(d->processor);
      EXPECT_TRUE(hw::guid_bytes_equal(p->device(), *r.device));
      EXPECT_EQ(p->description().Format, r.input);
      EXPECT_EQ(p->render_target(), r.input) << "the render target is the input format";
      EXPECT_EQ(d->processor_desc.Format, r.input);
      ASSERT_EQ(d->render_target_pool.count, 4u);
      ASSERT_EQ(service()->render_targets().size(), 4u);
      for (std::uint32_t i = 0; i < 4; ++i) {
        // The pool must hold the very surfaces the service made, in the order it made them.
        EXPECT_EQ(d->render_target_pool.surfaces[i], service()->render_targets()[i]);
        EXPECT_EQ(service()->render_targets()[i]->format(), r.input);
        EXPECT_EQ(service()->render_targets()[i]->width(), 64u);
      }
    } else {
      EXPECT_EQ(d->render_target_pool.count, 0u);
    }
    EXPECT_EQ(fresh->open_handles(), 1u) << "the processor's handle is closed again";
    // The decoder has to go before the manager is released: the release below expects a count of
    // 0, which shows that the decoder gave back its references.
    d->destroy(d);
    d = nullptr;
    EXPECT_EQ(fresh->open_handles(), 0u);
    EXPECT_EQ(fresh->Release(), 0u);
  }
}

TEST_F(video_processor_setup, asks_for_the_filter_ranges_the_capabilities_name) {
  world.config.processor.devices = {{nv12, {bob}}};
  world.config.processor.render_targets = {{bob, {nv12}}};
  struct row {
    // Bit 0x400 stands for properties 1 to 6 and bit 0x800 for 7 to 12, so 0xC00 asks for all
    // twelve. The row with 0x3FF shows that the lower bits ask for none.
    std::uint32_t operations;
    int first, last;  // filter properties asked for; 0, 0 for none
  } rows[] = {{0, 0, 0}, {0x400, 1, 6}, {0x800, 7, 12}, {0xC00, 1, 12}, {0x3FF, 0, 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.operations);
    world.config.processor.operations = r.operations;
    d = create();
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->processor, nullptr);
    std::vector<std::uint32_t> want;
    // The test of r.first keeps the list empty for a row of 0, 0; without it the loop would run
    // once and expect property 0.
    for (int p = r.first; r.first && p <= r.last; ++p) want.push_back(static_cast<std::uint32_t>(p));
    EXPECT_EQ(static_cast<const SoftProcessor*>(d->processor)->filter_properties_asked(), want);
    // Properties are numbered from 1, so entry 0 is never filled.
    EXPECT_TRUE(same(d->filter_ranges[0], hw::DXVA2_ValueRange{}));
    for (int p = 1; p <= 12; ++p) {
      // The device has a range ready for all twelve properties, so a zero range here shows that
      // the property was not asked for, not that the device had nothing to give.
      const bool asked = r.first && p >= r.first && p <= r.last;
      EXPECT_TRUE(same(d->filter_ranges[p], asked ? world.config.processor.filters[p] : hw::DXVA2_ValueRange{})) << p;
    }
    // The procamp ranges are expected in full whatever the operations say, even when they are 0.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(same(d->procamp_ranges[i], world.config.processor.procamp[i])) << i;
    d->destroy(d);
    d = nullptr;
  }
}

// Every call of the processor's set-up failing in each way it can: the
// decoder is still made and decodes, every list is freed, and what the
// processor could not be made whole with is left unusable and released at
// destroy.
TEST_F(video_processor_setup, a_failed_processor_leaves_the_decoder) {
  world.config.processor.devices = {{nv12, {bob}}};
  world.config.processor.render_targets = {{bob, {nv12}}};
  // With both filter bits set, all twelve ranges are asked for, which the row failing the fifth
  // filter call needs.
  world.config.processor.operations = 0xC00;
  struct row {
    const char* method;
    // Counts calls of that method from 1 within one creation. With Bob offered for NV12 alone,
    // device lists are asked for YUY2, UYVY and NV12, then NV12 again, so call 3 is the one that
    // finds Bob and call 4 the repeat for the chosen format. The second device handle is the
    // processor's, as the first is the decoder's own.
    int occurrence;
    fault kind;
    bool processor;  // the processor exists afterwards
  } rows[] = {
      {"SoftDeviceManager::OpenDeviceHandle", 2, fault::error, false},
      {"SoftDeviceManager::GetVideoService", 2, fault::error, false},
      {"SoftDeviceManager::GetVideoService", 2, fault::null_pointer, false},
      {"SoftProcessorService::GetVideoProcessorDeviceGuids", 3, fault::error, false},
      {"SoftProcessorService::GetVideoProcessorDeviceGuids", 3, fault::null_pointer, false},
      {"SoftProcessorService::GetVideoProcessorDeviceGuids", 3, fault::huge_count, false},
      {"SoftProcessorService::GetVideoProcessorDeviceGuids", 4, fault::zero_count, false},
      {"SoftProcessorService::GetVideoProcessorRenderTargets", 1, fault::error, false},
      {"SoftProcessorService::GetVideoProcessorRenderTargets", 1, fault::huge_count, false},
      {"SoftProcessorService::GetVideoProcessorCaps", 1, fault::error, true},
      {"SoftProcessorService::CreateVideoProcessor", 1, fault::error, false},
      {"SoftProcessorService::CreateVideoProcessor", 1, fault::null_pointer, false},
      {"SoftProcessor::GetProcAmpRange", 3, fault::error, true},
      {"SoftProcessor::GetFilterPropertyRange", 5, fault::error, true},
      {"SoftProcessorService::CreateSurface", 1, fault::error, true},
      {"SoftProcessorService::CreateSurface", 1, fault::null_pointer, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.method) + " call " + std::to_string(r.occurrence) + ": " + fault_name(r.kind));
    // Taken before the decoder is made and compared while it is still alive, so a list that is
    // kept until destroy would also show.
    const long task_blocks = test_interface::task_memory_outstanding();
    world.faults.reset();
    // The fault must be armed before create(), as all the set-up calls happen in there.
    world.faults.arm(r.method, r.occurrence, r.kind);
    d = create();
    ASSERT_NE(d, nullptr);
    // Without this check, a row whose call number is never reached would test nothing and could
    // still pass.
    EXPECT_TRUE(world.faults.fired());
    EXPECT_NE(d->decoder, nullptr);
    EXPECT_EQ(d->processor != nullptr, r.processor);
    // A processor is usable when it exists and its render targets were made. Failed capabilities
    // or a failed range leave it usable, while a failed CreateSurface leaves a processor that is
    // not.
    const bool whole = std::string(r.method).find("CreateSurface") == std::string::npos && r.processor;
    EXPECT_EQ(gpu_processor_usable(*d), whole);
    if (!whole) {
      EXPECT_EQ(d->render_target_pool.count, 0u) << "a pool that is not whole is never searched";
      EXPECT_EQ(world.live_kinds()["SoftSurface"], 4) << "the decoder's surfaces only: render targets made are given back";
    }
    if (std::string(r.method) == "SoftProcessorService::GetVideoProcessorCaps") {
      // A failed capabilities call counts as no operations, so no filter range is filled although
      // the device is set up with 0xC00.
      EXPECT_EQ(d->processor_caps.VideoProcessorOperations, 0u);
      for (const auto& f : d->filter_ranges) EXPECT_TRUE(same(f, hw::DXVA2_ValueRange{}));
    }
    if (std::string(r.method) == "SoftProcessor::GetProcAmpRange") {
      // The fault hits the third procamp call, which is index 2.
      EXPECT_TRUE(same(d->procamp_ranges[2], hw::DXVA2_ValueRange{})) << "the range refused stays zero";
    }
    EXPECT_EQ(test_interface::task_memory_outstanding(), task_blocks) << "every list freed";
    EXPECT_EQ(manager->open_handles(), 1u);
    // The decoder still takes and gives back its surfaces.
    gpu_surface_slot* s = d->get_free_surface(d);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->release(s), 0);
    // Each row destroys its decoder, so the next one starts with the manager's handles closed and
    // with no live surfaces to upset the count of four.
    d->destroy(d);
    d = nullptr;
  }
  // Clears the last row's fault before the fixture's destructor makes its own calls on the soft
  // device.
  world.faults.reset();
}

TEST_F(video_processor_setup, a_manager_without_the_service_makes_no_processor) {
  world.config.processor.offered = false;
  d = create();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->processor_service, nullptr);
  EXPECT_EQ(d->processor, nullptr);
  EXPECT_FALSE(gpu_processor_usable(*d));
  // The one handle is the decoder's. The decoder is left for the fixture to destroy, which then
  // checks that this handle is closed too.
  EXPECT_EQ(manager->open_handles(), 1u);
}

}  // namespace
}  // namespace vl::test::softgpu
