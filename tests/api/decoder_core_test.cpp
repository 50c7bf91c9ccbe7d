/*
 * Drives the decoder core through its function pointers without decoding a stream: the tests set
 * parameters or write the state directly, then check the answers and the state left behind. Cores
 * are created with a lookup that counts live allocations, so the fixture's teardown doubles as a
 * leak check. Some tests call init and others work on a core that is only created, since several
 * calls must answer sensibly before init too.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "decoder/decoder_core.h"
#include "support/counting_lookup.h"

namespace vl {
namespace {

struct core_fixture : ::testing::Test {
  decoder_core* core = nullptr;
  void SetUp() override {
    // The counter is shared by the tests, so it is reset before the core makes its first
    // allocation.
    test::counter().reset();
    core = decoder_create(test::counting_lookup);
    ASSERT_NE(core, nullptr);
  }
  void TearDown() override {
    // Takes the address of the pointer and nulls it. The count of 0 also covers blocks that a test
    // allocated through the core's allocator and left in the state for the core to release.
    decoder_destroy(&core);
    EXPECT_EQ(core, nullptr);
    EXPECT_EQ(test::counter().live(), 0);
  }
  decoder_state& st() { return core->state; }
  // Passes the address of one 32-bit word, so it suits single-word parameters only; the four
  // export option words go to set_param directly.
  int set(std::int32_t id, std::int32_t v) { return core->set_param(core, id, &v, 0); }
};

TEST_F(core_fixture, created_state) {
  // An empty slot is marked by -1 because 0 is a valid parameter set id.
  for (const seq_parameter_set& sps : st().store.sps) EXPECT_EQ(sps.set_id, -1);
  for (const pic_parameter_set& pps : st().store.pps) EXPECT_EQ(pps.set_id, -1);
  EXPECT_FALSE(decoder_initialised(st()));
  EXPECT_EQ(st().settings.reconstruct, 0);
  EXPECT_EQ(st().settings.threading_mode, THREADING_NONE);
  // Starts at 99 so that the 0 below proves the count is written even though a push before init
  // takes no bytes.
  std::uint32_t consumed = 99;
  const std::uint8_t bytes[3] = {0, 0, 1};
  EXPECT_EQ(core->push_bytes(core, bytes, 3, &consumed), 0);
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(core->decode_nal_unit(core), 1);
  EXPECT_EQ(core->init(core), 1);
  EXPECT_TRUE(decoder_initialised(st()));
  EXPECT_EQ(st().pic.header.pic_parameter_set_id, -1);
  // After init each buffer entry carries its own position, and the host data entries point at
  // storage inside the same state.
  EXPECT_EQ(st().nal.buffers[20].index, 20);
  EXPECT_EQ(st().nal.escaped[7].index, 7);
  EXPECT_EQ(st().nal.host_data[1].data, st().nal.host_data_bytes[1]);
}

struct param_case {
  std::int32_t id;
  std::int32_t value;
  int accepted;
  std::uint32_t decoder_settings::*field;  // where an accepted value lands, or null
  std::uint32_t stored;
};

// Values out of range are clamped, not refused, and a negative one counts as a huge unsigned
// number: worker count 0 becomes 1, but both 100 and -1 become 16. In the same way 1000 and -1
// picture buffers become 64, and motion vector masks 7 and -2 become 2. The rows share one core,
// so each stored value is checked right after its own call.
TEST_F(core_fixture, set_param_table) {
  const param_case cases[] = {
      {DEC_PARAM_WORKER_COUNT, 0, 1, &decoder_settings::worker_count, 1},
      {DEC_PARAM_WORKER_COUNT, 100, 1, &decoder_settings::worker_count, 16},
      {DEC_PARAM_WORKER_COUNT, -1, 1, &decoder_settings::worker_count, 16},
      {DEC_PARAM_WORKER_COUNT, 5, 1, &decoder_settings::worker_count, 5},
      {DEC_PARAM_MIN_PICTURE_BUFFERS, 1000, 1, &decoder_settings::min_picture_buffers, 64},
      {DEC_PARAM_MIN_PICTURE_BUFFERS, -1, 1, &decoder_settings::min_picture_buffers, 64},
      {DEC_PARAM_MIN_PICTURE_BUFFERS, 7, 1, &decoder_settings::min_picture_buffers, 7},
      {DEC_PARAM_MOTION_VECTOR_MASK, 7, 1, &decoder_settings::motion_vector_mask, 2},
      {DEC_PARAM_MOTION_VECTOR_MASK, -2, 1, &decoder_settings::motion_vector_mask, 2},
      {DEC_PARAM_MOTION_VECTOR_MASK, 1, 1, &decoder_settings::motion_vector_mask, 1},
      {DEC_PARAM_INPUT_OPTIONS, 0x40, 1, &decoder_settings::input_options, 0x40},
      {DEC_PARAM_NAL_HEADER, 1, 0, nullptr, 0},
      {DEC_PARAM_LATEST_SPS, 1, 0, nullptr, 0},
      {DEC_PARAM_OUTPUT_PICTURE, 1, 0, nullptr, 0},
      {DEC_PARAM_RESERVED_13, 1, 1, nullptr, 0},
      {DEC_PARAM_SEI_PAYLOADS, 1, 0, nullptr, 0},
      {DEC_PARAM_RESERVED_19, 1, 1, nullptr, 0},
      {22, 1, 0, nullptr, 0},
      {23, 1, 0, nullptr, 0},
      {DEC_PARAM_REFERENCE_INFO, 1, 0, nullptr, 0},
      {26, 1, 0, nullptr, 0},
      {27, 1, 0, nullptr, 0},
      {28, 1, 0, nullptr, 0},  // no switch of the test interface is reachable by number
      {29, 1, 0, nullptr, 0},
      {-1, 1, 0, nullptr, 0},
  };
  for (const param_case& c : cases) {
    EXPECT_EQ(set(c.id, c.value), c.accepted) << "id " << c.id << " value " << c.value;
    // Without a field only the answer is checked; the reserved ids 13 and 19 are accepted, the
    // read-only ids are refused.
    if (c.field) {
      EXPECT_EQ(st().settings.*c.field, c.stored) << "id " << c.id << " value " << c.value;
    }
  }
  // A null value pointer is refused even for an id that can be set.
  EXPECT_EQ(core->set_param(core, DEC_PARAM_RECONSTRUCT, nullptr, 0), 0);
}

TEST_F(core_fixture, get_param_answers) {
  void* p = nullptr;
  // The answer is a pointer to the live record in the state, not a copy, and is given before init.
  // The latest sets and the output picture answer 0 while there are none.
  EXPECT_EQ(core->get_param(core, DEC_PARAM_NAL_HEADER, &p, 0), 1);
  EXPECT_EQ(p, &st().nal.header);
  EXPECT_EQ(core->get_param(core, DEC_PARAM_SLICE_HEADER, &p, 0), 1);
  EXPECT_EQ(p, &st().pic.header);
  EXPECT_EQ(core->get_param(core, DEC_PARAM_LATEST_SPS, &p, 0), 0);
  EXPECT_EQ(core->get_param(core, DEC_PARAM_LATEST_PPS, &p, 0), 0);
  EXPECT_EQ(core->get_param(core, DEC_PARAM_OUTPUT_PICTURE, &p, 0), 0);
  // These two settings cannot be read back, although the minimum buffer count is accepted by
  // set_param.
  EXPECT_EQ(core->get_param(core, DEC_PARAM_MIN_PICTURE_BUFFERS, &p, 0), 0);
  EXPECT_EQ(core->get_param(core, DEC_PARAM_THREADING_MODE, &p, 0), 0);

  // The count starts at 5 and the list at null, so both checks below show a real write despite the
  // answer 0.
  sei_payloads_value sei{nullptr, 5};
  EXPECT_EQ(core->get_param(core, DEC_PARAM_SEI_PAYLOADS, &sei, 0), 0);  // written even when empty
  EXPECT_EQ(sei.list, &st().pic.sei.payloads);
  EXPECT_EQ(sei.count, 0);

  reference_info_entry entries[reference_info_entries];
  EXPECT_EQ(core->get_param(core, DEC_PARAM_REFERENCE_INFO, entries, 0), 1);
  // With no reference pictures, the first word of each entry is -1.
  for (const reference_info_entry& e : entries) EXPECT_EQ(e.word[0], -1);

  // Export options go in as an array of four words and come back as a pointer to them; the skip
  // mode below is written into the caller's integer instead.
  const std::uint32_t words[4] = {1, 2, 3, 4};
  EXPECT_EQ(core->set_param(core, DEC_PARAM_EXPORT_OPTIONS, words, 0), 1);
  EXPECT_EQ(core->get_param(core, DEC_PARAM_EXPORT_OPTIONS, &p, 0), 1);
  EXPECT_EQ(static_cast<std::uint32_t*>(p)[3], 4u);
  set(DEC_PARAM_SKIP_MODE, 4);
  std::int32_t v = 0;
  EXPECT_EQ(core->get_param(core, DEC_PARAM_SKIP_MODE, &v, 0), 1);
  EXPECT_EQ(v, 4);
}

TEST_F(core_fixture, change_flags_are_answered_together_once) {
  st().pic.change_flags = CORE_STATUS_SPS | CORE_STATUS_PPS | CORE_STATUS_SEI;
  // Reading clears: the three flags come back in one word, 0x26, and the next call answers 0.
  EXPECT_EQ(core->status(core), 0x26u);
  EXPECT_EQ(core->status(core), 0u);
  st().pic.change_flags = CORE_STATUS_SPS;
  EXPECT_EQ(core->status_and_clear(core), 0x2u);
  EXPECT_EQ(core->wait_workers_idle(core), 1);
}

// Sets up a latest and a second set of each kind, then checks that stop keeps only the latest
// ones. They stay in their slots, so the latest pointers and the slot numbers remain valid.
TEST_F(core_fixture, stop_keeps_the_latest_valid_sets_in_their_own_slots) {
  ASSERT_EQ(core->init(core), 1);
  block_allocator mem = decoder_block_allocator(st());
  st().store.sps[3].set_id = 3;
  st().store.sps[3].level_idc = 41;
  st().store.sps[5].set_id = 5;
  st().store.latest_sps = &st().store.sps[3];
  st().store.pps[200].set_id = 200;
  st().store.pps[200].slice_group_map_type = 6;
  // Allocated with the core's own allocator, because the core later frees the map through it and
  // the counter must see both.
  st().store.pps[200].slice_group_id = static_cast<std::uint8_t*>(mem.alloc(mem.owner, slice_group_map_capacity, 16));
  ASSERT_NE(st().store.pps[200].slice_group_id, nullptr);
  // A marker that shows the map's contents survive, not just its pointer.
  st().store.pps[200].slice_group_id[100] = 9;
  st().store.pps[7].set_id = 7;
  st().store.pps[7].slice_group_id = static_cast<std::uint8_t*>(mem.alloc(mem.owner, slice_group_map_capacity, 16));
  st().store.latest_pps = &st().store.pps[200];
  // This buffer and the SEI one below are working memory, which stop must release.
  st().nal.buffers[0].base = static_cast<std::uint8_t*>(mem.alloc(mem.owner, 4096, 16));
  st().pic.sei.payloads.entries[31].buffer = static_cast<std::uint8_t*>(mem.alloc(mem.owner, 256, 16));
  st().settings.reconstruct = 1;

  core->stop(core);
  EXPECT_FALSE(decoder_initialised(st()));
  EXPECT_EQ(st().settings.reconstruct, 0);
  EXPECT_EQ(st().nal.buffers[0].base, nullptr);
  EXPECT_EQ(st().store.latest_sps, &st().store.sps[3]);
  EXPECT_EQ(st().store.sps[3].level_idc, 41);
  EXPECT_EQ(st().store.sps[5].set_id, -1);
  EXPECT_EQ(st().store.latest_pps, &st().store.pps[200]);
  ASSERT_NE(st().store.pps[200].slice_group_id, nullptr);
  EXPECT_EQ(st().store.pps[200].slice_group_id[100], 9);
  EXPECT_EQ(st().store.pps[7].set_id, -1);
  EXPECT_EQ(st().store.pps[7].slice_group_id, nullptr);
  // Of the four blocks allocated above, only the map of slot 200 is left; the map of slot 7 and
  // both buffers are gone.
  EXPECT_EQ(test::counter().live(), 2);  // the core and the kept map
}

// Being the latest is not enough to be kept: a slot whose id is -1 holds no usable set, so stop
// nulls the pointer and get_param then has nothing to answer. The core has not been initialised
// here, so stop must cope with that as well.
TEST_F(core_fixture, stop_drops_latest_sets_of_a_failed_parse) {
  st().store.sps[9].set_id = -1;  // a failed parse leaves the id word -1
  st().store.latest_sps = &st().store.sps[9];
  st().store.pps[4].set_id = -1;
  st().store.latest_pps = &st().store.pps[4];
  core->stop(core);
  EXPECT_EQ(st().store.latest_sps, nullptr);
  EXPECT_EQ(st().store.latest_pps, nullptr);
  void* p = nullptr;
  EXPECT_EQ(core->get_param(core, DEC_PARAM_LATEST_SPS, &p, 0), 0);
}

// Uses no fixture, since its SetUp demands a created core. The first allocation fails, and
// creation must answer null with nothing left allocated.
TEST(core_memory, creation_failure_answers_null) {
  test::counter().reset();
  test::counter().fail_at = 1;
  EXPECT_EQ(decoder_create(test::counting_lookup), nullptr);
  EXPECT_EQ(test::counter().live(), 0);
  test::counter().reset();
}

}  // namespace
}  // namespace vl
