// The stream's hardware records: set-up (eligibility, sizes, counts, vendor),
// hand-outs, picture submission and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "hwaccel/platform/test_interface.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"
#include "hwaccel/gpu_submission.h"
#include "hwaccel/gpu_surface_copy.h"
#include "hwaccel/platform/dxva_buffers.h"
#include "hwaccel/stub_device.h"

namespace vl {
namespace {

using test::call_log;

// Sizes are given in macroblocks and stored less one. The height is in map units, which cover two
// macroblock rows when frame_mbs_only is 0, so 9 units then mean 9 * 2 * 16 = 288 lines. The bit
// depth fields stay 0, which means 8 bits.
std::unique_ptr<seq_parameter_set> make_sps(int profile, int width_mbs, int height_units, int frame_mbs_only = 1) {
  auto sps = std::make_unique<seq_parameter_set>();
  *sps = seq_parameter_set{};
  sps->profile_idc = profile;
  sps->chroma_format_idc = 1;
  sps->frame_mbs_only_flag = frame_mbs_only;
  sps->pic_width_in_mbs_minus1 = width_mbs - 1;
  sps->pic_height_in_map_units_minus1 = height_units - 1;
  return sps;
}

// Holds one stream state and a stub device manager of which the fixture itself owns one reference.
// A decoder made by set-up takes a second one, which the tests read through ref_count.
struct bridge_fixture : ::testing::Test {
  // The installed sleep returns at once, so code that waits through this hook polls without
  // pausing. The destructor takes the hook out again so that it does not reach the next test.
  bridge_fixture() { test_interface::install_sleep([](std::uint32_t) {}); }
  // The order matters: the release still works on slots that have their locks, so the locks go
  // after it. Only then must the count be back at the fixture's own reference, and once that is
  // returned no stub surface may be left alive.
  ~bridge_fixture() override {
    gpu_release(hw);
    gpu_delete_slot_locks(hw);
    test_interface::install_sleep(nullptr);
    EXPECT_EQ(manager->ref_count(), 1u);
    manager->Release();
    EXPECT_EQ(test::stub_surface::live, 0);
  }
  // The request is a member, not a local, because gpu_setup writes the surface count it settled on
  // back into it. A test may call this again on the same state without releasing first.
  bool setup(std::uint32_t requested, std::uint32_t needed, const seq_parameter_set& sps) {
    request = {manager, requested};
    return gpu_setup(hw, &request, gpu_sequence_facts{&sps, needed});
  }
  test::stub_decoder& device_decoder() { return *manager->service->decoder; }
  call_log log;
  // Takes the address of the log, which is declared above it and so is constructed first.
  test::stub_manager* manager = new test::stub_manager(&log);
  std::unique_ptr<gpu_stream_state> storage = std::make_unique<gpu_stream_state>();
  gpu_stream_state& hw = *storage;
  gpu_setup_request request{};
  // The usual sequence of these tests: profile 100, 120 * 16 = 1920 by 68 * 16 = 1088 samples.
  std::unique_ptr<seq_parameter_set> sps = make_sps(100, 120, 68);
};

using hw_stream_setup = bridge_fixture;

// The bit columns hold the depth less 8, so 2 stands for 10 bits. The last three rows break one
// condition each: no chroma, 9-bit chroma alone, and a profile outside the three accepted ones
// with an otherwise fitting format.
TEST_F(hw_stream_setup, accepts_8_bit_420_baseline_main_and_high_only) {
  struct row {
    int profile, chroma, luma_bits, chroma_bits, answer;
  } rows[] = {{66, 1, 0, 0, 1}, {77, 1, 0, 0, 1}, {100, 1, 0, 0, 1}, {122, 2, 0, 0, 0},
              {110, 1, 2, 2, 0}, {100, 0, 0, 0, 0}, {100, 1, 0, 1, 0}, {88, 1, 0, 0, 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.profile);
    sps->profile_idc = r.profile;
    sps->chroma_format_idc = r.chroma;
    sps->bit_depth_luma_minus8 = r.luma_bits;
    sps->bit_depth_chroma_minus8 = r.chroma_bits;
    // Clears the decoder of the row before, so that a decoder found below can only come from this
    // row. In the first round it runs on a state that was never set up.
    gpu_release(hw);
    EXPECT_EQ(setup(4, 5, *sps), r.answer);
    EXPECT_EQ(hw.decoder != nullptr, r.answer == 1);
  }
}

// The coded size is whole macroblocks, without cropping: 68 rows give 1088, not 1080. The last row
// is interlaced, so its 9 map units are 18 macroblock rows, or 288 lines.
TEST_F(hw_stream_setup, surfaces_have_the_coded_size) {
  struct row {
    int width_mbs, height_units, frame_mbs_only;
    std::uint32_t w, h;
  } rows[] = {{120, 68, 1, 1920, 1088}, {80, 45, 1, 1280, 720}, {22, 9, 0, 352, 288}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.w);
    auto s = make_sps(77, r.width_mbs, r.height_units, r.frame_mbs_only);
    ASSERT_TRUE(setup(4, 5, *s));
    EXPECT_EQ(hw.decoder->width, r.w);
    EXPECT_EQ(hw.decoder->height, r.h);
    EXPECT_EQ(manager->service->desc_seen.SampleHeight, r.h);
  }
}

// A request above 20 is cut to 20, as in the row 30, 4, 20. A need is not cut: 21 is refused, and
// so is a need of 0. A used count of 0 in the table marks a refusal.
TEST_F(hw_stream_setup, counts_take_the_larger_of_the_need_and_the_request) {
  struct row {
    std::uint32_t requested, needed, used;
  } rows[] = {{4, 6, 6}, {30, 4, 20}, {0, 5, 5}, {8, 3, 8}, {4, 20, 20}, {4, 21, 0}, {4, 0, 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.needed);
    const int answer = setup(r.requested, r.needed, *sps);
    EXPECT_EQ(answer, r.used ? 1 : 0);
    if (!r.used) continue;
    EXPECT_EQ(request.surface_count, r.used) << "written back";
    EXPECT_EQ(hw.surface_count, r.used);
    EXPECT_EQ(hw.decoder->surface_count, r.used);
    EXPECT_EQ(hw.pending_count, 0);
  }
}

TEST_F(hw_stream_setup, a_second_set_up_releases_the_first_decoder) {
  ASSERT_TRUE(setup(4, 5, *sps));
  gpu_decoder* first = hw.decoder;
  // One reference is the fixture's, the other the decoder's. The same 2 after the next set-up
  // shows that the references do not pile up.
  EXPECT_EQ(manager->ref_count(), 2u);
  ASSERT_TRUE(setup(4, 5, *sps));
  EXPECT_NE(hw.decoder, nullptr);
  (void)first;
  EXPECT_EQ(manager->ref_count(), 2u) << "the first decoder's reference was returned";
  EXPECT_EQ(manager->open_handles, 1);
}

// Set-up prepares the records before it tries to make the decoder, so they must be usable even
// when that fails.
TEST_F(hw_stream_setup, records_are_ready_and_the_vendor_defaults_to_0x10de) {
  // A leftover key from earlier use. Set-up has to overwrite it with -1, or a later search could
  // find a picture that no longer exists.
  hw.picture_slots[3].picture_key = 12;
  manager->service->guids.clear();  // the constructor fails
  EXPECT_FALSE(setup(4, 5, *sps));
  EXPECT_EQ(hw.decoder, nullptr);
  EXPECT_EQ(hw.adapter_vendor_id, 0x10deu);
  for (const auto& r : hw.picture_slots) {
    EXPECT_EQ(r.picture_key, -1);
    EXPECT_NE(r.host.release, nullptr);
    EXPECT_EQ(r.lock_ready, 1);
  }
  for (const auto& r : hw.output_slots) EXPECT_EQ(r.held, nullptr);
  // Each slot holds -1 at this point, so a search that looked at them would match the first one.
  // The answer -1 here means not found.
  EXPECT_EQ(gpu_find_picture_slot(hw, -1), -1) << "no surface count yet";
}

// ---- Submission ------------------------------------------------------------

struct slice_list {
  std::vector<std::vector<std::uint8_t>> bytes;
  // Has the plain function form that a pass expects, with the list passed as the untyped pointer.
  // The bytes stay owned by the list, so the returned pointer holds only while the list is left
  // unchanged.
  static bool read(const void* p, std::int32_t i, const std::uint8_t** data, std::uint32_t* size) {
    const auto& s = *static_cast<const slice_list*>(p);
    if (i < 0 || i >= static_cast<std::int32_t>(s.bytes.size())) return false;
    *data = s.bytes[i].data();
    *size = static_cast<std::uint32_t>(s.bytes[i].size());
    return true;
  }
};

// Plays the decoder's part in a submission: it says which pictures are references and which still
// wait for output. A test changes the two lists between calls to steer what is kept.
struct decoder_state_stub {
  std::vector<gpu_reference_entry> dpb;  // what the next refresh answers
  std::vector<std::int32_t> waiting;     // keys still waiting for output
  int refreshes = 0;
  // The lambdas capture nothing, so that they convert to function pointers, and reach the stub
  // through the context. The stub must therefore outlive the hooks.
  gpu_submit_hooks hooks() {
    return {this,
            [](void* c, std::int32_t key) {
              auto& w = static_cast<decoder_state_stub*>(c)->waiting;
              return std::find(w.begin(), w.end(), key) != w.end();
            },
            [](void* c, gpu_reference_entry* out) {
              auto& s = *static_cast<decoder_state_stub*>(c);
              ++s.refreshes;
              // Writes all 16 entries, filling those past the list with the empty one. Otherwise a
              // reference from an earlier refresh would stay in the array and keep its surface.
              for (int i = 0; i < 16; ++i)
                out[i] = i < static_cast<int>(s.dpb.size()) ? s.dpb[i] : gpu_empty_reference_entry;
            }};
  }
};

// Adds a decoder with max(4, 5) = 5 surfaces and the input for two passes. The limit tests below
// count on those five surfaces.
struct submission_fixture : bridge_fixture {
  submission_fixture() {
    *pps = pic_parameter_set{};
    headers[0] = headers[1] = slice_header{};
    EXPECT_TRUE(setup(4, 5, *sps));
    // Key 0 is a real picture in these tests, so an unused entry has to carry -1 and not a zeroed
    // key.
    for (auto& e : hw.reference_entries) e = gpu_reference_entry{{-1, 0, 0, 0, 0, 0}};
    // The first pass has two slices and the second has one, so the sizes sent to the device tell
    // which pass they came from. The low five bits of the first byte are the unit type: 0x65 gives
    // 5, 0x41 gives 1.
    slices[0].bytes = {std::vector<std::uint8_t>(40, 0x65), std::vector<std::uint8_t>(30, 0x65)};
    slices[1].bytes = {std::vector<std::uint8_t>(20, 0x41)};
  }
  // The order counts follow from the key, so key 1 has 2 and 3. The second pass and
  // needed_surfaces stay zero unless a test fills them.
  gpu_picture_submission frame(std::int32_t key) {
    gpu_picture_submission p{};
    p.picture_key = key;
    p.top_poc = 2 * key;
    p.bottom_poc = 2 * key + 1;
    p.frame_num = static_cast<std::uint32_t>(key);
    p.pass[0] = pass_of(0, 1);
    return p;
  }
  // Pass 0 holds the top field and pass 1 the bottom field in either case. The sending order is
  // carried by first_field alone, so a bottom first pair has 0 in pass 0 and 1 in pass 1.
  gpu_picture_submission field_pair(std::int32_t key, bool bottom_first) {
    gpu_picture_submission p = frame(key);
    p.field_pair = 1;
    p.pass[0] = pass_of(0, bottom_first ? 0 : 1);
    p.pass[1] = pass_of(1, bottom_first ? 1 : 0);
    // Takes effect although the pass was built before, because the pass points at this header and
    // holds no copy.
    headers[1].bottom_field_flag = 1;
    return p;
  }
  // The pass borrows the parameter sets, header and slice list of the fixture. The slice count is
  // read now, so slices added to the list later are not part of it.
  gpu_pass_input pass_of(int which, int first_field) {
    gpu_pass_input in{};
    in.view.sps = sps.get();
    in.view.pps = pps.get();
    in.view.first_slice = &headers[which];
    in.first_field = first_field;
    in.slice_count = static_cast<std::int32_t>(slices[which].bytes.size());
    in.slices = &slices[which];
    in.read_slice = slice_list::read;
    return in;
  }
  void submit(const gpu_picture_submission& p) { gpu_submit_picture(hw, p, state.hooks()); }
  // Keeps the order of the pending list, so comparing the result also checks that order.
  std::vector<std::int32_t> pending_keys() const {
    std::vector<std::int32_t> k;
    for (int i = 0; i < hw.pending_count; ++i) k.push_back(hw.pending_slots[i]->picture_key);
    return k;
  }
  std::unique_ptr<pic_parameter_set> pps = std::make_unique<pic_parameter_set>();
  std::unique_ptr<slice_header[]> headers = std::make_unique<slice_header[]>(2);
  slice_list slices[2];
  decoder_state_stub state;
};

using hw_submission = submission_fixture;

TEST_F(hw_submission, a_frame_makes_one_pass_in_the_documented_order) {
  log.clear();
  submit(frame(1));
  // The numbers after the buffer calls are DXVA2 buffer types: 0 picture parameters, 4 scaling
  // matrices, 5 slice control, 6 bitstream. Each pair of buffers is released before the Execute
  // that sends it.
  EXPECT_EQ(log, (call_log{"BeginFrame", "GetBuffer 0", "GetBuffer 4", "ReleaseBuffer 0", "ReleaseBuffer 4",
                           "Execute 2", "GetBuffer 6", "GetBuffer 5", "ReleaseBuffer 5", "ReleaseBuffer 6",
                           "Execute 2", "EndFrame"}));
  const auto& e = device_decoder().executes;
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0][0].size, 1040u);
  EXPECT_EQ(e[0][1].size, 224u);
  EXPECT_EQ(e[1][0].size, 20u) << "two slice records";
  // The slices have 40 and 30 bytes, yet 256 are sent, and the pair test gets 128 for its single
  // slice of 20. The size grows by 128 for each of these slices, not by their packed bytes.
  EXPECT_EQ(e[1][1].size, 256u);
  EXPECT_EQ(hw::get_u8(e[0][0].bytes.data(), hw::pic_params_h264::CurrPic), 1u) << "first surface handed out";
  EXPECT_EQ(pending_keys(), (std::vector<std::int32_t>{1}));
  // Slots are indexed by surface. The picture went into surface 1, so slot 1 holds its top count,
  // 2 * 1 = 2.
  EXPECT_EQ(hw.picture_slots[1].top_poc, 2);
  EXPECT_EQ(state.refreshes, 1);
}

