// A test-only driver of the slice decoding path: parameter sets, slice headers,
// a frame picture per primary coded picture, the per-slice set-up and the
// slice macroblock loop, with no picture management beyond that. It decodes
// intra streams of frames (and crafted slices) through the internal API, and
// hands out each finished picture's cropped planes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "decoder/picture_dispatch.h"
#include "macroblock/slice_decode.h"
#include "slice/deblock_pass.h"
#include "slice/slice_setup.h"
#include "support/header_writer.h"
#include "support/parameter_set_slots.h"
#include "support/rbsp_writer.h"
#include "syntax/nal_unit_header.h"
#include "syntax/slice_header.h"

namespace vl::test {

// One decoded frame: planes at full depth (1 or 2 bytes a sample), records.
struct harness_picture {
  int width_mbs = 0, height_mbs = 0, chroma_format = 1, luma_bytes = 1, chroma_bytes = 1;
  int chroma_width = 0, chroma_height = 0;  // samples of a chroma plane
  std::int32_t pitch[3] = {};
  std::vector<std::uint8_t> plane[3];
  std::vector<macroblock_record, std::allocator<macroblock_record>> records;
  std::uint32_t flag_summary = 0;
  std::int32_t mbs_attempted = 0;  // over all slices
  seq_parameter_set sps{};

  // Skips the 64 guard bytes that new_picture puts before the samples. An empty plane, as both
  // chroma planes of a monochrome picture are, gives a null pointer, so no offset is added to the
  // data of an empty vector.
  std::uint8_t* plane_origin(int p) { return plane[p].empty() ? nullptr : plane[p].data() + 64; }
  const std::uint8_t* plane_origin(int p) const { return plane[p].empty() ? nullptr : plane[p].data() + 64; }
  // new_picture marks each record with mb_not_decoded; a record counts here once its slice_number
  // is zero or more.
  int decoded_mbs() const {
    int n = 0;
    for (const auto& r : records) n += r.slice_number >= 0;
    return n;
  }
  // Bytes of the cropped planes, Y, Cb, Cr, rows without padding.
  std::vector<std::uint8_t> cropped() const {
    const int sub_w = chroma_format == 1 || chroma_format == 2 ? 2 : 1;
    const int sub_h = chroma_format == 1 ? 2 : 1;
    // Crop offsets count in chroma-sized units, and vertically in twice that when
    // frame_mbs_only_flag is 0. For 4:2:0 with frame_mbs_only_flag 1 and 68 macroblock rows, a
    // bottom offset of 4 removes 2 * 4 = 8 luma rows: 1088 - 8 = 1080, and 540 rows in each chroma
    // plane.
    const int unit_x = chroma_format == 0 ? 1 : sub_w;
    const int unit_y = (chroma_format == 0 ? 1 : sub_h) * (2 - sps.frame_mbs_only_flag);
    const int left = unit_x * sps.frame_crop_left_offset, right = unit_x * sps.frame_crop_right_offset;
    const int top = unit_y * sps.frame_crop_top_offset, bottom = unit_y * sps.frame_crop_bottom_offset;
    std::vector<std::uint8_t> out;
    for (int p = 0; p < (chroma_format == 0 ? 1 : 3); ++p) {
      const int sw = p ? sub_w : 1, sh = p ? sub_h : 1;
      const int bytes = p ? chroma_bytes : luma_bytes;
      const int w = (16 * width_mbs - left - right) / sw, h = (16 * height_mbs - top - bottom) / sh;
      // The crop is in luma samples, so it is divided down for chroma; the crop units are
      // multiples of sub_w and sub_h, so nothing is lost. The pitch already counts bytes, so only
      // the horizontal step is scaled by the sample size.
      const std::uint8_t* origin = plane_origin(p) + (top / sh) * pitch[p] + (left / sw) * bytes;
      for (int y = 0; y < h; ++y) out.insert(out.end(), origin + y * pitch[p], origin + y * pitch[p] + w * bytes);
    }
    return out;
  }
};

class slice_harness {
 public:
  // The worker is created from alloc_ and has to be given back to it, which the destructor body
  // does while the members still exist.
  slice_harness() : worker_(slice_worker_create(alloc_.mem(), 0)) {}
  ~slice_harness() { slice_worker_destroy(worker_, alloc_.mem()); }
  // The harness holds the worker by raw pointer, so a copy would destroy it a second time.
  slice_harness(const slice_harness&) = delete;
  slice_harness& operator=(const slice_harness&) = delete;

