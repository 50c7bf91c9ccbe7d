// Output processing over the soft processor: slot 12 (the processed copy of a
// decoded surface in a render target, or the surface itself), its parameters
// and sample, the wait while the host holds every render target, the fall-back
// when the blit fails or no processor exists, slot 10's differences, and the
// stream's hand-out of processed surfaces through its four output records.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "hwaccel/gpu_dxva2_setup.h"
#include "hwaccel/gpu_output.h"
#include "hwaccel/gpu_stream_bridge.h"
#include "syntax/parameter_sets.h"
#include "support/softgpu/lifetime_auditor.h"
#include "support/softgpu/soft_device.h"
#include "support/softgpu/soft_processor.h"
#include "support/softgpu/soft_surface.h"

namespace vl::test::softgpu {
namespace {

constexpr std::uint32_t width = 64, height = 48;

hw::DXVA2_ValueRange range(std::int32_t min, std::int32_t max, std::int32_t def) {
  return hw::DXVA2_ValueRange{{min}, {max}, {def}, {1}};
}

// A DXVA2 decoder over a host's manager whose processor renders NV12 into
// NV12 with both filters, and one decoded surface with a pattern in it.
struct output_fixture : ::testing::Test {
  output_fixture() {
    processor_config& p = world.config.processor;
    p.offered = true;
    p.devices = {{hw::D3DFMT_NV12, {hw::DXVA2_VideoProcBobDevice}}};
    p.render_targets = {{hw::DXVA2_VideoProcBobDevice, {hw::D3DFMT_NV12}}};
    p.operations = hw::DXVA2_VideoProcess_NoiseFilter | hw::DXVA2_VideoProcess_DetailFilter;
    p.procamp[0] = range(-0x640000, 0x640000, 0x10000);  // brightness within its range
    p.procamp[1] = range(0, 0x20000, 0x30000);           // contrast above its maximum
    p.procamp[2] = range(-0xB40000, 0xB40000, 0xC80000);  // hue above its maximum: as given
    p.procamp[3] = range(0x8000, 0x20000, 0x4000);       // saturation below its minimum
    for (int i = 1; i <= 12; ++i) p.filters[i] = range(0, 0x640000, 0x10000 * i);
  }
  ~output_fixture() override {
    if (source) source->release(source);
    if (d) {
      for (const std::string& f : lifetime_auditor::pools_at_stop(*d)) ADD_FAILURE() << "at stop: " << f;
      d->destroy(d);
    }
    manager->Release();
    for (const std::string& f : auditor.after_close()) ADD_FAILURE() << "left over: " << f;
    for (const std::string& f : world.findings()) ADD_FAILURE() << "protocol: " << f;
  }
  void make() {
    d = gpu_decoder_create_dxva2(nullptr, manager, &hw::DXVA2_ModeH264_E, width, height, 4);
    ASSERT_NE(d, nullptr);
    source = d->get_free_surface(d);
    ASSERT_NE(source, nullptr);
    SoftSurface& s = soft(source);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(s.pitch()) * s.rows(); ++i)
      s.memory()[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  static SoftSurface& soft(gpu_surface_slot* s) { return *static_cast<SoftSurface*>(s->d3d_surface(s)); }
  SoftProcessor& processor() const { return *static_cast<SoftProcessor*>(d->processor); }
  bool is_render_target(const gpu_surface_slot* s) const { return s && s->pool == &d->render_target_pool; }
  int render_targets_in_use() const {
    int n = 0;
    for (std::uint32_t i = 0; i < d->render_target_pool.count; ++i) n += d->render_target_pool.slots[i].use_count;
    return n;
  }

  soft_world world;
  const lifetime_auditor auditor{world};
  SoftDeviceManager* manager = new SoftDeviceManager(world, 0);
  gpu_decoder* d = nullptr;
  gpu_surface_slot* source = nullptr;
};

using output_processing = output_fixture;

TEST_F(output_processing, without_a_field_order_byte_hands_out_the_source) {
  make();
  gpu_surface_slot* result = nullptr;
  EXPECT_EQ(d->process_output(d, source, &result, nullptr), 1);
  EXPECT_EQ(result, source);
  EXPECT_EQ(source->use_count, 2);
  EXPECT_EQ(render_targets_in_use(), 0);
  EXPECT_TRUE(processor().blits().empty());
  result->release(result);
}

TEST_F(output_processing, the_field_order_byte_picks_the_sample_format) {
  make();
  struct row {
    std::uint8_t byte;
    std::uint32_t sample_format;
  } rows[] = {{1, 0x288C9504}, {0, 0x288C9503}, {7, 0x288C9504}};
  for (const row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.byte));
    gpu_surface_slot* result = nullptr;
    EXPECT_EQ(d->process_output(d, source, &result, &r.byte), 1);
    ASSERT_TRUE(is_render_target(result));
    EXPECT_EQ(result->use_count, 1);
    EXPECT_EQ(source->use_count, 1) << "the source gains no use";
    EXPECT_EQ(processor().blits().back().sample.SampleFormat.value, r.sample_format);
    EXPECT_EQ(processor().blits().back().target, result->d3d_surface(result));
    result->release(result);
  }
}

// Every member of the parameters and of the sample, and the copy itself.
TEST_F(output_processing, blits_with_the_parameters_and_sample_of_the_data_model) {
  make();
  const std::uint8_t top_first = 1;
  gpu_surface_slot* result = nullptr;
  ASSERT_EQ(d->process_output(d, source, &result, &top_first), 1);
  ASSERT_TRUE(is_render_target(result));
  const std::vector<blit_record> blits = processor().blits();
  ASSERT_EQ(blits.size(), 1u);
  const blit_record& b = blits[0];
  const hw::DXVA2_VideoProcessBltParams& p = b.params;
  EXPECT_EQ(p.TargetFrame, 0);
  EXPECT_EQ(p.TargetRect.left + p.TargetRect.top, 0);
  EXPECT_EQ(p.TargetRect.right, 64);
  EXPECT_EQ(p.TargetRect.bottom, 48);
  EXPECT_EQ(p.ConstrictionSize.cx, 64);
  EXPECT_EQ(p.ConstrictionSize.cy, 48);
  EXPECT_EQ(p.StreamingFlags, 0u);
  EXPECT_EQ(p.BackgroundColor.Cr, 0x8000);
  EXPECT_EQ(p.BackgroundColor.Cb, 0x8000);
  EXPECT_EQ(p.BackgroundColor.Y, 0);
  EXPECT_EQ(p.BackgroundColor.Alpha, 0xFFFF);
  EXPECT_EQ(p.DestFormat.value, 0x288C9504u);
  EXPECT_EQ(p.ProcAmpValues.Brightness.value, 0x10000) << "within its range";
  EXPECT_EQ(p.ProcAmpValues.Contrast.value, 0x20000) << "lowered to the maximum";
  EXPECT_EQ(p.ProcAmpValues.Hue.value, 0xC80000) << "hue as given";
  EXPECT_EQ(p.ProcAmpValues.Saturation.value, 0x8000) << "raised to the minimum";
  EXPECT_EQ(p.Alpha.value, 0x10000);
  const hw::DXVA2_FilterValues* filters[4] = {&p.NoiseFilterLuma, &p.NoiseFilterChroma, &p.DetailFilterLuma,
                                              &p.DetailFilterChroma};
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(filters[f]->Level.value, 0x10000 * (3 * f + 1));
    EXPECT_EQ(filters[f]->Threshold.value, 0x10000 * (3 * f + 2));
    EXPECT_EQ(filters[f]->Radius.value, 0x10000 * (3 * f + 3));
  }
  EXPECT_EQ(p.DestData, 0u);
  const hw::DXVA2_VideoSample& s = b.sample;
  EXPECT_EQ(s.Start, 0);
  EXPECT_EQ(s.End, 1);
  EXPECT_EQ(s.SampleFormat.value, 0x288C9504u);
  EXPECT_EQ(s.SrcSurface, source->d3d_surface(source));
  EXPECT_EQ(s.SrcRect.right, 64);
  EXPECT_EQ(s.SrcRect.bottom, 48);
  EXPECT_EQ(s.DstRect.right, 64);
  EXPECT_EQ(s.DstRect.bottom, 48);
  EXPECT_EQ(s.SrcRect.left + s.SrcRect.top + s.DstRect.left + s.DstRect.top, 0);
  for (const hw::DXVA2_AYUVSample8& e : s.Pal) EXPECT_EQ(e.Cr + e.Cb + e.Y + e.Alpha, 0);
  EXPECT_EQ(s.PlanarAlpha.value, 0x10000);
  EXPECT_EQ(s.SampleData, 0u);
  // The soft processor's copy of an NV12 surface into NV12.
  const SoftSurface& from = soft(source);
  const SoftSurface& to = soft(result);
  for (std::uint32_t row = 0; row < height * 3 / 2; ++row)
    ASSERT_EQ(std::memcmp(from.memory() + row * from.pitch(), to.memory() + row * to.pitch(), width), 0) << row;
  result->release(result);
}

