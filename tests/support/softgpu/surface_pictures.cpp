/*
 * Keeps a decoded-picture store for each surface, looked up by the surface's address, and owns the
 * buffers behind it. prepare finds or makes the entry, gets buffers through allocate when the old
 * ones do not fit, and marks the entry valid last; find hands out valid entries only, and forget
 * clears just that mark. A caller beginning a new picture calls start_surface_picture on what
 * prepare returned, before decoding into it.
 */
#include "support/softgpu/surface_pictures.h"

#include <cstring>

#include "decoder/picture_store.h"
#include "macroblock/macroblock_record.h"
#include "macroblock/motion_cache.h"
#include "slice/slice_record.h"

namespace vl::test::softgpu {
namespace {

// Works by division, so the alignment need not be a power of two: align_up(88, 16) is 103 / 16 *
// 16 = 96.
std::uint64_t align_up(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

// Covers the values from which allocate derives sizes and plane layout; a new dependency there has
// to be compared here too, or prepare would keep buffers that do not fit.
bool same_frame_size(const seq_parameter_set& a, const seq_parameter_set& b) {
  return sps_pic_width_in_mbs(a) == sps_pic_width_in_mbs(b) && sps_frame_height_in_mbs(a) == sps_frame_height_in_mbs(b) &&
         a.chroma_format_idc == b.chroma_format_idc && a.bit_depth_luma_minus8 == b.bit_depth_luma_minus8 &&
         a.bit_depth_chroma_minus8 == b.bit_depth_chroma_minus8;
}

// The planes in the decoder's layout (Cb and Cr rows interleaved in one
// area), the macroblock records and both motion stores, each zeroed.
bool allocate(picture_object& p, const seq_parameter_set& sps, const block_allocator& mem) {
  const std::uint64_t w = static_cast<std::uint64_t>(sps_pic_width_in_mbs(sps));
  const std::uint64_t h = static_cast<std::uint64_t>(sps_frame_height_in_mbs(sps));
  const std::uint64_t luma_bytes = sps.bit_depth_luma_minus8 ? 2 : 1;
  const std::uint64_t chroma_bytes = sps.bit_depth_chroma_minus8 ? 2 : 1;
  const std::uint64_t chroma_w = sps.chroma_format_idc == 3 ? 16 * w : 8 * w;
  const std::uint64_t chroma_h = sps.chroma_format_idc >= 2 ? 16 * h : 8 * h;
  const std::uint64_t luma_pitch = 16 * w * luma_bytes;
  // For 4:2:0 at 8 bits and 11 x 9 macroblocks, chroma_w is 88 and a row takes 96 bytes; with 72
  // rows the two planes need 2 * 96 * 72 = 13824 bytes before the slack.
  const std::uint64_t chroma_row = align_up(chroma_w, 16) * chroma_bytes;
  const std::uint64_t luma_plane = align_up(luma_pitch * 16 * h, picture_block_alignment);
  const std::uint64_t chroma_area = align_up(2 * chroma_row * chroma_h + plane_slack_bytes, picture_block_alignment);
  const std::uint64_t records = w * h * sizeof(macroblock_record);
  auto* block = static_cast<std::uint8_t*>(mem.alloc(mem.owner, luma_plane + chroma_area + records, picture_block_alignment));
  if (block == nullptr) return false;
  std::memset(block, 0, luma_plane + chroma_area + records);
  // The block is recorded before the motion stores are allocated, so that after a failure further
  // down free_buffers can still release it.
  p.mem = mem;
  p.block = block;
  p.block_bytes = luma_plane + chroma_area + records;
  p.width_mbs = static_cast<std::int32_t>(w);
  p.height_mbs = static_cast<std::int32_t>(h);
  p.size_mbs = static_cast<std::int64_t>(w * h);
  p.plane[0] = block;
  p.pitch[0] = static_cast<std::int32_t>(luma_pitch);
  p.plane[1] = block + luma_plane;
  // In 4:4:4 Cr follows the whole Cb plane. Otherwise rows alternate: with a chroma_row of 96, Cb
  // rows start at 0 and 192, Cr rows at 96 and 288.
  if (sps.chroma_format_idc == 3) {
    p.plane[2] = p.plane[1] + chroma_row * chroma_h;
    p.pitch[1] = p.pitch[2] = static_cast<std::int32_t>(chroma_row);
  } else {
    p.plane[2] = p.plane[1] + chroma_row;
    p.pitch[1] = p.pitch[2] = static_cast<std::int32_t>(2 * chroma_row);
  }
  p.mb_records = reinterpret_cast<macroblock_record*>(block + luma_plane + chroma_area);
  for (int l = 0; l < 2; ++l) {
    p.motion[l] = static_cast<mb_motion_record*>(mem.alloc(mem.owner, w * h * sizeof(mb_motion_record), 16));
    if (p.motion[l] == nullptr) return false;
    std::memset(static_cast<void*>(p.motion[l]), 0, w * h * sizeof(mb_motion_record));
  }
  p.reconstruct_copy = 1;
  return true;
}

}  // namespace

surface_pictures::~surface_pictures() {
  for (auto& [surface, s] : stores_) free_buffers(*s.picture);
}

void surface_pictures::free_buffers(picture_object& p) {
  for (picture_structure& st : p.structure) {
    // Goes up to the capacity, not the count, because start_surface_picture resets the count while
    // the slice records stay allocated.
    for (int i = 0; i < st.slice_capacity; ++i) alloc_.mem().free(alloc_.mem().owner, st.slices[i]);
    alloc_.mem().free(alloc_.mem().owner, st.slices);
    st.slices = nullptr;
    st.slice_capacity = 0;
    st.slice_count = 0;
  }
  for (mb_motion_record*& m : p.motion) {
    alloc_.mem().free(alloc_.mem().owner, m);
    m = nullptr;
  }
  alloc_.mem().free(alloc_.mem().owner, p.block);
  p.block = nullptr;
  for (std::uint8_t*& plane : p.plane) plane = nullptr;
  p.mb_records = nullptr;
}

picture_object* surface_pictures::prepare(const SoftSurface* surface, const seq_parameter_set& sps) {
  auto it = stores_.find(surface);
  if (it == stores_.end()) {
    if (stores_.size() == surface_identities) {
      // Surfaces of an earlier decoder: the store prepared longest ago goes.
      auto oldest = stores_.begin();
      for (auto o = stores_.begin(); o != stores_.end(); ++o)
        if (o->second.prepared < oldest->second.prepared) oldest = o;
      free_buffers(*oldest->second.picture);
      stores_.erase(oldest);
    }
    // Takes the lowest number no store uses, so identities stay distinct: with 0, 1 and 3 taken
    // the new store gets 2. The eviction above guarantees a free one.
    bool taken[surface_identities] = {};
    for (const auto& [other, s] : stores_) taken[s.number] = true;
    int number = 0;
    while (number < surface_identities && taken[number]) ++number;
    store s;
    s.picture = std::make_unique<picture_object>();
    s.number = number;
    it = stores_.emplace(surface, std::move(s)).first;
  }
  store& s = it->second;
  s.prepared = ++prepared_;
  picture_object& p = *s.picture;
  // Must come before the copy below, which overwrites the parameters the present buffers were made
  // for.
  if (p.block && !same_frame_size(p.sps, sps)) free_buffers(p);
  std::memcpy(static_cast<void*>(&p.sps), &sps, sizeof sps);
  s.valid = false;
  if (p.block == nullptr && !allocate(p, sps, alloc_.mem())) {
    free_buffers(p);
    return nullptr;
  }
  // Store 5 gets index 20, and its structures the identities 20, 21 and 22.
  p.store_index = 4 * s.number;
  setup_structures(p);
  for (int k = 0; k < 3; ++k) p.structure[k].identity = 4 * s.number + k;
  s.valid = true;
  return &p;
}

picture_object* surface_pictures::find(const SoftSurface* surface) {
  auto it = stores_.find(surface);
  return it != stores_.end() && it->second.valid ? it->second.picture.get() : nullptr;
}

void surface_pictures::forget(const SoftSurface* surface) {
  auto it = stores_.find(surface);
  if (it != stores_.end()) it->second.valid = false;
}

void start_surface_picture(picture_object& p, bool field_picture, bool mbaff) {
  p.field_picture = field_picture ? 1 : 0;
  // The MBAFF flag is kept for frames alone; a field picture clears it whatever the caller passes.
  p.mbaff = !field_picture && mbaff ? 1 : 0;
  p.flags = 0;
  for (picture_structure& st : p.structure) {
    st.marking = marking_undecoded;
    st.slice_count = 0;
    st.first_field = 0;
    st.poc = 0;
  }
}

}  // namespace vl::test::softgpu
