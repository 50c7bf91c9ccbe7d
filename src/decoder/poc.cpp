/*
 * Derives the picture order counts of a new picture and keeps the state the next one is predicted
 * from, all of it in `c.poc`. compute_poc first settles the frame number offset, because types 1
 * and 2 read it, then runs the derivation chosen by the SPS, and stores the previous-picture
 * values last, since the offset is worked out from the old ones. Gap frames go through the same
 * path with a made-up header, except with type 0. reset_poc_after_mmco5 overwrites what
 * compute_poc stored, so it has to run after it for the same picture.
 */
#include "decoder/poc.h"

#include <cstring>

namespace vl {
namespace {

std::int64_t frame_num_offset_for(const sequence_context& c, bool idr, std::uint32_t frame_num,
                                  std::uint32_t max_frame_num) {
  if (idr) return 0;
  const std::int64_t offset = c.poc.prev_frame_num_offset;
  // A frame_num below the previous one means the counter wrapped. With a maximum of 16, going from
  // 15 to 0 adds 16 to the offset.
  return static_cast<std::uint32_t>(c.poc.prev_frame_num) > frame_num ? offset + max_frame_num : offset;
}

// Keeps FrameNumOffset where the 32-bit sums below stay exact for every
// conforming stream and bounded for any other.
std::int64_t bounded(std::int64_t v) {
  // 2^40 leaves ample room in 64 bits for adding frame_num and for the doubling in type 2.
  constexpr std::int64_t limit = std::int64_t{1} << 40;
  return v > limit ? limit : v < -limit ? -limit : v;
}

void poc_type0(sequence_context& c, const seq_parameter_set& sps, const slice_header& sh, bool idr) {
  poc_state& ps = c.poc;
  if (idr) {
    ps.prev_poc_msb = 0;
    ps.prev_poc_lsb = 0;
  }
  const std::int64_t max_lsb = std::int64_t{1} << (sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
  const std::int64_t lsb = sh.pic_order_cnt_lsb;
  const std::int64_t prev_lsb = ps.prev_poc_lsb;
  std::int64_t msb = ps.prev_poc_msb;
  // The low bits are taken to have moved by the shorter way round. With max_lsb 16, previous lsb
  // 14, msb 0 and lsb 2, the drop of 12 raises msb to 16 and the count is 18. A distance of
  // exactly half counts as forward in both directions, hence >= here and > below.
  if (lsb < prev_lsb && prev_lsb - lsb >= max_lsb / 2) {
    msb += max_lsb;
  } else if (lsb > prev_lsb && lsb - prev_lsb > max_lsb / 2) {
    msb -= max_lsb;
  }
  const std::int64_t top = msb + lsb;
  ps.top_field_order_cnt = clamp_to_i32(top);
  // A single field gives both counts the same value; the bottom delta applies to frames.
  ps.bottom_field_order_cnt = clamp_to_i32(sh.field_pic_flag ? top : top + sh.delta_pic_order_cnt_bottom);
  // Non-reference pictures leave the prediction state alone, so the next picture is still measured
  // from the last reference picture.
  if (sh.nal.nal_ref_idc != 0) {
    ps.prev_poc_lsb = static_cast<std::int32_t>(lsb);
    ps.prev_poc_msb = clamp_to_i32(msb);
  }
}

void poc_type1(sequence_context& c, const seq_parameter_set& sps, const slice_header& sh) {
  poc_state& ps = c.poc;
  const std::int64_t cycle = sps.num_ref_frames_in_pic_order_cnt_cycle;
  // An empty cycle forces zero here, which also keeps the divisions by `cycle` below from being
  // reached.
  std::int64_t abs_frame_num = cycle != 0 ? ps.frame_num_offset + sh.frame_num : 0;
  if (sh.nal.nal_ref_idc == 0 && abs_frame_num > 0) --abs_frame_num;
  std::int64_t expected = 0;
  if (abs_frame_num > 0) {
    // With a cycle of 2 and frame number 5 in a reference picture, cycle_count is 2 and in_cycle
    // 0: two whole cycles plus the first offset.
    const std::int64_t cycle_count = (abs_frame_num - 1) / cycle;
    const std::int64_t in_cycle = (abs_frame_num - 1) % cycle;
    // The product is limited to 2^62 before it could overflow.
    constexpr std::int64_t limit = std::int64_t{1} << 62;
    const std::int64_t delta = sps.expected_delta_per_pic_order_cnt_cycle;
    const std::int64_t magnitude = delta < 0 ? -delta : delta;
    if (cycle_count != 0 && magnitude > limit / cycle_count) {
      expected = delta < 0 ? -limit : limit;
    } else {
      expected = cycle_count * delta;
    }
    for (std::int64_t i = 0; i <= in_cycle; ++i) expected += sps_offset_for_ref_frame(sps, static_cast<int>(i));
  }
  if (sh.nal.nal_ref_idc == 0) expected += sps.offset_for_non_ref_pic;
  const std::int64_t top = expected + sh.delta_pic_order_cnt[0];
  std::int64_t bottom = top + sps.offset_for_top_to_bottom_field;
  if (!sh.field_pic_flag) bottom += sh.delta_pic_order_cnt[1];
  ps.top_field_order_cnt = clamp_to_i32(top);
  ps.bottom_field_order_cnt = clamp_to_i32(bottom);
}

void poc_type2(sequence_context& c, const slice_header& sh, bool idr) {
  poc_state& ps = c.poc;
  std::int64_t temp = 0;
  if (!idr) {
    // Doubling leaves an odd value free for non-reference pictures: offset 16 and frame_num 3 give
    // 38 for a reference picture, 37 otherwise.
    temp = 2 * (ps.frame_num_offset + sh.frame_num);
    if (sh.nal.nal_ref_idc == 0) --temp;
  }
  ps.top_field_order_cnt = ps.bottom_field_order_cnt = clamp_to_i32(temp);
}

}  // namespace

void compute_poc(sequence_context& c, const seq_parameter_set& sps, const slice_header& sh) {
  const bool idr = slice_is_idr(sh);
  poc_state& ps = c.poc;
  ps.frame_num_offset = bounded(frame_num_offset_for(c, idr, sh.frame_num, max_frame_num(sps)));
  switch (sps.pic_order_cnt_type) {
    case POC_FROM_LSB: poc_type0(c, sps, sh, idr); break;
    case POC_FROM_CYCLE: poc_type1(c, sps, sh); break;
    default: poc_type2(c, sh, idr); break;
  }
  ps.prev_frame_num = static_cast<std::int32_t>(sh.frame_num);
  ps.prev_frame_num_offset = ps.frame_num_offset;
  if (sh.nal.nal_ref_idc != 0) ps.prev_ref_frame_num = static_cast<std::int32_t>(sh.frame_num);
}

void compute_gap_frame_poc(sequence_context& c, const seq_parameter_set& sps, std::uint32_t frame_num) {
  if (sps.pic_order_cnt_type == POC_FROM_LSB) {
    poc_state& ps = c.poc;
    // Type 0 has no lsb to work from for an inferred frame, so the counts stay and just the frame
    // number state moves on.
    ps.frame_num_offset = bounded(frame_num_offset_for(c, false, frame_num, max_frame_num(sps)));
    ps.prev_frame_num = static_cast<std::int32_t>(frame_num);
    ps.prev_frame_num_offset = ps.frame_num_offset;
    return;
  }
  slice_header sh;
  std::memset(&sh, 0, sizeof sh);
  sh.nal.nal_ref_idc = 1;
  sh.nal.nal_unit_type = 1;
  sh.frame_num = frame_num;
  compute_poc(c, sps, sh);
}

void reset_poc_after_mmco5(sequence_context& c, picture_structure& st) {
  picture_object& p = *st.picture;
  poc_state& ps = c.poc;
  if (!st.field) {
    picture_structure& top = p.structure[STRUCTURE_TOP];
    picture_structure& bottom = p.structure[STRUCTURE_BOTTOM];
    // The smaller count becomes the zero point: 20 and 21 turn into 0 and 1.
    const std::int64_t temp = top.poc < bottom.poc ? top.poc : bottom.poc;
    top.poc = clamp_to_i32(std::int64_t{top.poc} - temp);
    bottom.poc = clamp_to_i32(std::int64_t{bottom.poc} - temp);
    st.poc = 0;
    ps.top_field_order_cnt = top.poc;
    ps.bottom_field_order_cnt = bottom.poc;
    ps.prev_poc_lsb = top.poc;
  } else {
    st.poc = 0;
    picture_structure& other = p.structure[st.bottom ? STRUCTURE_TOP : STRUCTURE_BOTTOM];
    // A field already decoded keeps its own count.
    if (!structure_decoded(other)) other.poc = 0;
    if (st.bottom) {
      ps.bottom_field_order_cnt = 0;
    } else {
      ps.top_field_order_cnt = 0;
    }
    ps.prev_poc_lsb = 0;
  }
  ps.prev_poc_msb = 0;
  ps.prev_frame_num = 0;
  ps.prev_frame_num_offset = 0;
  ps.frame_num_offset = 0;
  ps.prev_ref_frame_num = 0;
  p.frame_num = 0;
}

}  // namespace vl
