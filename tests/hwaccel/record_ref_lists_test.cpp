// The verifying accelerator's reference lists from the record alone: the
// initial lists of P and B slices in frames and fields (picture numbers with
// the frame_num wrap, order counts, long-term frames, the field alternation),
// the modification, the field lists of MBAFF frames, and what the record's
// reference frames must not hold.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hwaccel/platform/dxva_buffers.h"
#include "support/softgpu/record_ref_lists.h"
#include "syntax/slice_header.h"

namespace vl::test::softgpu {
namespace {

// A reference frame: frames are named A, B, C ... by their position.
record_frame frame(std::uint32_t number, std::int32_t top, std::int32_t bottom, std::uint32_t used = 3,
                   bool long_term = false) {
  record_frame f;
  // Holds the FrameNum of a short-term frame and the LongTermFrameIdx of a long-term one.
  f.number = number;
  f.poc[0] = top;
  f.poc[1] = bottom;
  // Bit 0 stands for the top field and bit 1 for the bottom, so the default 3 is a complete frame.
  f.used = used;
  f.long_term = long_term;
  return f;
}

// "A B" for frames, "A.t B.b" for fields, "-" for no reference picture.
std::string describe(const std::vector<list_entry>& list) {
  std::string out;
  for (const list_entry& e : list) {
    if (!out.empty()) out += ' ';
    // A negative index is an empty place. It is still printed, because its position counts towards
    // the reference index.
    if (e.frame < 0) {
      out += '-';
      continue;
    }
    out += static_cast<char>('A' + e.frame);
    // Structure 0 is a whole frame and gets no suffix.
    if (e.structure) out += e.structure == record_top ? ".t" : ".b";
  }
  return out;
}

// The expected lists are written in the notation of describe(), so the letters depend on the order
// of frames in the case and not on their numbers.
struct list_case {
  const char* what;
  std::vector<record_frame> frames;
  list_request request;
  const char* list0;
  const char* list1;  // B slices
};

// The default modulus of 16 decides the wrap: a short-term number above frame_num counts as 16
// less.
list_request p_frame(std::uint32_t frame_num, int active, std::uint32_t max_frame_num = 16) {
  list_request r;
  r.frame_num = frame_num;
  r.max_frame_num = max_frame_num;
  r.active[0] = active;
  return r;
}

list_request b_slice(std::int32_t poc, int active0, int active1, bool field = false, bool bottom = false) {
  list_request r;
  r.b_slice = true;
  r.field = field;
  r.bottom = bottom;
  // B lists are ordered by the counts, so the number can be fixed. The case of a second B field
  // relies on it: its frame numbered 9 is the current frame's first field.
  r.frame_num = 9;
  r.current_poc = poc;
  r.active[0] = active0;
  r.active[1] = active1;
  return r;
}

list_request p_field(std::uint32_t frame_num, bool bottom, int active) {
  list_request r = p_frame(frame_num, active);
  r.field = true;
  r.bottom = bottom;
  return r;
}

// In the wrap case the current frame_num is 1, so 14 and 15 become -2 and -1 and frame 0 stays 0;
// descending order is C, B, A. In the second-field case the frames rank B (2), A (1), C (0). The
// bottom parity starts, but B has just its top field in use, so the picks are A.b, B.t, C.b, A.t,
// and C.t is left over.
TEST(record_ref_lists, initial_lists) {
  // For the first B frame the current count is 8: list 0 takes 4 and 0 descending and then 16,
  // giving B A C, and list 1 takes 16 first, giving C B A. With nothing after the current picture
  // both lists would be B A, so list 1 swaps its first two entries.
  const list_case cases[] = {
      {"P frame: descending PicNum", {frame(3, 0, 0), frame(5, 0, 0), frame(4, 0, 0)}, p_frame(6, 3), "B C A", ""},
      {"P frame after the wrap: FrameNumWrap -2, -1, 0",
       {frame(14, 0, 0), frame(15, 0, 0), frame(0, 0, 0)}, p_frame(1, 3), "C B A", ""},
      {"P frame: long-term frames after, ascending LongTermFrameIdx",
       {frame(2, 0, 0, 3, true), frame(3, 0, 0), frame(0, 0, 0, 3, true)}, p_frame(6, 3), "B C A", ""},
      {"P frame: frames with a field not in use take no part",
       {frame(3, 0, 0, 1), frame(4, 0, 0), frame(5, 0, 0, 2, true)}, p_frame(6, 3), "B - -", ""},
      {"P frame: the list is cut to the active count", {frame(3, 0, 0), frame(4, 0, 0), frame(5, 0, 0)},
       p_frame(6, 2), "C B", ""},
      {"B frame: before the current count descending, then after ascending",
       {frame(0, 0, 1), frame(1, 4, 5), frame(2, 16, 17)}, b_slice(8, 3, 3), "B A C", "C B A"},
      {"B frame: a list 1 equal to list 0 swaps its first two", {frame(0, 0, 1), frame(1, 4, 5)}, b_slice(8, 2, 2),
       "B A", "A B"},
      {"B frame: a frame counts by its smaller field count", {frame(0, 10, 2), frame(1, 4, 5)}, b_slice(8, 2, 2),
       "B A", "A B"},
      {"B frame: long-term frames close both lists",
       {frame(0, 0, 1), frame(1, 0, 0, 3, true), frame(2, 16, 17)}, b_slice(8, 3, 3), "A C B", "C A B"},
      {"P field: fields alternate from the current parity, by descending FrameNumWrap",
       {frame(0, 0, 1), frame(1, 4, 5)}, p_field(2, false, 4), "B.t B.b A.t A.b", ""},
      {"P field, second field: the first field of the current frame leads the other parity",
       {frame(1, 4, 5), frame(2, 8, 0, 1), frame(0, 0, 1)}, p_field(2, true, 5), "A.b B.t C.b A.t C.t", ""},
      {"P field: a parity that runs out lets the other follow in order",
       {frame(1, 4, 5, 2), frame(0, 0, 1, 2), frame(3, 8, 9, 1)}, p_field(4, false, 3), "C.t A.b B.b", ""},
      {"P field: long-term fields alternate after the short-term ones",
       {frame(1, 0, 0, 1, true), frame(3, 0, 0), frame(0, 0, 0, 3, true)}, p_field(4, false, 5),
       "B.t B.b C.t C.b A.t", ""},
      {"P field: a frame of one short-term and one long-term field, listed twice",
       {frame(3, 0, 0, 2), frame(1, 0, 0, 1, true), frame(2, 0, 0)}, p_field(4, false, 4), "C.t A.b C.b B.t", ""},
      {"B field: the first field of the current frame goes before, by its own count",
       {frame(0, 0, 1), frame(9, 4, 0, 1), frame(3, 8, 9)}, b_slice(5, 5, 5, true, true), "A.b B.t C.b A.t C.t",
       "C.b C.t A.b B.t A.t"},
      {"B field: a frame of which one field is no longer in use counts by the other",
       {frame(0, 2, 9, 2), frame(1, 6, 7)}, b_slice(8, 3, 3, true, false), "B.t B.b A.b", "B.t A.b B.b"},
  };
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.what);
    const built_lists lists = build_record_lists(c.frames, c.request);
    EXPECT_EQ(describe(lists.list[0]), c.list0);
    EXPECT_EQ(describe(lists.list[1]), c.list1);
    // Places left empty because there are too few frames are no finding; the case with "B - -" has
    // to pass here too.
    EXPECT_TRUE(lists.findings.empty());
  }
}