// A range whose minimum lies above its maximum: lowered to the maximum first,
// the value is then raised to the minimum, wherever the default lies. Hue is
// sent as given.
TEST_F(output_processing, a_degenerate_procamp_range_sends_its_minimum) {
  processor_config& c = world.config.processor;
  c.procamp[0] = range(0x20000, 0x10000, 0x30000);   // brightness: default above both
  c.procamp[1] = range(0x50000, 0x40000, 0x48000);   // contrast: default between
  c.procamp[2] = range(0x70000, 0x60000, 0x10000);   // hue
  c.procamp[3] = range(0x90000, 0x80000, 0);         // saturation: default below both
  make();
  const std::uint8_t top_first = 1;
  gpu_surface_slot* result = nullptr;
  ASSERT_EQ(d->process_output(d, source, &result, &top_first), 1);
  ASSERT_TRUE(is_render_target(result));
  const hw::DXVA2_ProcAmpValues v = processor().blits().back().params.ProcAmpValues;  // a copy: blits() answers one
  EXPECT_EQ(v.Brightness.value, 0x20000);
  EXPECT_EQ(v.Contrast.value, 0x50000);
  EXPECT_EQ(v.Hue.value, 0x10000);
  EXPECT_EQ(v.Saturation.value, 0x90000);
  result->release(result);
}