TEST_F(hw_submission, a_bottom_first_pair_sends_the_bottom_field_first_into_one_surface) {
  submit(field_pair(3, true));
  const auto& e = device_decoder().executes;
  ASSERT_EQ(e.size(), 4u);
  // Bit 7 marks the bottom field and the low seven bits give the surface, so 0x81 and 0x01 are two
  // fields of surface 1. Each pass makes two Execute calls, which puts the second field's
  // parameters at index 2.
  EXPECT_EQ(hw::get_u8(e[0][0].bytes.data(), hw::pic_params_h264::CurrPic), 0x81u);
  EXPECT_EQ(hw::get_u8(e[2][0].bytes.data(), hw::pic_params_h264::CurrPic), 0x01u);
  EXPECT_EQ(e[1][1].size, 128u) << "the bottom field's one slice first";
  EXPECT_EQ(state.refreshes, 2);
}

// The empty pass still opens and closes its frame on the device, so the calls stay paired. Both
// Execute calls belong to the field that has slices.
TEST_F(hw_submission, a_pair_with_one_decoded_field_ends_its_empty_second_pass) {
  auto p = field_pair(3, false);
  p.pass[1].slice_count = 0;
  log.clear();
  submit(p);
  EXPECT_EQ(std::count(log.begin(), log.end(), "BeginFrame"), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "EndFrame"), 2);
  EXPECT_EQ(device_decoder().executes.size(), 2u) << "nothing is sent for the empty field";
}