struct modification {
  int list;
  std::vector<std::pair<int, int>> ops;  // modification_of_pic_nums_idc and its value
};

std::unique_ptr<slice_header> with_modifications(const std::vector<modification>& mods) {
  auto sh = std::make_unique<slice_header>();
  // Clears the whole header, so a list without a modification keeps its flag at 0. The cast to
  // void* states that the raw overwrite is intended.
  std::memset(static_cast<void*>(sh.get()), 0, sizeof *sh);
  for (const modification& m : mods) {
    sh->ref_pic_list_modification_flag[m.list] = 1;
    std::size_t j = 0;
    for (; j < m.ops.size(); ++j) {
      sh->modification_of_pic_nums_idc[m.list][j] = m.ops[j].first;
      sh->modification_value[m.list][j] = m.ops[j].second;
    }
    // The value 3 ends the commands. The index j is declared outside the loop so that this lands
    // right after the last one, or at 0 when there are none.
    sh->modification_of_pic_nums_idc[m.list][j] = 3;
  }
  return sh;
}

TEST(record_ref_lists, modifications) {
  const std::vector<record_frame> frames{frame(3, 0, 1), frame(4, 2, 3), frame(5, 4, 5), frame(1, 8, 9, 3, true)};
  struct mod_case {
    const char* what;
    list_request request;
    std::vector<modification> mods;
    const char* list0;
    const char* list1;
  };
  // Without modification a P frame with frame_num 6 gets C B A. Command 0 with value 2 subtracts 2
  // + 1, so 6 - 3 = 3 selects A; command 1 with value 1 then adds 2 and selects C. In the wrap
  // case 1 - 13 = -12 is B's number, 4 - 16. For a field the current number is 2 * 6 + 1 = 13, and
  // 13 - 3 = 10 = 2 * 5 is the opposite-parity field of C.
  const mod_case cases[] = {
      {"a short-term frame moves to the front", p_frame(6, 3), {{0, {{0, 2}}}}, "A C B", ""},
      {"two steps from the prediction, down then up", p_frame(6, 3), {{0, {{0, 2}, {1, 1}}}}, "A C B", ""},
      {"a long-term frame placed first pushes the last one out", p_frame(6, 3), {{0, {{2, 1}}}}, "D C B", ""},
      {"the subtraction wraps below 0", p_frame(1, 2), {{0, {{0, 12}}}}, "B C", ""},
      {"a field by its PicNum: 2 x FrameNumWrap for the other parity", p_field(6, false, 3), {{0, {{0, 2}}}},
       "C.b C.t B.t", ""},
      {"list 1 of a B slice on its own", b_slice(3, 2, 2), {{1, {{0, 4}}}}, "B A", "B C"},
      {"a number no frame has leaves no reference picture there", p_frame(6, 2), {{0, {{0, 6}}}}, "- C", ""},
  };
  for (const mod_case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto sh = with_modifications(c.mods);
    list_request r = c.request;
    // The request just points to the header, so sh has to stay alive until the lists are built.
    r.header = sh.get();
    const built_lists lists = build_record_lists(frames, r);
    EXPECT_EQ(describe(lists.list[0]), c.list0);
    EXPECT_EQ(describe(lists.list[1]), c.list1);
    // A finding is expected exactly when the description contains "no frame", so rewording a case
    // can change what it checks.
    EXPECT_EQ(lists.findings.empty(), std::string(c.what).find("no frame") == std::string::npos);
  }
}