TEST_F(output_processing, a_processor_without_filters_sends_zero_filter_values) {
  world.config.processor.operations = 0;
  make();
  const std::uint8_t order = 0;
  gpu_surface_slot* result = nullptr;
  ASSERT_EQ(d->process_output(d, source, &result, &order), 1);
  const hw::DXVA2_VideoProcessBltParams p = processor().blits().at(0).params;
  const hw::DXVA2_FilterValues* filters[4] = {&p.NoiseFilterLuma, &p.NoiseFilterChroma, &p.DetailFilterLuma,
                                              &p.DetailFilterChroma};
  for (const hw::DXVA2_FilterValues* f : filters) EXPECT_EQ(f->Level.value | f->Threshold.value | f->Radius.value, 0);
  result->release(result);
}

TEST_F(output_processing, a_failing_blit_hands_out_the_source_and_frees_the_target) {
  make();
  world.faults.arm("SoftProcessor::VideoProcessBlt", 1, fault::error);
  const std::uint8_t order = 1;
  gpu_surface_slot* result = nullptr;
  EXPECT_EQ(d->process_output(d, source, &result, &order), 0);
  EXPECT_EQ(result, source);
  EXPECT_EQ(source->use_count, 2);
  EXPECT_EQ(render_targets_in_use(), 0);
  EXPECT_EQ(lifetime_auditor::semaphore_count(d->render_target_pool), 4);
  result->release(result);
}

