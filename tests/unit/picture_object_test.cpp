/*
 * Starts one small picture for each test, decodes zero, one or two fields into it and checks what
 * its numbered queries answer. The fixture's helpers write a slice record by hand, run the decode
 * through the harness and read a query's answer back. Some tests then edit a structure directly
 * and query again, which shows whether an answer is derived anew or kept. Teardown hands the
 * picture over before the harness finishes, so a test has to leave its reference count as it found
 * it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "decoder/picture_slots.h"
#include "decoder/picture_store.h"
#include "slice/picture_object.h"
#include "slice/slice_record.h"
#include "support/picture_harness.h"

namespace vl {
namespace {

struct picture_fixture : ::testing::Test {
  test::picture_harness h{4, 4};
  picture_object* p = nullptr;

  void SetUp() override { p = h.start(true, 1); }
  void TearDown() override {
    h.hand_over(p);
    h.finish();
  }
  // Decodes one field with one slice of `type`.
  void field(int kind, std::int32_t poc, std::int32_t type) {
    picture_structure& st = p->structure[kind];
    slice_record* r = structure_slice_record(*p, st, 0);
    // A fatal assertion returns from this helper only, so the calling test goes on without the
    // field.
    ASSERT_NE(r, nullptr);
    *r = slice_record{};
    r->header.slice_type = type;
    st.slice_count = 1;
    test::coded_picture pic;
    pic.frame_num = 1;
    pic.poc = poc;
    pic.kind = kind;
    h.decode(p, pic);
  }
  std::int32_t word(std::int32_t query) {
    // A query that reports 1 without writing its answer leaves -7, and the caller's comparison
    // fails.
    std::int32_t w = -7;
    EXPECT_EQ(picture_query(p, query, &w, nullptr), 1) << query;
    return w;
  }
};

TEST_F(picture_fixture, first_slice_type_of_the_first_decoded_field) {
  // The bottom field comes first and has the other type, so an answer taken from the top field or
  // from the latest one would be SLICE_P.
  field(STRUCTURE_BOTTOM, 5, SLICE_B);
  field(STRUCTURE_TOP, 6, SLICE_P);
  EXPECT_EQ(word(6), SLICE_B);
  EXPECT_EQ(word(7), 1);
}

TEST_F(picture_fixture, display_structure_of_field_pairs_and_lone_fields) {
  field(STRUCTURE_TOP, 4, SLICE_I);
  EXPECT_EQ(word(8), 1);
  field(STRUCTURE_BOTTOM, 5, SLICE_P);
  EXPECT_EQ(word(8), 3);
  // Counts 4 and 5 answered 3; equal counts, 4 and 4, answer 4. No decode lies between, so the
  // query itself works the value out, and it stores it in pic_struct too.
  p->structure[STRUCTURE_BOTTOM].poc = 4;
  EXPECT_EQ(word(8), 4);
  EXPECT_EQ(p->pic_struct, 4);
}

TEST_F(picture_fixture, a_missing_second_field_makes_the_picture_suspect) {
  field(STRUCTURE_TOP, 4, SLICE_I);
  // With the top field's own mark cleared, the answer 1 can only come from the absent bottom
  // field.
  p->structure[STRUCTURE_TOP].marking &= ~STRUCT_FLAG_SUSPECT;
  EXPECT_EQ(word(12), 1);
}

TEST_F(picture_fixture, parameter_set_copy_needs_a_decoded_structure) {
  void* answer = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(picture_query(p, 14, &answer, nullptr), 1);
  // The query returns 1 yet leaves the pointer alone, so the return value does not tell a caller
  // that an address was written.
  EXPECT_EQ(answer, reinterpret_cast<void*>(0x1234));
  field(STRUCTURE_BOTTOM, 5, SLICE_P);
  EXPECT_EQ(picture_query(p, 14, &answer, nullptr), 1);
  EXPECT_EQ(answer, &p->structure[STRUCTURE_BOTTOM].pps);
}

TEST_F(picture_fixture, sei_and_timing_lists) {
  picture_address_answer sei{reinterpret_cast<void*>(1), -1};
  EXPECT_EQ(picture_query(p, 17, &sei, nullptr), 0);
  EXPECT_EQ(sei.address, &p->sei);
  EXPECT_EQ(sei.value, 0);
  field(STRUCTURE_TOP, 4, SLICE_I);
  const timing_sei_pair* list = nullptr;
  ASSERT_EQ(picture_query(p, 18, &list, nullptr), 1);
  // An entry of kind -1 ends the list: it is entry 0 when no message is present and entry 2 when
  // both are.
  EXPECT_EQ(list[0].record, nullptr);
  EXPECT_EQ(list[0].kind, -1);
  picture_structure& st = p->structure[STRUCTURE_TOP];
  st.buffering_period_present = 1;
  st.pic_timing_present = 1;
  ASSERT_EQ(picture_query(p, 18, &list, nullptr), 1);
  EXPECT_EQ(list[0].record, &st.buffering_period);
  EXPECT_EQ(list[0].kind, 0);
  EXPECT_EQ(list[1].record, &st.pic_timing);
  EXPECT_EQ(list[1].kind, 1);
  EXPECT_EQ(list[2].kind, -1);
}

TEST_F(picture_fixture, accelerator_record_is_rebuilt_unless_asked_to_reuse) {
  field(STRUCTURE_TOP, 4, SLICE_I);
  field(STRUCTURE_BOTTOM, 5, SLICE_P);
  const accelerator_record* rec = nullptr;
  ASSERT_EQ(picture_query(p, 19, &rec, nullptr), 1);
  ASSERT_EQ(rec, &p->accelerator);
  EXPECT_EQ(rec->field_picture, 1);
  EXPECT_EQ(rec->pass[0], &p->structure[STRUCTURE_TOP].pass);
  EXPECT_EQ(rec->pass[1]->slice_count, 1);
  EXPECT_EQ(rec->pass[1]->descriptors[0].record, p->structure[STRUCTURE_BOTTOM].slices[0]);
  EXPECT_EQ(rec->top_poc, 4);
  p->structure[STRUCTURE_TOP].poc = 40;
  // With this flag the record keeps the old count 4 although the structure already says 40. A null
  // argument rebuilds it and gives 40.
  const std::int32_t reuse = 1;
  ASSERT_EQ(picture_query(p, 19, &rec, const_cast<std::int32_t*>(&reuse)), 1);
  EXPECT_EQ(rec->top_poc, 4);
  ASSERT_EQ(picture_query(p, 19, &rec, nullptr), 1);
  EXPECT_EQ(rec->top_poc, 40);
  picture_free_descriptors(*p);
}

TEST_F(picture_fixture, unknown_queries_and_use_count) {
  std::int32_t w = 5;
  EXPECT_EQ(picture_query(p, 23, &w, nullptr), 0);
  EXPECT_EQ(picture_query(p, -1, &w, nullptr), 0);
  EXPECT_EQ(w, 5);
  const std::int32_t before = p->use_count;
  EXPECT_EQ(p->add_ref(p), 0);
  EXPECT_EQ(p->add_ref(p), 0);
  EXPECT_EQ(p->release(p), 0);
  EXPECT_EQ(p->use_count, before + 1);
  // Two references were added and one released above; this release restores the count that
  // teardown expects.
  p->release(p);
  EXPECT_EQ(p->slot_zero(p), 0);
  EXPECT_EQ(p->query(p, 9, &w, nullptr), 1);
}

}  // namespace
}  // namespace vl