// After the refusal there is no EndFrame and no attempt at the second field. The references are
// still refreshed for both fields, and the picture stays pending as if it had been decoded.
TEST_F(hw_submission, a_refused_begin_frame_makes_no_further_call_for_the_picture) {
  device_decoder().begin_answer = hw::E_FAIL;
  log.clear();
  submit(field_pair(3, false));
  EXPECT_EQ(log, (call_log{"BeginFrame"}));
  EXPECT_EQ(pending_keys(), (std::vector<std::int32_t>{3})) << "the picture keeps its surface";
  EXPECT_EQ(state.refreshes, 2);
}

TEST_F(hw_submission, a_record_that_does_not_fit_sends_no_slices_and_ends_the_frame) {
  // The picture parameters take 1040 bytes, as the one-frame test shows, so a buffer of 1000 is
  // too small. The buffer already taken is still released and the opened frame still ended.
  device_decoder().sizes[hw::DXVA2_PictureParametersBufferType] = 1000;
  log.clear();
  submit(frame(1));
  EXPECT_EQ(log, (call_log{"BeginFrame", "GetBuffer 0", "ReleaseBuffer 0", "EndFrame"}));
}

TEST_F(hw_submission, drops_finished_pictures_last_first_and_keeps_the_order) {
  for (std::int32_t key : {5, 7, 8, 9}) {
    // Each key is made a reference before its submission, so the refresh during later submissions
    // keeps it and all four are pending after the loop.
    state.dpb.push_back({{key, 0, 3, 0, 0, 0}});
    submit(frame(key));
  }
  // Collected before the drop, because the pending list closes its gaps and its indexes then mean
  // other pictures. Here index 0 is key 5 and index 2 is key 8.
  std::vector<gpu_surface_slot*> held;
  for (int i = 0; i < hw.pending_count; ++i) held.push_back(hw.pending_slots[i]->held);
  state.dpb = {{{7, 0, 3, 0, 0, 0}}, {{9, 0, 3, 0, 0, 0}}};
  state.refreshes = 0;
  gpu_submit_hooks hooks = state.hooks();
  // The drop judges by the entries stored in the stream state, so the new reference list has to be
  // written there first.
  hooks.refresh_references(hooks.context, hw.reference_entries);
  gpu_drop_finished_pictures(hw, hooks);
  EXPECT_EQ(pending_keys(), (std::vector<std::int32_t>{7, 9}));
  EXPECT_EQ(held[2]->use_count, 0) << "8 released";
  EXPECT_EQ(held[0]->use_count, 0) << "5 released";
  EXPECT_EQ(hw.picture_slots[held[2]->index(held[2])].picture_key, 8) << "a dropped slot keeps its key";
}

