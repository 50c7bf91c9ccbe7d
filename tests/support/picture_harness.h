// A sequence context with its picture pool over a counting allocator, for
// table tests of marking, bumping, order counts and reference lists: pictures
// are "decoded" by setting the members the dispatch would set and finishing
// them as the dispatch does (marking, then the hand-over releases the
// current-picture reference).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "decoder/decoder_core.h"
#include "decoder/dpb.h"
#include "decoder/ref_marking.h"
#include "decoder/sequence_context.h"
#include "support/test_allocator.h"

namespace vl::test {

struct coded_picture {
  std::uint32_t frame_num = 0;
  std::int32_t poc = 0;  // frame: both fields; field: this field
  bool ref = true;
  bool idr = false;
  bool long_term = false;  // long_term_reference_flag
  int kind = STRUCTURE_FRAME;
  std::vector<mmco_operation> mmco;  // applied when not empty
  std::int32_t bottom_poc_delta = 0;  // frame: bottom count = poc + delta
};

class picture_harness {
 public:
  explicit picture_harness(int dpb_frames, int max_num_ref_frames = 4, int log2_max_frame_num = 4, int poc_type = 0)
      : s_(new decoder_state()) {
    s_->mem = alloc_.mem();
    seq_parameter_set& sps = s_->store.sps[0];
    std::memset(static_cast<void*>(&sps), 0, sizeof sps);
    sps.set_id = 0;
    sps.profile_idc = 100;
    sps.level_idc = 40;
    sps.chroma_format_idc = 1;
    sps.log2_max_frame_num_minus4 = log2_max_frame_num - 4;
    sps.log2_max_pic_order_cnt_lsb_minus4 = 4;
    sps.pic_order_cnt_type = poc_type;
    sps.max_num_ref_frames = max_num_ref_frames;
    sps.pic_width_in_mbs_minus1 = 10;
    sps.pic_height_in_map_units_minus1 = 8;
    sps.frame_mbs_only_flag = 0;
    sps.vui_parameters_present_flag = 1;
    sps.vui.bitstream_restriction_flag = 1;
    sps.vui.max_dec_frame_buffering = dpb_frames;
    s_->store.active_sps = &sps;
    c_ = sequence_context_create(*s_, 0);
    s_->pic.contexts[0] = c_;
    s_->pic.current_context = c_;
    EXPECT_EQ(setup_picture_pool(*s_, *c_), 1);
  }
  ~picture_harness() {
    sequence_contexts_release(*s_);
    EXPECT_EQ(alloc_.live(), 0u);
  }
  picture_harness(const picture_harness&) = delete;
  picture_harness& operator=(const picture_harness&) = delete;

  sequence_context& ctx() { return *c_; }
  test_allocator& allocator() { return alloc_; }
  decoder_state& state() { return *s_; }
  seq_parameter_set& sps() { return s_->store.sps[0]; }

  // Starts a picture in a free store as the dispatch does (the store keeps the
  // current-picture reference until `hand_over`).
  picture_object* start(bool field_picture, std::uint32_t frame_num) {
    picture_object* p = pool_take_free_store(c_->stores, c_->store_count);
    EXPECT_NE(p, nullptr);
    if (!p) return nullptr;
    p->field_picture = field_picture;
    p->mbaff = 0;
    p->flags = 0;
    p->long_term_frame_idx = 0;
    p->frame_num = frame_num;
    p->decode_order = decode_order_++;
    std::memcpy(static_cast<void*>(&p->sps), &sps(), sizeof(seq_parameter_set));
    p->width_mbs = sps_pic_width_in_mbs(sps());
    p->height_mbs = sps_frame_height_in_mbs(sps());
    setup_structures(p);
    for (picture_structure& st : p->structure) {
      st.marking = marking_undecoded;
      st.slice_count = 0;
      st.mmco_valid = 0;
      st.first_field = 0;
    }
    ++c_->started_counter;
    return p;
  }

  // Opens and finishes one structure of `p` (the dispatch's structure opening
  // and procedure F).
  picture_structure& decode(picture_object* p, const coded_picture& pic) {
    picture_structure& st = p->structure[pic.kind];
    if (pic.kind == STRUCTURE_FRAME) {
      st.poc = pic.poc + (pic.bottom_poc_delta < 0 ? pic.bottom_poc_delta : 0);
      p->structure[STRUCTURE_TOP].poc = pic.poc;
      p->structure[STRUCTURE_BOTTOM].poc = pic.poc + pic.bottom_poc_delta;
    } else {
      st.poc = pic.poc;
      picture_structure& other = p->structure[pic.kind == STRUCTURE_TOP ? STRUCTURE_BOTTOM : STRUCTURE_TOP];
      st.first_field = structure_decoded(other) ? 0 : 1;
      if (st.first_field) other.poc = st.poc;
    }
    st.marking = (pic.idr ? STRUCT_FLAG_IDR : 0) | (pic.ref ? STRUCT_FLAG_REFERENCE : 0) |
                 (pic.long_term ? STRUCT_FLAG_LONG_TERM : 0);
    if (!pic.mmco.empty()) {
      std::memset(st.mmco, 0, sizeof st.mmco);
      for (std::size_t i = 0; i < pic.mmco.size() && i < max_mmco_operations; ++i) st.mmco[i] = pic.mmco[i];
      st.mmco_valid = 1;
    }
    mark_reference_pictures(*c_, st);
    return st;
  }