// No processor (none offered), or a render-target pool that is not whole
// (one surface missing): the source with one more use, answer 1, no blit.
TEST_F(output_processing, without_a_usable_processor_hands_out_the_source) {
  for (bool offered : {false, true}) {
    SCOPED_TRACE(offered ? "render-target pool not whole" : "no processor");
    world.config.processor.offered = offered;
    world.faults.reset();
    if (offered) world.faults.arm("SoftProcessorService::CreateSurface", 1, fault::null_pointer);
    make();
    const std::uint8_t order = 1;
    gpu_surface_slot* result = nullptr;
    EXPECT_EQ(d->process_output(d, source, &result, &order), 1);
    EXPECT_EQ(result, source);
    EXPECT_EQ(source->use_count, 2);
    if (d->processor) {
      EXPECT_TRUE(processor().blits().empty());
    }
    result->release(result);
    source->release(source);
    source = nullptr;
    d->destroy(d);
    d = nullptr;
  }
}

// Slot 10 against slot 12: a 32-bit flag and always a copy, the fixed
// DestFormat, ProcAmp defaults as given, alpha 0, and nothing written unless
// the copy was made.
TEST_F(output_processing, slot_10_is_the_copy_with_fixed_choices) {
  make();
  gpu_surface_slot* const untouched = reinterpret_cast<gpu_surface_slot*>(std::uintptr_t{0x5EED0});
  struct row {
    std::int32_t flag;
    std::uint32_t sample_format;
  } rows[] = {{0, 0x288C9503}, {5, 0x288C9504}, {-1, 0x288C9504}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.flag);
    gpu_surface_slot* result = untouched;
    ASSERT_EQ(d->blit(d, source, &result, r.flag), 1);
    ASSERT_TRUE(is_render_target(result));
    const hw::DXVA2_VideoProcessBltParams p = processor().blits().back().params;
    EXPECT_EQ(processor().blits().back().sample.SampleFormat.value, r.sample_format);
    EXPECT_EQ(p.DestFormat.value, 0x288C9002u);
    EXPECT_EQ(p.ProcAmpValues.Brightness.value, 0x10000);
    EXPECT_EQ(p.ProcAmpValues.Contrast.value, 0x30000) << "not lowered";
    EXPECT_EQ(p.ProcAmpValues.Hue.value, 0xC80000);
    EXPECT_EQ(p.ProcAmpValues.Saturation.value, 0x4000) << "not raised";
    EXPECT_EQ(p.Alpha.value, 0);
    EXPECT_EQ(p.NoiseFilterLuma.Level.value, 0x10000);
    result->release(result);
  }
  world.faults.arm("SoftProcessor::VideoProcessBlt", 4, fault::error);
  gpu_surface_slot* result = untouched;
  EXPECT_EQ(d->blit(d, source, &result, 1), 0);
  EXPECT_EQ(result, untouched) << "a failed copy writes nothing";
  EXPECT_EQ(render_targets_in_use(), 0);
  EXPECT_EQ(source->use_count, 1);
  source->release(source);
  source = nullptr;
  d->destroy(d);
  world.config.processor.offered = false;
  d = nullptr;
  make();
  EXPECT_EQ(d->blit(d, source, &result, 1), 1) << "no processor: nothing to do";
  EXPECT_EQ(result, untouched);
}

// ---- The stream's hand-out ---------------------------------------------------------