// Adjacent finished entries: with 5, 6, 7 and 9 pending and only 9 a
// reference, the walk releases 7, then 6, then 5, each before the next is
// looked at, and keeps 9.
TEST_F(hw_submission, the_drop_releases_adjacent_finished_pictures_last_first) {
  for (std::int32_t key : {5, 6, 7, 9}) {
    state.dpb.push_back({{key, 0, 3, 0, 0, 0}});
    submit(frame(key));
  }
  ASSERT_EQ(pending_keys(), (std::vector<std::int32_t>{5, 6, 7, 9}));
  // Context for the replaced output hook below. It watches the surfaces from inside the walk,
  // since the end state alone would not show the order of the releases.
  struct walk {
    std::map<std::int32_t, gpu_surface_slot*> surface;
    std::vector<std::string> seen;  // at each look: the key and the use counts of 5, 6, 7 and 9
  } w;
  for (int i = 0; i < hw.pending_count; ++i) w.surface[hw.pending_slots[i]->picture_key] = hw.pending_slots[i]->held;
  state.dpb = {{{9, 0, 3, 0, 0, 0}}};
  gpu_submit_hooks hooks = state.hooks();
  hooks.refresh_references(hooks.context, hw.reference_entries);
  // From here on refresh_references must not be called, since it would take this context for a
  // decoder_state_stub. That is why the refresh is done before the swap.
  hooks.context = &w;
  // Answers false for each key, so nothing is kept for output. Key 9 never reaches this hook,
  // because a reference is kept without asking.
  hooks.waits_for_output = [](void* c, std::int32_t key) {
    auto& w = *static_cast<walk*>(c);
    std::string uses;
    for (std::int32_t k : {5, 6, 7, 9}) uses += std::to_string(w.surface[k]->use_count);
    w.seen.push_back(std::to_string(key) + ":" + uses);
    return false;
  };
  gpu_drop_finished_pictures(hw, hooks);
  // The digits are the uses of 5, 6, 7 and 9. At the look at 7 all four are in use; at 6 the third
  // digit is already 0, so 7 was released before; at 5 the second digit is 0 as well.
  EXPECT_EQ(w.seen, (std::vector<std::string>{"7:1111", "6:1101", "5:1001"}));
  EXPECT_EQ(pending_keys(), (std::vector<std::int32_t>{9}));
  for (std::int32_t k : {5, 6, 7}) EXPECT_EQ(w.surface[k]->use_count, 0) << k;
  EXPECT_EQ(w.surface[9]->use_count, 1);
}