  void set_cpu_features(std::uint32_t mask) { worker_->cpu_feature_mask = mask; }
  slice_worker& worker() { return *worker_; }
  parameter_set_slots& sets() { return *slots_; }

  // Called with each finished picture.
  std::function<void(const harness_picture&)> on_picture;
  // Called with each slice's set-up input just before the set-up runs.
  std::function<void(slice_setup_input&)> adjust_input;

  // Every slice is deblocked by the deferred pass over the finished picture
  // in place of the macroblock loop.
  bool deferred_deblocking = false;

  // Crafted units: the parameter sets from their fields; a slice (an IDR
  // picture's, or a reference picture's) from its RBSP. nal_ref_idc is 3.
  void push_sets(const sps_fields& sps, const pps_fields& pps) {
    push_unit(crafted_unit(7, write_sps(sps)));
    push_unit(crafted_unit(8, write_pps(pps)));
  }
  void push_slice(const std::vector<std::uint8_t>& rbsp, bool idr = true) { push_unit(crafted_unit(idr ? 5 : 1, rbsp)); }

  // One NAL unit without its start code, emulation prevention removed.
  void push_unit(const std::vector<std::uint8_t>& rbsp) {
    // The padded copy lives until this call returns, which covers the whole slice decode: br, and
    // the copy of it in the set-up input, read from this storage. The length given to the reader
    // leaves out the pad.
    const padded_unit u(rbsp);
    bit_reader br{};
    bitreader_init(br, u.data(), u.length);
    nal_unit_header nal{};
    if (!parse_nal_header(br, nal)) return;
    switch (nal.nal_unit_type) {
      // The results of both set parsers are dropped, so a caller of push_unit is not told when a
      // set fails to parse.
      case 7: static_cast<void>(parse_sps(br, slots_->sps, slots_->latest_sps)); break;
      case 8: static_cast<void>(parse_pps(br, slots_->pps, slots_->sps, slots_->alloc.mem(), slots_->latest_pps)); break;
      case 1:
      case 5: decode_slice(br, nal); break;
      default: break;
    }
  }

  // Needed after the last unit too, since a picture otherwise ends only when the next one starts.
  // Filtering comes before on_picture so that the callback sees the final samples, and the picture
  // is freed right after it, so the callback must copy what it wants to keep. Without a current
  // picture nothing happens.
  void finish() {
    if (current_ && deferred_deblocking) deblock_deferred(*current_);
    if (current_ && on_picture) on_picture(*current_);
    current_.reset();
  }

  harness_picture* current() { return current_.get(); }

 private:
  static std::vector<std::uint8_t> crafted_unit(int type, const std::vector<std::uint8_t>& rbsp) {
    std::vector<std::uint8_t> u(rbsp.size() + 1);
    // nal_ref_idc 3 sits above the five type bits: type 7 gives 0x67, type 5 gives 0x65. No
    // emulation prevention is added, because push_unit takes units with it already removed.
    u[0] = static_cast<std::uint8_t>(3 << 5 | type);
    std::copy(rbsp.begin(), rbsp.end(), u.begin() + 1);
    return u;
  }