// The stream's records over a decoder with a processor, holding one decoded
// picture for the host.
struct handout_fixture : output_fixture {
  void SetUp() override {
    sps.profile_idc = 100;
    sps.chroma_format_idc = 1;
    sps.frame_mbs_only_flag = 1;
    sps.pic_width_in_mbs_minus1 = width / 16 - 1;
    sps.pic_height_in_map_units_minus1 = height / 16 - 1;
    request = gpu_setup_request{manager, 4};
    ASSERT_TRUE(gpu_setup(hw, &request, gpu_sequence_facts{&sps, 4}));
    d = hw.decoder;
    auto& picture = hw.picture_slots[1];
    picture.held = d->get_free_surface(d);  // the submission's use
    ASSERT_NE(picture.held, nullptr);
    picture.held->acquire(picture.held);  // the held picture's own use
    hw.held_output_slot = &picture;
  }
  void TearDown() override {
    hw.held_output_slot->held->release(hw.held_output_slot->held);
    hw.held_output_slot->held->release(hw.held_output_slot->held);
    hw.held_output_slot = nullptr;
    for (const std::string& f : lifetime_auditor::pools_at_stop(*d)) ADD_FAILURE() << "at stop: " << f;
    d = nullptr;
    gpu_release(hw);
    gpu_delete_slot_locks(hw);
  }
  ::gpu_picture_slot* hand_out(std::uint8_t order = 1) {
    ::gpu_picture_slot* out = nullptr;
    EXPECT_TRUE(gpu_hand_out_surface(hw, true, &order, &out));
    return out;
  }
  seq_parameter_set sps{};
  gpu_setup_request request{};
  std::unique_ptr<gpu_stream_state> storage = std::make_unique<gpu_stream_state>();
  gpu_stream_state& hw = *storage;
};

using output_processing_handout = handout_fixture;

// The four output records map one to one to the four render targets, and a
// render target the host returned is found again in the record that held it.
TEST_F(output_processing_handout, output_records_hold_the_render_targets_one_to_one) {
  ::gpu_picture_slot* out[4];
  for (int i = 0; i < 4; ++i) {
    out[i] = hand_out();
    ASSERT_EQ(out[i], &hw.output_slots[i].host) << i;
    EXPECT_EQ(out[i]->surface, static_cast<void*>(d->render_target_pool.surfaces[out[i]->surface_index]));
    for (int k = 0; k < i; ++k) EXPECT_NE(out[i]->surface, out[k]->surface);
  }
  EXPECT_EQ(render_targets_in_use(), 4);
  out[2]->release(out[2]);
  ::gpu_picture_slot* again = hand_out();
  EXPECT_EQ(again, out[2]) << "found again in the record that held it";
  EXPECT_EQ(again->surface, out[2]->surface);
  for (::gpu_picture_slot* o : out) o->release(o);
  EXPECT_EQ(render_targets_in_use(), 0);
}

// A hand-out of the decoded surface (the blit failed) goes out through the
// held picture's record and leaves the output records as they were.
TEST_F(output_processing_handout, a_decoded_surface_goes_out_through_the_held_record) {
  world.faults.arm("SoftProcessor::VideoProcessBlt", 1, fault::error);
  gpu_surface_slot* decoded = hw.held_output_slot->held;
  ::gpu_picture_slot* out = hand_out();
  EXPECT_EQ(out, &hw.held_output_slot->host);
  EXPECT_EQ(out->surface, static_cast<void*>(decoded->d3d_surface(decoded)));
  EXPECT_EQ(decoded->use_count, 3);
  for (const auto& r : hw.output_slots) EXPECT_EQ(r.held, nullptr);
  out->release(out);
  EXPECT_EQ(render_targets_in_use(), 0);
}

// ---- Threads -------------------------------------------------------------------------

using output_processing_threads = handout_fixture;

// With all four render targets held by other host threads, the call waits
// until one of them returns its render target, and then takes that one.
TEST_F(output_processing_threads, waits_until_another_thread_returns_a_render_target) {
  ::gpu_picture_slot* out[4];
  for (auto& o : out) o = hand_out();
  std::atomic<bool> returned{false}, served{false};
  std::vector<std::thread> hosts;
  for (int i = 0; i < 4; ++i)
    hosts.emplace_back([&, i] {
      if (i == 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        returned = true;
      } else {
        while (!served) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      out[i]->release(out[i]);
    });
  ::gpu_picture_slot* next = hand_out();
  served = true;
  EXPECT_TRUE(returned.load()) << "the hand-out waited for a render target";
  for (std::thread& t : hosts) t.join();
  EXPECT_EQ(next, out[1]);
  next->release(next);
  EXPECT_EQ(render_targets_in_use(), 0);
}

}  // namespace
}  // namespace vl::test::softgpu