// The picture is no reference, so only the waiting list holds it. Once that list is empty the same
// call drops it.
TEST_F(hw_submission, a_picture_waiting_for_output_keeps_its_surface) {
  submit(frame(5));
  state.waiting = {5};
  gpu_drop_finished_pictures(hw, state.hooks());
  EXPECT_EQ(pending_keys(), (std::vector<std::int32_t>{5}));
  state.waiting.clear();
  gpu_drop_finished_pictures(hw, state.hooks());
  EXPECT_TRUE(pending_keys().empty());
}

// The three refused sequences are wider (121 * 16 = 1936 against 1920), 10 bits deep, and without
// chroma. The refusal comes before any device call and before a surface is taken. A smaller one,
// 640 by 480, is accepted on the larger surfaces, even with another profile.
TEST_F(hw_submission, a_sequence_the_decoder_was_not_made_for_is_not_submitted) {
  auto larger = make_sps(100, 121, 68);
  auto deeper = make_sps(100, 120, 68);
  deeper->bit_depth_luma_minus8 = 2;
  auto mono = make_sps(100, 120, 68);
  mono->chroma_format_idc = 0;
  for (const seq_parameter_set* s : {larger.get(), deeper.get(), mono.get()}) {
    auto p = frame(1);
    p.pass[0].view.sps = s;
    log.clear();
    submit(p);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(hw.pending_count, 0);
  }
  auto smaller = make_sps(66, 40, 30);
  auto p = frame(2);
  p.pass[0].view.sps = smaller.get();
  submit(p);
  EXPECT_EQ(hw.pending_count, 1);
}