TEST(record_ref_lists, mbaff_field_lists_take_both_fields_of_each_frame) {
  list_request r = b_slice(8, 2, 1);
  r.mbaff = true;
  const built_lists lists = build_record_lists({frame(0, 0, 1), frame(1, 4, 5), frame(2, 16, 17)}, r);
  EXPECT_EQ(describe(lists.list[0]), "B A");
  // Lists 2 and 3 are lists 0 and 1 for top field macroblocks, 4 and 5 for bottom ones. Each frame
  // is split into two fields with the same parity first, so 2 and 1 active frames become 4 and 2
  // fields.
  EXPECT_EQ(describe(lists.list[2]), "B.t B.b A.t A.b");
  EXPECT_EQ(describe(lists.list[3]), "C.t C.b");
  EXPECT_EQ(describe(lists.list[4]), "B.b B.t A.b A.t");
  EXPECT_EQ(describe(lists.list[5]), "C.b C.t");
}

TEST(record_ref_lists, non_existing_frames_hold_their_places) {
  // Frames 2 and 3 of a frame_num gap: P_Skip's first entry stays the frame
  // before the current one, but index 2 is frame 1, not frame 0.
  std::vector<record_frame> frames{frame(0, 0, 0), frame(1, 2, 2), frame(2, 0, 0), frame(3, 0, 0)};
  frames[2].non_existing = frames[3].non_existing = true;
  EXPECT_EQ(describe(build_record_lists(frames, p_frame(4, 4)).list[0]), "D C B A");
  // Dropping the two gap frames shows the difference: frame B moves from index 2 to 0, and the
  // last two places are empty.
  frames.resize(2);
  EXPECT_EQ(describe(build_record_lists(frames, p_frame(4, 4)).list[0]), "B A - -");
}