  // The callback through which the slice header parser gets its parameter sets; owner is the
  // harness. Both ids are range-checked before they index the slots, and a negative set_id marks a
  // slot that holds no set. The outputs are written only on success and point into slots_.
  static bool activate(void* owner, const slice_header& first, const seq_parameter_set** sps,
                       const pic_parameter_set** pps) {
    auto* self = static_cast<slice_harness*>(owner);
    if (first.pic_parameter_set_id < 0 || first.pic_parameter_set_id >= pps_slot_count) return false;
    const pic_parameter_set& p = self->slots_->pps[first.pic_parameter_set_id];
    if (p.set_id < 0 || p.seq_parameter_set_id < 0 || p.seq_parameter_set_id >= sps_id_count) return false;
    const seq_parameter_set& s = self->slots_->sps[p.seq_parameter_set_id];
    if (s.set_id < 0) return false;
    *sps = &s;
    *pps = &p;
    return true;
  }

  void new_picture(const seq_parameter_set& sps) {
    // The previous picture must be finished first: its deferred filtering still reads slices_,
    // which is cleared below.
    finish();
    current_ = std::make_unique<harness_picture>();
    harness_picture& p = *current_;
    // A copy, so that an SPS arriving later in the same slot does not change this picture's
    // geometry or cropping.
    p.sps = sps;
    p.width_mbs = sps_pic_width_in_mbs(sps);
    p.height_mbs = sps_frame_height_in_mbs(sps);
    p.chroma_format = sps.chroma_format_idc;
    p.luma_bytes = sps.bit_depth_luma_minus8 ? 2 : 1;
    p.chroma_bytes = sps.bit_depth_chroma_minus8 ? 2 : 1;
    const int cw = p.chroma_format == 3 ? 16 : 8, ch = p.chroma_format == 1 ? 8 : 16;
    p.chroma_width = cw * p.width_mbs;
    p.chroma_height = ch * p.height_mbs;
    // Rounds the row up to a multiple of 64 bytes: 11 macroblocks at 8 bits are 176 bytes and give
    // a pitch of 192; their 88 byte 4:2:0 chroma rows give 128.
    p.pitch[0] = (16 * p.width_mbs * p.luma_bytes + 63) / 64 * 64;
    p.pitch[1] = p.pitch[2] = (p.chroma_width * p.chroma_bytes + 63) / 64 * 64;
    // 64 bytes before and after each plane so that stray writes show.
    p.plane[0].assign(static_cast<std::size_t>(p.pitch[0]) * 16 * p.height_mbs + 128, 0xAA);
    if (p.chroma_format != 0)
      for (int c = 1; c < 3; ++c) p.plane[c].assign(static_cast<std::size_t>(p.pitch[c]) * p.chroma_height + 128, 0xAA);
    p.records.assign(static_cast<std::size_t>(p.width_mbs) * p.height_mbs, macroblock_record{});
    for (auto& r : p.records) r.slice_number = mb_not_decoded;
    // Numbering restarts with an empty slices_, which keeps a slice's number equal to its index
    // there.
    slice_count_ = 0;
    slices_.clear();
  }

  // What the deferred pass reads of one slice of the current picture.
  struct recorded_slice {
    // Held by value, because the header parsed in decode_slice is a local; pps points into slots_.
    slice_header header;
    const pic_parameter_set* pps;
  };

  // Called by the deferred pass to turn the slice number of a macroblock record into that slice's
  // filter input. A number with no entry in slices_ returns false and leaves the input untouched.
  static bool lookup_slice(void* owner, int number, deblock_slice_input& in) {
    auto* self = static_cast<slice_harness*>(owner);
    if (number < 0 || static_cast<std::size_t>(number) >= self->slices_.size()) return false;
    const recorded_slice& r = self->slices_[static_cast<std::size_t>(number)];
    harness_picture& p = *self->current_;
    in.sps = &p.sps;
    in.pps = r.pps;
    in.header = &r.header;
    in.slice_number = number;
    in.deblock = 1;
    // The worker's own kernel sets, so the deferred pass filters with the choice already made for
    // this worker.
    in.luma_set = self->worker_->kernels.luma_deblock_set;
    in.chroma_set = self->worker_->kernels.chroma_deblock_set;
    for (int c = 0; c < 3; ++c) {
      in.picture.plane[c] = p.plane_origin(c);
      in.picture.pitch[c] = p.pitch[c];
    }
    in.picture.records = p.records.data();
    in.picture.width_mbs = p.width_mbs;
    in.picture.height_mbs = p.height_mbs;
    in.picture.size_mbs = p.width_mbs * p.height_mbs;
    // The sequence flag only permits macroblock-adaptive coding; it applies to frames, so a field
    // slice clears it.
    in.picture.mbaff_frame = p.sps.mb_adaptive_frame_field_flag && !r.header.field_pic_flag;
    in.picture.field_picture = r.header.field_pic_flag;
    return true;
  }