// A sequence that keeps more pictures at once than the decoder has surfaces
// does not fit: its pictures would fill every surface and the next take would
// wait for ever.
TEST_F(hw_submission, a_sequence_keeping_more_pictures_than_the_surfaces_is_not_submitted) {
  // The limit is inclusive: a need of 5 fits five surfaces and 6 does not.
  ASSERT_EQ(hw.decoder->decoder_pool.count, 5u);
  EXPECT_TRUE(gpu_sequence_fits(hw, *sps, 5));
  EXPECT_FALSE(gpu_sequence_fits(hw, *sps, 6));
  auto p = frame(1);
  p.needed_surfaces = 6;
  log.clear();
  submit(p);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(hw.pending_count, 0);
  p.needed_surfaces = 5;
  submit(p);
  EXPECT_EQ(pending_keys(), (std::vector<std::int32_t>{1}));
}

// Submits on a thread of its own; answers whether that ended without a wait
// (a wait is ended by returning `unblock`'s use, so that the test ends).
bool submits_without_waiting(submission_fixture& f, const gpu_picture_submission& p, ::gpu_picture_slot* unblock) {
  // Atomic because the stream thread writes it while this one polls.
  std::atomic<bool> done{false};
  std::thread stream([&] {
    f.submit(p);
    done = true;
  });
  // Gives the submission up to 200 * 10 ms = 2 seconds and leaves the loop as soon as it ends.
  for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Taken before the release below, so a submission that only ends thanks to that release still
  // counts as having waited.
  const bool waited = !done;
  if (waited) unblock->release(unblock);
  // Has to happen on both paths: the thread uses the locals of this function by reference.
  stream.join();
  return !waited;
}

// When the stream's own pictures keep every surface (references, or the held
// output that has left the pending list), no host can end a wait: the picture
// takes no surface and is not sent. A surface the host holds as well still
// makes the stream wait for the host (the_stream_waits_while_the_host_holds_every_surface).
TEST_F(hw_submission, no_take_waits_for_surfaces_the_stream_keeps_itself) {
  // Fills all five surfaces with references, so nothing can be dropped to make room for a sixth
  // picture.
  for (std::int32_t key = 0; key < 5; ++key) {
    state.dpb.push_back({{key, 0, 3, 0, 0, 0}});
    submit(frame(key));
  }
  ASSERT_EQ(hw.pending_count, 5);
  EXPECT_EQ(gpu_surfaces_kept_by_stream(hw), 5u);
  log.clear();
  EXPECT_TRUE(submits_without_waiting(*this, frame(5), &hw.pending_slots[0]->host));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(pending_keys(), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));

  // Picture 0 is output and held; it leaves the list but keeps its held use.
  hw.held_output_slot = hw.pending_slots[0];
  // The held output has a use of its own beside the pending one, so the surface survives when its
  // picture leaves the list.
  hw.held_output_slot->host.add_ref(&hw.held_output_slot->host);
  state.dpb.erase(state.dpb.begin());
  gpu_submit_hooks hooks = state.hooks();
  hooks.refresh_references(hooks.context, hw.reference_entries);
  // Surfaces are counted, not uses: picture 0 is both pending and held but adds only one.
  EXPECT_EQ(gpu_surfaces_kept_by_stream(hw), 5u) << "the held output is still pending";
  gpu_drop_finished_pictures(hw, hooks);
  ASSERT_EQ(pending_keys(), (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(gpu_surfaces_kept_by_stream(hw), 5u) << "four pending, and the held output";
  // Only four pictures are pending now, but the held output takes the fifth surface. A check of
  // the pending list alone would let this take wait.
  EXPECT_TRUE(submits_without_waiting(*this, frame(6), &hw.held_output_slot->host));
  EXPECT_EQ(pending_keys(), (std::vector<std::int32_t>{1, 2, 3, 4}));

  // Once the held output is returned its surface is free again.
  gpu_release_held(hw);
  EXPECT_EQ(gpu_surfaces_kept_by_stream(hw), 4u);
  EXPECT_TRUE(submits_without_waiting(*this, frame(7), &hw.pending_slots[0]->host));
  // Picture 7 is in no reference entry and still stays pending after its own submission.
  EXPECT_EQ(pending_keys(), (std::vector<std::int32_t>{1, 2, 3, 4, 7}));
}

// Uses key 0 because a restarted decoder numbers from there again. A surface that kept its old key
// would be taken for the new picture.
TEST_F(hw_submission, released_surfaces_forget_their_keys) {
  submit(frame(0));
  gpu_release_surfaces(hw);
  EXPECT_EQ(hw.pending_count, 0);
  EXPECT_EQ(gpu_find_picture_slot(hw, 0), -1) << "a restarted decoder's key 0 finds no old surface";
}

// ---- Hand-out -----------------------------------------------------------------

TEST_F(hw_submission, hand_outs_take_one_use_each_and_never_fill_the_output_records) {
  submit(frame(1));
  hw.held_output_slot = hw.pending_slots[0];
  // Makes the uses two, one for the pending list and one for the held output. The counts below
  // start from there.
  hw.held_output_slot->host.add_ref(&hw.held_output_slot->host);
  gpu_surface_slot* surface = hw.held_output_slot->held;
  ASSERT_EQ(surface->use_count, 2);
  ::gpu_picture_slot* out = nullptr;
  ASSERT_TRUE(gpu_hand_out_surface(hw, false, nullptr, &out));
  EXPECT_EQ(out, &hw.held_output_slot->host);
  EXPECT_EQ(out->surface_index, surface->index(surface));
  EXPECT_EQ(out->surface, static_cast<void*>(surface->surface));
  EXPECT_EQ(surface->use_count, 3);
  // Processing without a processor: the decoded surface with the one use that
  // processing took, many times over.
  const std::uint8_t top_first = 1;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(gpu_hand_out_surface(hw, true, &top_first, &out)) << i;
    EXPECT_EQ(out, &hw.held_output_slot->host);
  }
  // The plain hand-out brought the uses from 2 to 3, and the six with processing add one each: 3 +
  // 6 = 9. The seven releases then lead back to 2.
  EXPECT_EQ(surface->use_count, 9);
  for (const auto& r : hw.output_slots) EXPECT_EQ(r.held, nullptr);
  for (int i = 0; i < 7; ++i) out->release(out);
  EXPECT_EQ(surface->use_count, 2);
  hw.held_output_slot = nullptr;
  EXPECT_FALSE(gpu_hand_out_surface(hw, false, nullptr, &out));
}

