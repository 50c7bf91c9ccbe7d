/*
 * Decodes a stream in software, one Annex B unit at a time, and keeps what a hardware run is
 * compared with. Each unit goes to a feeder, and after it a lambda reads the decoder's internal
 * state: a changed structure key opens a new record, and a grown slice count adds the unit to the
 * open one. A second lambda, handed to the feeder, reduces the current output picture to digests.
 * Both write into one result, and everything kept there is copied out before the stream is closed.
 */
#include "support/softgpu/reference_run.h"

#include <algorithm>
#include <cstring>

#include "api/video_stream.h"
#include "decoder/decoder_core.h"
#include "slice/dequant_tables.h"
#include "decoder/picture_dispatch.h"
#include "slice/picture_object.h"
#include "decoder/sequence_context.h"
#include "slice/slice_record.h"
#include "support/softgpu/unit_feeder.h"

namespace vl::test::softgpu {
std::uint64_t digest_bytes(const std::uint8_t* p, std::size_t n, std::uint64_t h) {
  // Eight bytes a step (the digests of whole pictures are taken often), the
  // rest byte by byte.
  std::size_t i = 0;
  // The shift brings high bits down again, since a multiplication carries changes only upwards.
  // The split into words and tail depends on n: 20 bytes make two word steps and four byte steps,
  // so a caller must cut its data the same way to get an equal digest.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

// Only the visible width of a row is hashed, so stride padding has no effect. Plane 2 goes before
// plane 1 because a YV12 descriptor holds Cr in plane 1 and Cb in plane 2, and the digest takes Cb
// first. Odd sizes round the chroma up: a width of 5 gives chroma rows of 3 bytes.
std::uint64_t own_layout_digest(const picture_descriptor& own) {
  std::uint64_t h = digest_start;
  const auto rows = [&h](const std::uint8_t* p, std::int32_t stride, int w, int n) {
    for (int y = 0; y < n; ++y) h = digest_bytes(p + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(w), h);
  };
  const int cw = (own.width + 1) / 2, ch = (own.height + 1) / 2;
  rows(own.plane[0], own.stride[0], own.width, own.height);
  rows(own.plane[2], own.stride[2], cw, ch);
  rows(own.plane[1], own.stride[1], cw, ch);
  return h;
}

// A four-byte start code needs no case of its own: its first zero ends up at the tail of the unit
// before and is trimmed there. With 00 00 01 67 42 00 00 00 01 68, the second start is found at
// offset 6, and the units are 67 42 and 68. Bytes before the first start code are skipped and
// empty units dropped, so callers may read the first byte of each unit.
std::vector<std::vector<std::uint8_t>> annexb_units(const std::vector<std::uint8_t>& s) {
  std::vector<std::vector<std::uint8_t>> out;
  std::size_t i = 0;
  const auto start_at = [&](std::size_t k) { return k + 2 < s.size() && s[k] == 0 && s[k + 1] == 0 && s[k + 2] == 1; };
  while (i < s.size() && !start_at(i)) ++i;
  while (i < s.size()) {
    const std::size_t b = i + 3;
    std::size_t e = b;
    while (e < s.size() && !start_at(e)) ++e;
    std::vector<std::uint8_t> u(s.begin() + static_cast<std::ptrdiff_t>(b), s.begin() + static_cast<std::ptrdiff_t>(e));
    while (!u.empty() && u.back() == 0) u.pop_back();
    if (!u.empty()) out.push_back(std::move(u));
    i = e;
  }
  return out;
}

// The planes lie back to back without padding, and the fourcc alone tells the decoder which chroma
// goes into plane 1. For 5x3 the frame has 15 luma bytes and two chroma planes of 3x2, 27 bytes in
// all.
std::vector<std::uint8_t> fetch_planar_frame(video_stream* s, std::uint32_t fourcc, std::int32_t width,
                                             std::int32_t height) {
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height + 2u * cw * ch, 0);
  picture_descriptor d{};
  d.width = width;
  d.height = height;
  d.fourcc = fourcc;
  d.plane[0] = frame.data();
  d.plane[1] = frame.data() + static_cast<std::size_t>(width) * height;
  d.plane[2] = d.plane[1] + static_cast<std::size_t>(cw) * ch;
  d.stride[0] = width;
  d.stride[1] = d.stride[2] = cw;
  if (s->control(s, 0, CTRL_GET_PICTURE, &d, sizeof d) != 0) return {};
  return frame;
}

reference_run run_reference(const std::vector<std::uint8_t>& stream, const reference_options& o) {
  reference_run run;
  video_stream* s = open_v264uz_Video_stream();
  if (s == nullptr) return run;
  s->control(s, 0, CTRL_RESET, nullptr, 0);
  s->control(s, static_cast<std::int32_t>(o.options_word), CTRL_SET_OPTIONS, nullptr, 0);
  s->control(s, 0, CTRL_SET_THREADING_MODE, nullptr, 0);
  s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
  decoder_state& core = stream_private_of(s)->core->state;

  // The zeroed descriptor asks for the decoder's own layout and cropped size, and that size then
  // shapes both host frames. Without a current picture, or when this first request fails, no
  // output is recorded.
  const auto take = [&] {
    picture_object* pic = stream_private_of(s)->current_picture;
    picture_descriptor own{};
    if (pic == nullptr || s->control(s, 0, CTRL_GET_PICTURE, &own, sizeof own) != 0) return;
    reference_output out{};
    out.picture_key = pic->decode_order;
    out.width = own.width;
    out.height = own.height;
    const seq_parameter_set& sps = pic->sps;
    // The crop offsets are turned into luma samples for 4:2:0: two per unit across, and two per
    // unit down, or four when the sequence may hold fields. A top offset of 3 is 6 rows with
    // frame_mbs_only_flag 1 and 12 rows with 0.
    out.crop_left = 2 * sps.frame_crop_left_offset;
    out.crop_top = 2 * (2 - sps.frame_mbs_only_flag) * sps.frame_crop_top_offset;
    out.planes = own.fourcc == FOURCC_YV12 && own.plane[0] ? own_layout_digest(own) : 0;
    const std::vector<std::uint8_t> yv12 = fetch_planar_frame(s, VL_FOURCC('Y', 'V', '1', '2'), own.width, own.height);
    const std::vector<std::uint8_t> i420 = fetch_planar_frame(s, VL_FOURCC('I', '4', '2', '0'), own.width, own.height);
    out.yv12 = digest_bytes(yv12.data(), yv12.size());
    out.i420 = digest_bytes(i420.data(), i420.size());
    // A failed fetch returns an empty vector, so one failure makes the sizes differ and two leave
    // a size of 0; either way the field reads 0.
    out.frame_bytes = yv12.size() == i420.size() ? yv12.size() : 0;
    run.outputs.push_back(out);
  };
  unit_feeder p(s, take);

  // The open structure: its picture key and kind, and the slices taken.
  std::int64_t last_key = -1;
  int last_slices = 0;
  const std::vector<std::uint8_t>* pending_slice = nullptr;
  // Right after a slice unit was decoded: a new structure, or one more slice of
  // the open one, takes the unit.
  const auto inspect = [&] {
    // The pointer is cleared before any test, so a slice unit is looked at once, and a later unit
    // that is no slice cannot add it again.
    const std::vector<std::uint8_t>* unit = pending_slice;
    pending_slice = nullptr;
    const picture_structure* st = core.pic.current_structure;
    if (unit == nullptr || st == nullptr || core.pic.current_picture == nullptr) return;
    const int n = structure_slices(*st);
    // The key joins the picture's decode order with the index of its structure, so the two fields
    // of one picture count as two structures. Decode order 7 and index 2 give 30.
    const std::int64_t key = std::int64_t{core.pic.current_picture->decode_order} * 4 + (st - core.pic.current_picture->structure);
    // An unchanged key with no more slices than last time means the decoder did not accept this
    // unit, so it must not be listed as sent to the accelerator.
    if (n == 0 || (key == last_key && n <= last_slices)) return;  // not taken
    if (key != last_key) {
      reference_structure r{};
      const picture_object& pic = *core.pic.current_picture;
      const slice_header& sh = core.pic.header;
      r.picture_key = pic.decode_order;
      r.field = sh.field_pic_flag ? (sh.bottom_field_flag ? 2 : 1) : 0;
      r.first_field = st->first_field != 0;
      r.top_poc = core.pic.current_context->poc.top_field_order_cnt;
      r.bottom_poc = core.pic.current_context->poc.bottom_field_order_cnt;
      r.frame_num = sh.frame_num;
      r.nal_ref_idc = static_cast<std::uint32_t>(sh.nal.nal_ref_idc);
      r.slice_type = sh.slice_type;
      r.bottom_field_flag = sh.bottom_field_flag;
      r.override_flag = sh.num_ref_idx_active_override_flag;
      r.l0_minus1 = sh.num_ref_idx_l0_active_minus1;
      r.l1_minus1 = sh.num_ref_idx_l1_active_minus1;
      r.slice_group_change_cycle = sh.slice_group_change_cycle;
      r.first_slice = sh;
      r.sps = *core.store.active_sps;
      r.pps = *core.store.active_pps;
      // The map is copied while the active set still owns it. The pointer in the copied set is
      // then cleared, so the record does not refer to decoder memory that can change or go away.
      if (r.pps.slice_group_id && r.pps.num_slice_groups_minus1 > 0 && r.pps.slice_group_map_type == 6)
        r.slice_group_id.assign(r.pps.slice_group_id,
                                r.pps.slice_group_id + static_cast<std::size_t>(r.pps.pic_size_in_map_units_minus1) + 1);
      r.pps.slice_group_id = nullptr;
      scaling_list_ptrs lists{};
      select_scaling_lists(*core.store.active_sps, *core.store.active_pps, lists);
      for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 16; ++k) r.scaling_4x4[i][k] = static_cast<std::uint8_t>(lists.list[i][k]);
      // Only two 8x8 lists are kept: j = 0 takes list 6 and j = 1 takes list 9.
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 64; ++k) r.scaling_8x8[j][k] = static_cast<std::uint8_t>(lists.list[6 + 3 * j][k]);
      reference_info_entry entries[reference_info_entries] = {};
      const int count = decoder_reference_info(core, entries);
      for (int e = 0; e < count; ++e) {
        reference_picture rp{};
        rp.key = static_cast<std::uint32_t>(entries[e].word[0]);
        rp.short_term = static_cast<std::uint32_t>(entries[e].word[2]);
        rp.long_term = static_cast<std::uint32_t>(entries[e].word[3]);
        rp.long_term_frame_idx = entries[e].word[4];
        const sequence_context& c = *core.pic.current_context;
        // The counts and frame_num are looked up in the picture buffer by decode order. Inferred
        // gap frames are passed over even if their number matches, and a key that is not found
        // leaves these members 0.
        for (int i = 0; i < c.dpb.count; ++i) {
          const picture_object& d = *c.dpb.item[i];
          if (d.decode_order != rp.key || (d.flags & PIC_FLAG_NON_EXISTING)) continue;
          rp.top_poc = d.structure[STRUCTURE_TOP].poc;
          rp.bottom_poc = d.structure[STRUCTURE_BOTTOM].poc;
          rp.frame_num = d.frame_num;
        }
        r.references.push_back(rp);
      }
      const sequence_context& c = *core.pic.current_context;
      // Counts the existing pictures passed so far, which gives a gap frame its place among them.
      // In a buffer of picture, gap frame, picture, the gap frame gets position 1.
      int before = 0;
      for (int i = 0; i < c.dpb.count; ++i) {
        const picture_object& d = *c.dpb.item[i];
        if (!(d.flags & PIC_FLAG_NON_EXISTING)) {
          ++before;
        } else if (d.flags & pic_flag_ref_bits) {
          r.gap_frames.push_back({d.frame_num, d.structure[STRUCTURE_TOP].poc, d.structure[STRUCTURE_BOTTOM].poc, before});
        }
      }
      run.structures.push_back(std::move(r));
      last_key = key;
    }
    last_slices = n;
    run.structures.back().slices.push_back(*unit);
  };

  const std::vector<std::vector<std::uint8_t>> units = annexb_units(stream);
  for (std::size_t u = 0; u < units.size() && !p.stuck(); ++u) {
    if (o.before_unit) {
      // The callback may reset the decoder, after which a key could repeat. Forgetting the last
      // key makes the next accepted slice open a new structure.
      o.before_unit(s, u);
      last_key = -1;
    }
    std::vector<std::uint8_t> unit(units[u].size() + 3);
    unit[2] = 1;
    std::copy(units[u].begin(), units[u].end(), unit.begin() + 3);
    p.push(unit.data(), unit.size());
    const int type = units[u][0] & 0x1F;
    // Types 1 and 5 are the non-IDR and IDR slices. The pointer stays valid because the unit list
    // is not changed during the loop.
    if (type == 1 || type == 5) pending_slice = &units[u];
    p.end_unit();
    inspect();
  }
  // The flush comes before the result is read, so a feeder that gets stuck here also leaves ok
  // false.
  p.flush();
  run.ok = !p.stuck();
  s->close(s);
  return run;
}

}  // namespace vl::test::softgpu