  // The dispatch's hand-over and the status operation taking it: the
  // current-picture reference is given back.
  void hand_over(picture_object* p) { picture_release(p); }

  // A whole frame: start, decode, hand over.
  picture_object* frame(const coded_picture& pic) {
    picture_object* p = start(false, pic.frame_num);
    if (!p) return nullptr;
    decode(p, pic);
    hand_over(p);
    return p;
  }

  // A field pair: first field of parity `first_kind`, then the other.
  picture_object* pair(std::uint32_t frame_num, std::int32_t first_poc, std::int32_t second_poc, bool ref = true,
                       int first_kind = STRUCTURE_TOP) {
    picture_object* p = start(true, frame_num);
    if (!p) return nullptr;
    coded_picture a;
    a.frame_num = frame_num;
    a.poc = first_poc;
    a.ref = ref;
    a.kind = first_kind;
    decode(p, a);
    coded_picture b = a;
    b.poc = second_poc;
    b.kind = first_kind == STRUCTURE_TOP ? STRUCTURE_BOTTOM : STRUCTURE_TOP;
    decode(p, b);
    hand_over(p);
    return p;
  }

  // Output order counts (or decode order numbers) of the display queue,
  // emptied (its references given back).
  std::vector<std::int32_t> take_outputs(bool decode_order = false) {
    std::vector<std::int32_t> out;
    while (!c_->display_queue.empty()) {
      picture_object* p = c_->display_queue.item[0];
      out.push_back(decode_order ? static_cast<std::int32_t>(p->decode_order) : p->output_poc);
      c_->display_queue.remove_at(0);
      picture_release(p);
    }
    return out;
  }

  // End of stream with flag 1: every picture is output and unmarked.
  std::vector<std::int32_t> finish(bool decode_order = false) {
    dpb_bump_outputs(*c_, true);
    return take_outputs(decode_order);
  }

  // Frame numbers of the short-term and long-term lists.
  std::vector<std::uint32_t> short_term_frames() const {
    std::vector<std::uint32_t> v;
    for (int i = 0; i < c_->short_term.count; ++i) v.push_back(c_->short_term.item[i]->frame_num);
    return v;
  }
  std::vector<std::int32_t> long_term_indices() const {
    std::vector<std::int32_t> v;
    for (int i = 0; i < c_->long_term.count; ++i) v.push_back(c_->long_term.item[i]->long_term_frame_idx);
    return v;
  }

  int stores_in_use() const {
    int n = 0;
    for (int i = 0; i < c_->store_count; ++i) n += c_->stores[i].use_count != 0;
    for (const picture_object& g : c_->gap_pool) n += g.use_count != 0;
    return n;
  }

 private:
  static void setup_structures(picture_object* p) {
    for (int k = 0; k < 3; ++k) {
      picture_structure& st = p->structure[k];
      st.picture = p;
      st.field = k != STRUCTURE_FRAME;
      st.bottom = k == STRUCTURE_BOTTOM;
      st.width_mbs = p->width_mbs;
      st.height_mbs = k == STRUCTURE_FRAME ? p->height_mbs : p->height_mbs / 2;
      st.size_mbs = st.width_mbs * st.height_mbs;
    }
  }

  test_allocator alloc_;
  std::unique_ptr<decoder_state> s_;
  sequence_context* c_ = nullptr;
  std::uint32_t decode_order_ = 0;
};

// A reference frame: frame_num, the order count of both fields, and the
// memory management operations its marking applies.
inline coded_picture ref_frame(std::uint32_t frame_num, std::int32_t poc, std::vector<mmco_operation> ops = {}) {
  coded_picture s;
  s.frame_num = frame_num;
  s.poc = poc;
  s.mmco = std::move(ops);
  return s;
}

// A reference field of parity `kind` (STRUCTURE_TOP or STRUCTURE_BOTTOM).
inline coded_picture ref_field(int kind, std::uint32_t frame_num, std::int32_t poc,
                               std::vector<mmco_operation> ops = {}) {
  coded_picture s = ref_frame(frame_num, poc, std::move(ops));
  s.kind = kind;
  return s;
}

inline mmco_operation mmco(std::int32_t op, std::int32_t diff_minus1 = 0, std::int32_t value = 0) {
  return mmco_operation{op, diff_minus1, value};
}

}  // namespace vl::test