TEST_F(hw_submission, after_release_the_records_answer_0) {
  submit(frame(1));
  ::gpu_picture_slot* handle = &hw.pending_slots[0]->host;
  handle->add_ref(handle);  // a host that keeps a surface past the release
  gpu_release(hw);
  // The record lies in the stream state, which the fixture still owns, so the host's pointer can
  // be used after the release. It reports 0 since no surface is behind it.
  EXPECT_EQ(handle->add_ref(handle), 0);
  EXPECT_EQ(handle->release(handle), 0);
}

TEST_F(hw_submission, the_stream_waits_while_the_host_holds_every_surface) {
  std::vector<::gpu_picture_slot*> kept;
  for (std::int32_t key = 0; key < 5; ++key) {
    submit(frame(key));
    // Taken from the end of the list, because the newest picture is last and earlier ones, being
    // no references, may already have been dropped.
    kept.push_back(&hw.pending_slots[hw.pending_count - 1]->host);
    kept.back()->add_ref(kept.back());
  }
  gpu_drop_finished_pictures(hw, state.hooks());  // none is a reference: the host's uses remain
  ASSERT_EQ(hw.pending_count, 0);
  std::atomic<bool> done{false};
  // Differs from the case where the stream keeps the surfaces itself: nothing is pending here, so
  // a host can end the wait and the submission blocks instead of giving up.
  std::thread stream([&] {
    submit(frame(9));
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());
  // One returned surface is enough to let the waiting submission go on, and the join below depends
  // on it.
  kept[2]->release(kept[2]);
  stream.join();
  EXPECT_EQ(pending_keys(), (std::vector<std::int32_t>{9}));
  for (auto* k : kept) k->release(k);
}

}  // namespace
}  // namespace vl