TEST(record_ref_lists, frames_of_the_record_and_what_no_record_holds) {
  namespace pp = hw::pic_params_h264;
  std::vector<std::uint8_t> b(pp::size, 0);
  // In a zeroed record each entry would name surface 0; 0xFF marks it as empty.
  for (int j = 0; j < 16; ++j) b[pp::RefFrameList + static_cast<std::size_t>(j)] = 0xFF;
  b[pp::RefFrameList] = 0x03;
  // Surface 5 with the long-term bit 0x80. The offsets + 8, + 12 and + 2 below belong to this
  // entry 1.
  b[pp::RefFrameList + 1] = 0x85;
  hw::put_le32(b.data(), pp::FieldOrderCntList + 8, 12);
  hw::put_le32(b.data(), pp::FieldOrderCntList + 12, 13);
  hw::put_le16(b.data(), pp::FrameNumList + 2, 6);
  // Entry 0 has just its top field in use and entry 1 has both, so the low byte is 0x0D.
  hw::put_le32(b.data(), pp::UsedForReferenceFlags, 0x1u | 0x3u << 2);
  record_frames r = frames_of(read_pic_params(b.data()));
  // Has to be an ASSERT, because the checks below index frames[1].
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_TRUE(r.findings.empty());
  EXPECT_EQ(r.frames[1].surface, 5);
  EXPECT_TRUE(r.frames[1].long_term);
  EXPECT_EQ(r.frames[1].used, 3u);
  EXPECT_EQ(r.frames[1].poc[1], 13);
  EXPECT_EQ(r.frames[1].number, 6u);
  EXPECT_EQ(r.frames[0].used, 1u);

  // Each case changes one byte of the valid record. Flag byte 1 with value 0x01 marks entry 4, and
  // number offset 6 is entry 3, both empty. Replacing 0x0D by 0x0C takes the one used field from
  // entry 0, and bit 0x02 of the non-existing flags falls on the long-term entry 1.
  const struct {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  } broken[] = {
      {"an empty entry with use flags", pp::UsedForReferenceFlags + 1, 0x01},
      {"an empty entry with a number", pp::FrameNumList + 6, 1},
      {"a frame with no field in use", pp::UsedForReferenceFlags, 0x0C},
      {"a surface listed twice", pp::RefFrameList + 1, 0x03},
      {"a non-existing long-term frame", pp::NonExistingFrameFlags, 0x02},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.what);
    // A fresh copy per case, so that the finding comes from this one change and not from an
    // earlier one.
    std::vector<std::uint8_t> x = b;
    x[c.at] = c.value;
    EXPECT_FALSE(frames_of(read_pic_params(x.data())).findings.empty());
  }
}

}  // namespace
}  // namespace vl::test::softgpu