  void deblock_deferred(harness_picture& p) {
    deblock_slice_state st{};
    deblock_structure_deferred(st, p.records.data(), static_cast<int>(p.records.size()), &lookup_slice, this);
  }

  void decode_slice(bit_reader& br, const nal_unit_header& nal) {
    const slice_activation act{&activate, this};
    slice_header sh{};
    if (!parse_slice_header(br, nal, act, sh)) return;
    // No range check here: activate is where both ids are tested.
    const pic_parameter_set& pps = slots_->pps[sh.pic_parameter_set_id];
    const seq_parameter_set& sps = slots_->sps[pps.seq_parameter_set_id];
    // The comparison needs the header of the slice before this one, so previous_ is overwritten
    // only afterwards. With no current picture, as at the start or after finish(), the slice opens
    // one without a comparison.
    if (!current_ || slice_starts_new_picture(sh, previous_, sps)) new_picture(sps);
    previous_ = sh;
    harness_picture& p = *current_;
    slice_setup_input in{};
    in.record = &p;
    // Points at the member, not at the local sh, so the header the worker was given outlives this
    // call.
    in.header = &previous_;
    in.sps = &p.sps;
    in.pps = &pps;
    in.reader = br;
    // Counted up before decoding and matched by the push to slices_ below, so a slice that breaks
    // off early still keeps its number and its entry.
    in.slice_number = slice_count_++;
    in.threading_mode = 0;
    in.deblock = 1;
    in.deferred_deblock = deferred_deblocking ? 1 : 0;
    slices_.push_back({sh, &pps});
    slice_picture& sp = in.picture;
    for (int c = 0; c < 3; ++c) {
      sp.plane[c] = p.plane_origin(c);
      sp.pitch[c] = p.pitch[c];
    }
    sp.records = p.records.data();
    sp.width_mbs = p.width_mbs;
    sp.height_mbs = p.height_mbs;
    sp.size_mbs = sp.frame_size_mbs = p.width_mbs * p.height_mbs;
    sp.mbaff_frame = sps.mb_adaptive_frame_field_flag && !sh.field_pic_flag;
    sp.field_picture = sh.field_pic_flag;
    // Starts from zero for each slice and is added to the picture's total after the macroblock
    // loop; flag_summary instead points straight into the picture and is shared by its slices.
    std::int32_t attempted = 0;
    in.flag_summary = &p.flag_summary;
    in.mbs_attempted = &attempted;
    // Runs after the fields are filled, so a test can override what it likes. slices_ already has
    // the parsed header, so a header replaced here does not reach the deferred pass.
    if (adjust_input) adjust_input(in);
    setup_slice_context(*worker_, in);
    decode_slice_macroblocks(*worker_);
    p.mbs_attempted += attempted;
  }

  // Must stay declared before worker_: members are initialised in declaration order, and the
  // worker is allocated from it.
  test_allocator alloc_;
  slice_worker* worker_;
  std::unique_ptr<parameter_set_slots> slots_ = make_slots();
  std::unique_ptr<harness_picture> current_;
  slice_header previous_{};
  int slice_count_ = 0;
  // A deque keeps its elements in place when it grows at the end, so the header pointers that
  // lookup_slice hands out are not moved by a later push.
  std::deque<recorded_slice> slices_;
};

}  // namespace vl::test