namespace vl {
namespace {

// ---- Picture fetch of a held surface ---------------------------------------

TEST_F(hw_submission, the_fetch_copies_the_cropped_part_as_planar_420) {
  submit(frame(1));
  hw.held_output_slot = hw.pending_slots[0];
  auto* surface = static_cast<test::stub_surface*>(hw.held_output_slot->held->surface);
  const std::size_t pitch = static_cast<std::size_t>(surface->pitch);
  ASSERT_EQ(pitch, 1920u);
  for (std::size_t r = 0; r < 1088; ++r)
    for (std::size_t x = 0; x < 1920; ++x) surface->bytes[r * pitch + x] = static_cast<std::uint8_t>(r + 3 * x);
  // The chroma rows follow the 1088 luma rows at the same pitch, with Cb and Cr interleaved: 544
  // rows of 960 pairs.
  std::uint8_t* uv = surface->bytes.data() + pitch * 1088;
  for (std::size_t r = 0; r < 544; ++r)
    for (std::size_t x = 0; x < 960; ++x) {
      uv[r * pitch + 2 * x] = static_cast<std::uint8_t>(r + x);           // Cb
      uv[r * pitch + 2 * x + 1] = static_cast<std::uint8_t>(200 - r + x);  // Cr
    }
  // Static so that the allocator lambdas can reach them without a capture. One counts the blocks
  // still held, the other all allocations.
  static int blocks, calls;
  blocks = calls = 0;
  auto alloc = [](std::size_t n) -> void* {
    ++blocks;
    ++calls;
    return std::malloc(n);
  };
  auto release = [](void* p) {
    --blocks;
    std::free(p);
  };
  gpu_surface_copy copy;
  ASSERT_TRUE(gpu_copy_held_surface(hw, gpu_crop_rect{26, 60, 300, 168}, alloc, copy));
  EXPECT_EQ(calls, 1) << "one block per fetch: the planes and the staging row";
  EXPECT_EQ(surface->locked, 0);
  const picture_descriptor& d = copy.yv12;
  EXPECT_EQ(d.fourcc, VL_FOURCC('Y', 'V', '1', '2'));
  EXPECT_EQ(d.width, 300);
  EXPECT_EQ(d.height, 168);
  // Rows are spaced wider than the picture: 300 samples use a stride of 320, and chroma has half
  // of it.
  EXPECT_EQ(d.stride[0], 320);
  EXPECT_EQ(d.stride[1], 160);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d.plane[0]) % 16, 0u);
  // Crop column 26 and row 60 give 60 + 78 = 138.
  EXPECT_EQ(d.plane[0][0], static_cast<std::uint8_t>(60 + 3 * 26)) << "starts at the crop origin";
  EXPECT_EQ(d.plane[0][5 * 320 + 7], static_cast<std::uint8_t>(65 + 3 * 33));
  // The crop origin is halved for chroma, to column 13 and row 30, so row 2 and column 4 of the
  // copy come from row 32 and column 17: 32 + 17 = 49. Cb is in plane 2 because YV12 stores Cr
  // first.
  EXPECT_EQ(d.plane[2][2 * 160 + 4], static_cast<std::uint8_t>(32 + 17)) << "Cb of chroma row 32, column 17";
  EXPECT_EQ(d.plane[1][2 * 160 + 4], static_cast<std::uint8_t>(200 - 32 + 17)) << "Cr";
  // Row 113 and column 162 of the source give 275, which wraps to 19 in a byte. Position 83, 149
  // is the last of the 84 by 150 chroma samples.
  EXPECT_EQ(d.plane[2][83 * 160 + 149], static_cast<std::uint8_t>(83 + 30 + 13 + 149)) << "the last Cb sample";
  EXPECT_EQ(d.plane[1] - d.plane[0], 320 * 168);
  gpu_free_surface_copy(copy, release);
  EXPECT_EQ(blocks, 0);

  // A crop reaching past the surface is cut to it; without a held surface
  // or when the block cannot be had, nothing is made.
  ASSERT_TRUE(gpu_copy_held_surface(hw, gpu_crop_rect{1900, 1080, 64, 64}, alloc, copy));
  // 1920 - 1900 = 20 columns and 1088 - 1080 = 8 rows are left inside the surface.
  EXPECT_EQ(copy.yv12.width, 20);
  EXPECT_EQ(copy.yv12.height, 8);
  gpu_free_surface_copy(copy, release);
  auto none = [](std::size_t) -> void* { return nullptr; };
  EXPECT_FALSE(gpu_copy_held_surface(hw, gpu_crop_rect{0, 0, 64, 64}, none, copy));
  EXPECT_EQ(copy.block, nullptr);
  EXPECT_EQ(blocks, 0);
  // With another surface format the fetch is refused, although the surface is held and the block
  // could be had.
  surface->format = hw::D3DFMT_IMC3;
  EXPECT_FALSE(gpu_copy_held_surface(hw, gpu_crop_rect{0, 0, 64, 64}, alloc, copy));
  hw.held_output_slot = nullptr;
  EXPECT_FALSE(gpu_copy_held_surface(hw, gpu_crop_rect{0, 0, 64, 64}, alloc, copy));
}

}  // namespace
}  // namespace vl
