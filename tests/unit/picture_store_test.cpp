/*
 * Checks how a picture store lays out its memory block, when the block is kept or rebuilt, and how
 * slice records, motion stores and slice group maps are added to it. The fixture takes a free
 * store from the pool; its tests edit the shared settings and sequence parameters and then call
 * alloc, since an edit reaches the store only through that call. Two tests need no fixture: one
 * feeds bare structures to the slice limit, the other resizes the pool of a larger harness.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "decoder/picture_slots.h"
#include "decoder/picture_store.h"
#include "macroblock/macroblock_record.h"
#include "macroblock/motion_cache.h"
#include "slice/slice_record.h"
#include "support/picture_harness.h"

namespace vl {
namespace {

using test::picture_harness;

struct store_fixture : ::testing::Test {
  picture_harness h{4, 4};
  // These references point into the harness, so what a test changes through them is what the next
  // reallocation reads. The harness has to be declared before them because they are initialised
  // from it.
  decoder_state& s = h.state();
  seq_parameter_set& sps = h.sps();
  picture_object* p = nullptr;

  void SetUp() override {
    s.settings.reconstruct = 1;
    sps.frame_mbs_only_flag = 1;
    p = pool_take_free_store(h.ctx().stores, h.ctx().store_count);
    ASSERT_NE(p, nullptr);
  }
  void TearDown() override { picture_release(p); }
  // Returns the block's address, so comparing the answers of two calls shows whether the block was
  // kept. A failed reallocation is recorded but does not stop the test.
  void* alloc() {
    EXPECT_EQ(realloc_picture_buffers(*p, s), 1);
    return p->block;
  }
};

TEST_F(store_fixture, planes_rows_and_slack_of_a_420_picture) {
  alloc();
  const std::int32_t w = sps_pic_width_in_mbs(sps), ht = sps_frame_height_in_mbs(sps);
  EXPECT_EQ(p->pitch[0], w * 16);
  EXPECT_EQ(p->pitch[1], 2 * 96);  // chroma rows of 88 samples rounded to 96, Cb and Cr interleaved
  // Cr starts 96 bytes, half of the 192-byte pitch, into the first Cb row. Both planes share one
  // area, so its end can be worked out from plane 1 alone.
  EXPECT_EQ(p->plane[2], p->plane[1] + 96);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p->plane[c]) % 16, 0u) << c;
    EXPECT_EQ(p->pitch[c] % 16, 0) << c;
  }
  const auto* block = static_cast<const std::uint8_t*>(p->block);
  const std::uint8_t* chroma_end = p->plane[1] + std::size_t(p->pitch[1]) * ht * 8;
  // At least 64 bytes must lie between the last chroma row and the macroblock records, and the
  // block must be large enough to hold them.
  EXPECT_GE(block + p->block_bytes - chroma_end, 64);
  EXPECT_LE(chroma_end + 64, reinterpret_cast<const std::uint8_t*>(p->mb_records));
  // Field structures: doubled pitch, the bottom field one row lower.
  EXPECT_EQ(p->structure[STRUCTURE_BOTTOM].plane[0], p->plane[0] + p->pitch[0]);
  EXPECT_EQ(p->structure[STRUCTURE_TOP].pitch[0], 2 * p->pitch[0]);
  // Unlike the samples, the records of the two fields are not interleaved by row: the bottom
  // field's records start after the ht / 2 macroblock rows of the top field.
  EXPECT_EQ(p->structure[STRUCTURE_BOTTOM].mb_records,
            p->mb_records + std::size_t(w) * (ht / 2));
}

TEST_F(store_fixture, deep_samples_keep_two_bytes_whatever_the_layout_option) {
  sps.bit_depth_luma_minus8 = 2;
  sps.bit_depth_chroma_minus8 = 2;
  s.settings.buffer_layout_option = 1;
  alloc();
  // At 10 bits a sample takes two bytes, so the 16 samples of a macroblock row need 32 bytes.
  EXPECT_EQ(p->pitch[0], sps_pic_width_in_mbs(sps) * 32);
  EXPECT_EQ(p->structure[0].luma_sample_bytes, 2);
  std::int32_t flag = -1;
  EXPECT_EQ(picture_query(p, 21, &flag, nullptr), 1);
  EXPECT_EQ(flag, 1);
}

TEST_F(store_fixture, monochrome_chroma_is_mid_grey) {
  sps.chroma_format_idc = 0;
  alloc();
  EXPECT_EQ(p->plane[1][0], 128);
  EXPECT_EQ(p->plane[2][p->pitch[2] - 1], 128);
  // Mid-grey is half the sample range: 1 << 7 = 128 at 8 bits and 1 << 9 = 512 at 10 bits. Offset
  // 6 below is the fourth two-byte sample.
  sps.bit_depth_chroma_minus8 = 2;
  sps.bit_depth_luma_minus8 = 2;
  alloc();
  std::uint16_t v = 0;
  std::memcpy(&v, p->plane[1] + 6, 2);
  EXPECT_EQ(v, 512);
}

TEST_F(store_fixture, full_chroma_planes_follow_each_other) {
  sps.chroma_format_idc = 3;
  alloc();
  EXPECT_EQ(p->pitch[1], sps_pic_width_in_mbs(sps) * 16);
  // In 4:4:4 a chroma plane has as many rows as luma, so Cr begins after 16 rows for each
  // macroblock row instead of sharing rows with Cb.
  EXPECT_EQ(p->plane[2], p->plane[1] + std::size_t(p->pitch[1]) * sps_frame_height_in_mbs(sps) * 16);
}

TEST_F(store_fixture, buffers_are_reused_until_geometry_or_settings_change) {
  void* first = alloc();
  EXPECT_EQ(alloc(), first);
  s.settings.export_options[2] = 0x1;  // macroblock information export
  void* with_export = alloc();
  ASSERT_NE(p->export_area[0], nullptr);
  EXPECT_EQ(p->export_area[4], nullptr);
  // The exported data lies inside the picture's own block: area 2, with 288 bytes for each
  // macroblock, has to end before the block does.
  EXPECT_GE(static_cast<std::uint8_t*>(p->block) + p->block_bytes,
            p->export_area[2] + 288 * p->size_mbs);
  sps.pic_width_in_mbs_minus1 = 20;
  // The new address is only checked for null, as an allocator may hand out a freed address again;
  // the width below shows that the new geometry was taken over.
  EXPECT_NE(alloc(), nullptr);
  EXPECT_EQ(p->width_mbs, 21);
  static_cast<void>(with_export);
  s.settings.reconstruct = 0;  // parse only: no planes, no records
  alloc();
  EXPECT_EQ(p->plane[0], nullptr);
  EXPECT_EQ(p->mb_records, nullptr);
  EXPECT_EQ(p->row_count, 0);
  // Slice records are still needed when only parsing, and the first one comes from the part of the
  // block set aside for them.
  EXPECT_EQ(structure_slice_record(*p, p->structure[0], 0), p->structure[0].block_slices);
}

TEST_F(store_fixture, slice_records_grow_by_chunks_up_to_one_per_macroblock) {
  sps.pic_width_in_mbs_minus1 = 49;  // 50 x 41 = 2,050 macroblocks, more than two chunks
  sps.pic_height_in_map_units_minus1 = 40;
  alloc();
  picture_structure& st = p->structure[STRUCTURE_FRAME];
  ASSERT_EQ(structure_slice_limit(st), 2050);
  // No pointer array exists until the first record is asked for; the capacity then grows by one
  // chunk at a time.
  EXPECT_EQ(st.slice_capacity, 0);
  const auto* lo = static_cast<const std::uint8_t*>(p->block);
  for (int i = 0; i < 2050; ++i) {
    slice_record* r = structure_slice_record(*p, st, i);
    ASSERT_NE(r, nullptr) << i;
    const auto* a = reinterpret_cast<const std::uint8_t*>(r);
    // Checks both sides: positions below slice_records_in_block must lie inside the picture's
    // block, and all later ones outside it.
    EXPECT_EQ(a >= lo && a < lo + p->block_bytes, i < slice_records_in_block) << i;
    if (i == 0 || i == slice_pointer_chunk) {
      EXPECT_EQ(st.slice_capacity, i + slice_pointer_chunk) << i;
    }
  }
  EXPECT_EQ(st.slice_capacity, 2050);  // the last chunk stops at the limit
  EXPECT_EQ(structure_slice_record(*p, st, 2050), nullptr);
  EXPECT_EQ(structure_slice_record(*p, st, -1), nullptr);
  // The field structures count their own macroblocks.
  EXPECT_EQ(structure_slice_limit(p->structure[STRUCTURE_TOP]), 50 * 20);
  // Records stay with their positions for the store's next picture.
  slice_record* kept = st.slices[1500];
  EXPECT_EQ(alloc(), lo);
  EXPECT_EQ(structure_slice_record(*p, st, 1500), kept);
  // Geometry changes free the pointers and records (the harness checks that
  // nothing is left when it closes).
  sps.pic_width_in_mbs_minus1 = 9;
  alloc();
  EXPECT_EQ(st.slices, nullptr);
  EXPECT_EQ(st.slice_capacity, 0);
}

TEST_F(store_fixture, failed_slice_allocations_answer_no_record_and_keep_the_others) {
  sps.pic_width_in_mbs_minus1 = 49;
  sps.pic_height_in_map_units_minus1 = 40;
  alloc();
  picture_structure& st = p->structure[STRUCTURE_FRAME];
  test::test_allocator& a = h.allocator();
  a.fail_next(1);  // the first chunk of pointers
  EXPECT_EQ(structure_slice_record(*p, st, 0), nullptr);
  EXPECT_EQ(st.slices, nullptr);
  // Position 8 is requested although 0 to 7 have no record yet, so positions need not be filled in
  // order. The failed request before it left nothing that blocks a second try.
  ASSERT_NE(structure_slice_record(*p, st, 8), nullptr);
  a.fail_next(1);  // a record outside the block
  EXPECT_EQ(structure_slice_record(*p, st, 9), nullptr);
  slice_record** first_chunk = st.slices;
  slice_record* eight = st.slices[8];
  a.fail_next(1);  // the grown pointer array
  // When growth fails, the old array and its capacity stay in place, so records already handed out
  // can still be reached.
  EXPECT_EQ(structure_slice_record(*p, st, slice_pointer_chunk), nullptr);
  EXPECT_EQ(st.slices, first_chunk);
  EXPECT_EQ(st.slice_capacity, slice_pointer_chunk);
  ASSERT_NE(structure_slice_record(*p, st, slice_pointer_chunk), nullptr);
  // Growing moves the pointers but not the records, so a record address held elsewhere remains
  // valid.
  EXPECT_EQ(st.slices[8], eight);
  EXPECT_NE(structure_slice_record(*p, st, 9), nullptr);
}

TEST(structure_slice_limit, one_slice_per_macroblock_within_what_records_and_levels_allow) {
  struct limit_case {
    std::int32_t width, height;
    bool records;
    std::int32_t limit;
  };
  // 139,264: the largest frame of Table A-1; 32,768: slice numbers 0 to 32,767 of the
  // 16-bit slice number of macroblock records.
  const limit_case cases[] = {{2, 2, true, 4},        {120, 68, true, 8160},       {256, 128, true, 32768},
                              {256, 256, true, 32768}, {256, 256, false, 65536},    {65537, 131074, false, 139264},
                              {0, 5, false, 0},        {-3, 5, false, 0}};
  // Only whether mb_records is null matters to the limit, so an array of one is enough.
  macroblock_record record_area[1];
  for (const limit_case& c : cases) {
    picture_structure st{};
    st.width_mbs = c.width;
    st.height_mbs = c.height;
    st.mb_records = c.records ? record_area : nullptr;
    EXPECT_EQ(structure_slice_limit(st), c.limit) << c.width << "x" << c.height;
  }
}

TEST_F(store_fixture, pictures_beyond_the_gate_have_no_planes) {
  sps.pic_width_in_mbs_minus1 = 256;
  alloc();
  EXPECT_EQ(p->plane[0], nullptr);
  EXPECT_EQ(p->reconstruct_copy, 0);
  // The width goes back to 11 macroblocks, so the changed luma depth alone must now keep the
  // planes away.
  sps.pic_width_in_mbs_minus1 = 10;
  sps.bit_depth_luma_minus8 = 3;
  alloc();
  EXPECT_EQ(p->plane[0], nullptr);
}

TEST_F(store_fixture, only_type6_maps_are_copied_into_the_structure) {
  alloc();
  pic_parameter_set& pps = s.store.pps[0];
  std::memset(static_cast<void*>(&pps), 0, sizeof pps);
  std::uint8_t map[64];
  for (int i = 0; i < 64; ++i) map[i] = static_cast<std::uint8_t>(i % 3);
  pps.num_slice_groups_minus1 = 2;
  pps.slice_group_map_type = 6;
  // The field holds the size minus one, so 63 covers all 64 entries of the map.
  pps.pic_size_in_map_units_minus1 = 63;
  pps.slice_group_id = map;
  s.store.active_pps = &pps;
  picture_structure& st = p->structure[STRUCTURE_FRAME];
  ASSERT_EQ(alloc_picture_extra(s, st), 1);
  ASSERT_NE(st.slice_group_map, nullptr);
  EXPECT_EQ(st.pps.slice_group_id, st.slice_group_map);
  EXPECT_EQ(std::memcmp(st.slice_group_map, map, 64), 0);
  // The source still points at the map, but for a type other than 6 the structure's copy must get
  // a null pointer.
  pps.slice_group_map_type = 2;
  ASSERT_EQ(alloc_picture_extra(s, st), 1);
  EXPECT_EQ(st.pps.slice_group_id, nullptr);
  // The map is a local array, so the decoder's parameter set must let go of it before the test
  // returns.
  pps.slice_group_id = nullptr;
}

TEST_F(store_fixture, motion_stores_come_with_the_first_inter_slice) {
  alloc();
  slice_record r{};
  r.header.slice_type = SLICE_I;
  picture_structure& st = p->structure[STRUCTURE_FRAME];
  ASSERT_EQ(alloc_picture_side_buffers(s, st, r), 1);
  EXPECT_EQ(p->motion[0], nullptr);
  r.header.slice_type = SLICE_P;
  ASSERT_EQ(alloc_picture_side_buffers(s, st, r), 1);
  EXPECT_NE(p->motion[0], nullptr);
  EXPECT_EQ(p->motion[1], nullptr);
  r.header.slice_type = SLICE_B;
  ASSERT_EQ(alloc_picture_side_buffers(s, st, r), 1);
  EXPECT_NE(p->motion[1], nullptr);
  EXPECT_EQ(p->structure[STRUCTURE_BOTTOM].motion[1],
            p->motion[1] + std::size_t(p->width_mbs) * (p->height_mbs / 2));
}

TEST(picture_pool, covers_the_dpb_and_sixteen_picture_workers) {
  picture_harness h(16, 16);
  decoder_state& s = h.state();
  sequence_context& c = h.ctx();
  EXPECT_EQ(c.store_count, 17);
  int fake_workers = 0;
  // Any non-null address makes the pool look as if it were running; no thread is started. It is
  // cleared again below, before the harness closes.
  s.pool.workers = reinterpret_cast<worker_thread*>(&fake_workers);
  s.pool.created_mode = THREADING_PICTURES;
  s.pool.created_count = 16;
  EXPECT_EQ(setup_picture_pool(s, c), 1);
  EXPECT_EQ(c.store_count, 33);  // DPB + workers, and spare stores for the delays up to the pool's size
  s.settings.min_picture_buffers = 40;
  // A request for 40 stores is refused, and the refusal leaves the 33 existing ones in place.
  EXPECT_EQ(setup_picture_pool(s, c), 0);
  EXPECT_EQ(c.store_count, 33);
  s.pool.workers = nullptr;
  s.settings.min_picture_buffers = 0;
  EXPECT_EQ(setup_picture_pool(s, c), 1);
  EXPECT_EQ(c.store_count, 33);  // stores are never taken away
}

}  // namespace
}  // namespace vl
