/*
 * Sizes, allocates and frees the memory behind a picture store. One zeroed block holds the planes,
 * macroblock records, first slice records, host data, row events, locks and export areas; motion
 * records, slice group maps and further slice records are allocated beside it when first needed.
 * realloc_picture_buffers keeps a block whose geometry and settings still match, and otherwise
 * frees everything through free_picture_handles and lays out a new one. setup_structures derives
 * the frame and field views from the picture's pointers, so it has to follow every change of them.
 */
#include "decoder/picture_store.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "decoder/decoder_core.h"
#include "decoder/picture_slots.h"
#include "decoder/worker_threads.h"
#include "macroblock/macroblock_record.h"
#include "macroblock/export/mbinfo_layout.h"
#include "macroblock/motion_cache.h"
#include "slice/slice_record.h"
#include "syntax/header_tables.h"

namespace vl {
namespace {

inline constexpr std::size_t slice_record_alignment = 16;

// Works for any non-zero step, not just powers of two: 360 to a step of 16 gives 368, and 368
// stays 368.
std::uint64_t align_up(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

// Masked the same way when stored in a picture and when compared later, so switches outside the
// mask never force a reallocation.
std::uint32_t export_switches(const decoder_state& s) { return s.settings.export_options[2] & export_switch_mask; }

// The largest frame any level admits (Table A-1 MaxFS), in macroblocks.
constexpr std::int64_t largest_level_frame_mbs() {
  std::int64_t most = 0;
  for (const level_limit& l : level_limits) most = l.max_fs > most ? l.max_fs : most;
  return most;
}

// Arrays sized by the first constant are indexed by the area numbers of the second.
static_assert(export_area_count == mbinfo_area_count);

static_assert(slice_group_map_capacity == reconstruct_max_mbs * reconstruct_max_mbs,
              "a type-6 map covers every picture the reconstruction gate admits");

// Macroblock records number their slice in 16 bits.
inline constexpr std::int64_t largest_mb_slice_index =
    std::numeric_limits<decltype(macroblock_record::slice_number)>::max();

// Offsets count from the start of the block. A part that is left out has size zero and shares its
// offset with the next part, so presence shows in the size or in the planes choice, never in the
// offset.
struct block_layout {
  std::int32_t luma_bytes, chroma_bytes;  // per sample
  std::uint64_t luma_pitch, chroma_row;   // bytes
  std::uint64_t luma_plane, chroma_area;  // bytes
  std::uint64_t luma_off, chroma_off, records_off, slices_off, host_off, events_off, locks_off;
  std::uint64_t export_off[export_area_count], export_size[export_area_count];
  std::uint64_t total;
  std::int32_t rows;  // row events are 2 x rows, locks rows
};

// Sizes and offsets of the picture block for the active SPS; all 64-bit.
block_layout layout_for(const decoder_state& s, const seq_parameter_set& sps, bool planes) {
  block_layout L{};
  const std::uint64_t w = static_cast<std::uint64_t>(sps_pic_width_in_mbs(sps));
  const std::uint64_t h = static_cast<std::uint64_t>(sps_frame_height_in_mbs(sps));
  const std::uint64_t n = w * h;
  // Samples stay at full depth also with the 8-bit output option: references
  // are read at their depth, and pictures are reduced when handed out.
  L.luma_bytes = sps.bit_depth_luma_minus8 == 0 ? 1 : 2;
  L.chroma_bytes = sps.bit_depth_chroma_minus8 == 0 ? 1 : 2;
  // Monochrome falls through to the 4:2:0 size here and below, so it gets chroma planes too, which
  // realloc_picture_buffers fills with mid grey.
  const std::uint64_t chroma_w = sps.chroma_format_idc == CHROMA_444 ? w * 16 : w * 8;
  const std::uint64_t chroma_h = sps.chroma_format_idc >= CHROMA_422 ? h * 16 : h * 8;
  // For 120 x 68 macroblocks in 8-bit 4:2:0 the luma pitch is 1920 and the luma plane 1920 x 1088
  // = 2088960 bytes; a chroma row is 960 and both chroma planes take 2 x 960 x 544 = 1044480.
  L.luma_pitch = w * 16 * static_cast<std::uint64_t>(L.luma_bytes);
  // The rounding matters for odd widths: 45 macroblocks give 360 chroma samples, stored in rows of
  // 368.
  L.chroma_row = align_up(chroma_w, 16) * static_cast<std::uint64_t>(L.chroma_bytes);
  if (planes) {
    L.luma_plane = L.luma_pitch * h * 16;
    L.chroma_area = 2 * L.chroma_row * chroma_h;
  }
  std::uint64_t at = 0;
  L.luma_off = at;
  at = align_up(at + L.luma_plane, picture_block_alignment);
  L.chroma_off = at;
  // The slack sits directly behind the chroma samples, so an access running past them by up to
  // that much stays inside the block.
  at = align_up(at + L.chroma_area + (planes ? plane_slack_bytes : 0), picture_block_alignment);
  L.records_off = at;
  at = align_up(at + (planes ? n * sizeof(macroblock_record) : 0), picture_block_alignment);
  L.slices_off = at;
  // One run of records for each of the three structures, present even without planes because
  // slices are recorded either way.
  at = align_up(at + 3 * slice_records_in_block * sizeof(slice_record), picture_block_alignment);
  L.host_off = at;
  at = align_up(at + picture_host_data_bytes, picture_block_alignment);
  L.rows = planes ? static_cast<std::int32_t>(h) : 0;
  L.events_off = at;
  // Two events per row: one for the frame's row and one for a row of either field, since the
  // fields together have no more rows than the frame.
  at = align_up(at + 2 * static_cast<std::uint64_t>(L.rows) * sizeof(os_handle), picture_block_alignment);
  L.locks_off = at;
  at = align_up(at + static_cast<std::uint64_t>(L.rows) * sizeof(critical_section), picture_block_alignment);
  const std::uint32_t ex = planes ? export_switches(s) : 0;
  const int value_bytes = mbinfo_value_bytes(sps.bit_depth_luma_minus8, sps.bit_depth_chroma_minus8);
  for (int i = 0; i < export_area_count; ++i) {
    // An area needs the general run switch as well as its own.
    const bool on = (ex & export_run) && (ex & mbinfo_area_switch(i));
    L.export_size[i] =
        on ? static_cast<std::uint64_t>(mbinfo_area_mb_bytes(i, sps.chroma_format_idc, value_bytes)) * n : 0;
    L.export_off[i] = at;
    at = align_up(at + L.export_size[i], picture_block_alignment);
  }
  L.total = at;
  return L;
}

// Compares the frame height and not the coding of fields, so a change of frame_mbs_only_flag alone
// keeps the buffers.
bool same_geometry(const seq_parameter_set& a, const seq_parameter_set& b) {
  return sps_frame_height_in_mbs(a) == sps_frame_height_in_mbs(b) &&
         a.pic_width_in_mbs_minus1 == b.pic_width_in_mbs_minus1 && a.chroma_format_idc == b.chroma_format_idc &&
         a.bit_depth_luma_minus8 == b.bit_depth_luma_minus8 && a.bit_depth_chroma_minus8 == b.bit_depth_chroma_minus8;
}

void fill_chroma_mid(std::uint8_t* area, std::uint64_t bytes, int sample_bytes, int depth_minus8) {
  if (sample_bytes == 1) {
    std::memset(area, 128, bytes);
    return;
  }
  // The middle of the sample range: at 10 bits, 128 << 2 = 512.
  const std::uint16_t mid = static_cast<std::uint16_t>(128u << depth_minus8);
  for (std::uint64_t i = 0; i + 1 < bytes; i += 2) std::memcpy(area + i, &mid, 2);
}

// Drops from one buffer's reader list every reader that belongs to a slice
// record of `p` (in its block or allocated beside it).
void drop_picture_readers(nal_buffer& b, const picture_object& p, std::uint64_t block_bytes) {
  const auto* lo = static_cast<const std::uint8_t*>(p.block);
  const auto owned = [&](const reader_anchor* r) {
    const auto* a = reinterpret_cast<const std::uint8_t*>(r);
    // The address range covers both anchors of a record inside the block; the lists below are
    // needed for records allocated beside it.
    if (lo && a >= lo && a < lo + block_bytes) return true;
    for (const picture_structure& st : p.structure) {
      for (int i = 0; i < st.slice_capacity; ++i) {
        const slice_record* rec = st.slices[i];
        // Stops at the first null pointer, which relies on records being made in index order.
        if (rec == nullptr) break;
        if (r == &rec->reader.at || r == &rec->escaped.at) return true;
      }
    }
    return false;
  };
  nalbuf_drop_readers_if(b, owned);
}

bool record_in_block(const picture_structure& st, const slice_record* r) {
  // Tells which records go with the block and which have to be freed one by one.
  return st.block_slices && r >= st.block_slices && r < st.block_slices + slice_records_in_block;
}

// Grows the structure's record pointers to hold position `index`: whole chunks,
// at most `limit` pointers, new ones null.
bool grow_slice_pointers(picture_object& p, picture_structure& st, int index, std::int32_t limit) {
  // An index equal to slice_pointer_chunk needs two chunks. The cut to the limit still leaves room
  // for the index, because the caller has checked that it lies below the limit.
  const std::int64_t chunks = std::int64_t{index} / slice_pointer_chunk + 1;
  const std::int64_t capacity = std::min<std::int64_t>(chunks * slice_pointer_chunk, limit);
  auto** list = static_cast<slice_record**>(
      p.mem.alloc(p.mem.owner, static_cast<std::size_t>(capacity) * sizeof(slice_record*), alignof(slice_record*)));
  if (list == nullptr) return false;
  const std::int64_t kept = st.slices ? st.slice_capacity : 0;
  if (kept) std::memcpy(list, st.slices, static_cast<std::size_t>(kept) * sizeof(slice_record*));
  std::fill(list + kept, list + capacity, nullptr);
  // The old list is freed only after its pointers are copied; if the allocation fails, it stays in
  // use unchanged.
  p.mem.free(p.mem.owner, st.slices);
  st.slices = list;
  st.slice_capacity = static_cast<std::int32_t>(capacity);
  return true;
}

}  // namespace

// The gate in picture_start.cpp repeats these limits. If they drift apart, a picture could pass
// that gate while its store has no planes.
bool sequence_has_planes(const seq_parameter_set& sps) {
  const std::int32_t w = sps_pic_width_in_mbs(sps), h = sps_frame_height_in_mbs(sps);
  return w >= 1 && w <= reconstruct_max_mbs && h >= 1 && h <= reconstruct_max_mbs &&
         sps.bit_depth_luma_minus8 <= reconstruct_max_bit_depth - 8 &&
         sps.bit_depth_chroma_minus8 <= reconstruct_max_bit_depth - 8 && sps.chroma_format_idc >= CHROMA_400 &&
         sps.chroma_format_idc <= CHROMA_444 && !sps.separate_colour_plane_flag;
}

// Computes the views from the picture's fields alone and allocates nothing, so it can be repeated
// at will.
void setup_structures(picture_object& p) {
  const std::int32_t w = p.width_mbs, h = p.height_mbs;
  // A picture one row high still gives its fields a height of 1, although top_mbs is then 0.
  const std::int32_t field_h = h / 2 > 0 ? h / 2 : 1;
  const std::int64_t top_mbs = std::int64_t{w} * (h / 2);
  const std::int32_t cf = p.sps.chroma_format_idc;
  const int value_bytes = mbinfo_value_bytes(p.sps.bit_depth_luma_minus8, p.sps.bit_depth_chroma_minus8);
  const std::int32_t luma_w = w * 16, luma_h = h * 16;
  const std::int32_t chroma_w = cf == CHROMA_444 ? luma_w : luma_w / 2;
  const std::int32_t chroma_h = cf >= CHROMA_422 ? luma_h : luma_h / 2;
  for (int k = 0; k < 3; ++k) {
    picture_structure& st = p.structure[k];
    const bool field = k != STRUCTURE_FRAME;
    const bool bottom = k == STRUCTURE_BOTTOM;
    st.picture = &p;
    st.field = field;
    st.bottom = bottom;
    st.width_mbs = w;
    st.height_mbs = field ? field_h : h;
    st.size_mbs = static_cast<std::int32_t>(std::int64_t{st.width_mbs} * st.height_mbs);
    st.luma_width = luma_w;
    st.luma_height = field ? luma_h / 2 : luma_h;
    st.chroma_width = chroma_w;
    st.chroma_height = field ? chroma_h / 2 : chroma_h;
    st.luma_sample_bytes = p.sps.bit_depth_luma_minus8 == 0 ? 1 : 2;
    st.chroma_sample_bytes = p.sps.bit_depth_chroma_minus8 == 0 ? 1 : 2;
    for (int c = 0; c < 3; ++c) {
      // Fields share the frame's samples line by line: with a pitch of 1920 the bottom field
      // starts 1920 bytes in, and both fields step by 3840.
      st.pitch[c] = field ? 2 * p.pitch[c] : p.pitch[c];
      st.plane[c] = p.plane[c] ? p.plane[c] + (bottom ? p.pitch[c] : 0) : nullptr;
    }
    // Unlike samples, the fields' records lie one after the other: at 120 x 68 the bottom field
    // starts at record 120 x 34 = 4080. Motion records and export areas are split the same way.
    st.mb_records = p.mb_records ? p.mb_records + (bottom ? top_mbs : 0) : nullptr;
    for (int l = 0; l < 2; ++l) st.motion[l] = p.motion[l] ? p.motion[l] + (bottom ? top_mbs : 0) : nullptr;
    for (int i = 0; i < export_area_count; ++i) {
      const std::int64_t per_mb = mbinfo_area_mb_bytes(i, cf, value_bytes);
      st.export_area[i] = p.export_area[i] ? p.export_area[i] + (bottom ? top_mbs * per_mb : 0) : nullptr;
    }
    if (p.row_count > 0) {
      // With 68 rows the frame uses events 0 to 67, the top field 68 to 101 and the bottom field
      // 102 to 135.
      const std::int32_t event_base = k == STRUCTURE_FRAME ? 0 : k == STRUCTURE_TOP ? h : h + h / 2;
      st.row_done_events = p.row_events + event_base;
      // Locks are not doubled: the top field uses the first half of the frame's locks and the
      // bottom field the second.
      st.row_locks = p.row_locks + (bottom ? h / 2 : 0);
    } else {
      st.row_done_events = nullptr;
      st.row_locks = nullptr;
    }
  }
}

void free_picture_handles(decoder_state& s, picture_object& p) {
  if (p.block) {
    // Readers point into the slice records, so they leave the input buffers before those records
    // are freed. Every buffer of both sets is searched, as a slice may have been read from any of
    // them.
    for (int i = 0; i < input_buffers_per_set; ++i) {
      drop_picture_readers(s.nal.buffers[i], p, p.block_bytes);
      drop_picture_readers(s.nal.escaped[i], p, p.block_bytes);
    }
  }
  // Events and locks live inside the block and must be closed before it is freed.
  for (int i = 0; i < 2 * p.row_count; ++i) semaphore_close(&p.row_events[i]);
  for (int i = 0; i < p.row_count; ++i) mutex_destroy(&p.row_locks[i]);
  p.row_count = 0;
  p.row_events = nullptr;
  p.row_locks = nullptr;
  picture_free_descriptors(p);
  for (picture_structure& st : p.structure) {
    p.mem.free(p.mem.owner, st.slice_group_map);
    st.slice_group_map = nullptr;
    // This pointer led into the map just freed.
    st.pps.slice_group_id = nullptr;
    for (int i = 0; i < st.slice_capacity; ++i) {
      // Needs block_slices still set, as it marks the records that go with the block; freeing one
      // of those separately would hand the allocator an address it never gave out.
      if (!record_in_block(st, st.slices[i])) p.mem.free(p.mem.owner, st.slices[i]);
    }
    p.mem.free(p.mem.owner, st.slices);
    st.slices = nullptr;
    st.slice_capacity = 0;
    st.block_slices = nullptr;
    st.slice_count = 0;
  }
  p.mem.free(p.mem.owner, p.block);
  p.block = nullptr;
  p.block_bytes = 0;
  for (int l = 0; l < 2; ++l) {
    p.mem.free(p.mem.owner, p.motion[l]);
    p.motion[l] = nullptr;
  }
  for (std::uint8_t*& plane : p.plane) plane = nullptr;
  for (std::uint8_t*& area : p.export_area) area = nullptr;
  p.mb_records = nullptr;
  p.host_data = picture_host_data{};
  sei_list_release(p.sei, p.mem);
  p.reconstruct_copy = 0;
  // Brings the structures in line with the cleared pointers, so that none of their views still
  // leads into freed memory.
  setup_structures(p);
}

bool realloc_picture_buffers(picture_object& p, decoder_state& s) {
  const seq_parameter_set& sps = *s.store.active_sps;
  if (s.nal.current) {
    // Readers of the store's earlier pictures still listed in the buffers the
    // new picture is read from leave them: the new slices register its records
    // without looking for them.
    drop_picture_readers(*s.nal.current, p, p.block_bytes);
    if (s.settings.input_options & input_option_keep_escaped)
      drop_picture_readers(*s.nal.current_escaped, p, p.block_bytes);
  }
  // Without planes the store still gets a block for slice records and host data, which parsing and
  // picture management need.
  const bool planes = s.settings.reconstruct != 0 && sequence_has_planes(sps);
  // Each of these settings was copied into the picture when the block was made; one difference is
  // enough to rebuild it.
  if (p.block &&
      (!same_geometry(p.sps, sps) || p.luma_8bit_output != s.settings.buffer_layout_option ||
       p.chroma_8bit_output != s.settings.buffer_layout_option || (p.reconstruct_copy != 0) != planes ||
       p.export_copy != (planes ? export_switches(s) : 0))) {
    free_picture_handles(s, p);
  }
  // A block that is kept is not cleared: samples and records of the earlier picture remain until
  // overwritten or reset.
  if (p.block) return true;

  const block_layout L = layout_for(s, sps, planes);
  // The layout is computed in 64 bits; this refuses a size that would not fit size_t, which on a
  // 32-bit build means about 2 GiB or more.
  if (L.total > SIZE_MAX / 2) return false;
  auto* block = static_cast<std::uint8_t*>(s.mem.alloc(s.mem.owner, L.total, picture_block_alignment));
  if (block == nullptr) return false;
  std::memset(block, 0, L.total);
  // Replaced only now, after the old buffers went back to the allocator they came from.
  p.mem = s.mem;
  p.block = block;
  p.block_bytes = L.total;
  p.width_mbs = sps_pic_width_in_mbs(sps);
  p.height_mbs = sps_frame_height_in_mbs(sps);
  p.size_mbs = std::int64_t{p.width_mbs} * p.height_mbs;
  p.luma_8bit_output = s.settings.buffer_layout_option;
  p.chroma_8bit_output = s.settings.buffer_layout_option;
  p.reconstruct_copy = planes ? s.settings.reconstruct : 0;
  p.export_copy = planes ? export_switches(s) : 0;
  // The store's SPS copy is the one its buffers were made for until the
  // dispatch copies the active set in.
  std::memcpy(static_cast<void*>(&p.sps), &sps, sizeof sps);
  if (planes) {
    p.plane[0] = block + L.luma_off;
    p.pitch[0] = static_cast<std::int32_t>(L.luma_pitch);
    p.plane[1] = block + L.chroma_off;
    if (sps.chroma_format_idc == CHROMA_444) {
      // In 4:4:4 the whole Cr plane follows the whole Cb plane.
      p.plane[2] = p.plane[1] + L.chroma_area / 2;
      p.pitch[1] = p.pitch[2] = static_cast<std::int32_t>(L.chroma_row);
    } else {
      // In the other formats the rows alternate, Cb then Cr: with rows of 960 bytes Cr starts 960
      // after Cb, and both use a pitch of 1920.
      p.plane[2] = p.plane[1] + L.chroma_row;
      p.pitch[1] = p.pitch[2] = static_cast<std::int32_t>(2 * L.chroma_row);
    }
    if (sps.chroma_format_idc == CHROMA_400)
      fill_chroma_mid(p.plane[1], L.chroma_area, L.chroma_bytes, sps.bit_depth_chroma_minus8);
    p.mb_records = reinterpret_cast<macroblock_record*>(block + L.records_off);
  } else {
    for (int c = 0; c < 3; ++c) {
      p.plane[c] = nullptr;
      p.pitch[c] = 0;
    }
    p.mb_records = nullptr;
  }
  for (int i = 0; i < export_area_count; ++i) p.export_area[i] = L.export_size[i] ? block + L.export_off[i] : nullptr;
  p.host_data = picture_host_data{block + L.host_off, 0};
  p.row_events = reinterpret_cast<os_handle*>(block + L.events_off);
  p.row_locks = reinterpret_cast<critical_section*>(block + L.locks_off);
  for (std::int32_t i = 0; i < 2 * L.rows; ++i) {
    if (event_create(&p.row_events[i], 1, 0) != 0) {
      // Closes just the events made so far. row_count is 0, so a later free_picture_handles won't
      // close them a second time.
      for (std::int32_t j = 0; j < i; ++j) semaphore_close(&p.row_events[j]);
      p.row_count = 0;
      p.mem.free(p.mem.owner, block);
      p.block = nullptr;
      return false;
    }
  }
  for (std::int32_t i = 0; i < L.rows; ++i) mutex_init(&p.row_locks[i]);
  // Set once every event and lock exists, because setup_structures and free_picture_handles go by
  // it.
  p.row_count = L.rows;
  // Freed buffers left the structures without record pointers.
  auto* records = reinterpret_cast<slice_record*>(block + L.slices_off);
  for (int k = 0; k < 3; ++k) p.structure[k].block_slices = &records[k * slice_records_in_block];
  setup_structures(p);
  return true;
}

bool alloc_picture_extra(decoder_state& s, picture_structure& st) {
  const pic_parameter_set& pps = *s.store.active_pps;
  const bool map_type6 =
      pps.num_slice_groups_minus1 > 0 && pps.slice_group_map_type == SLICE_GROUP_EXPLICIT && pps.slice_group_id;
  picture_object& p = *st.picture;
  // Allocated at full capacity on first use and kept with the store, so a later type-6 map of
  // another size needs no new memory.
  if (map_type6 && st.slice_group_map == nullptr) {
    st.slice_group_map =
        static_cast<std::uint8_t*>(p.mem.alloc(p.mem.owner, slice_group_map_capacity, slice_group_map_alignment));
    if (st.slice_group_map == nullptr) return false;
  }
  std::memcpy(static_cast<void*>(&st.pps), &pps, sizeof pps);
  // The byte copy also brought over the active set's map pointer; the structure must refer to its
  // own copy or to none.
  st.pps.slice_group_id = nullptr;
  if (map_type6) {
    // The parser keeps pic_size_in_map_units_minus1 below the map's capacity.
    const std::size_t units = static_cast<std::size_t>(pps.pic_size_in_map_units_minus1) + 1;
    std::memcpy(st.slice_group_map, pps.slice_group_id,
                units <= slice_group_map_capacity ? units : slice_group_map_capacity);
    st.pps.slice_group_id = st.slice_group_map;
  }
  return true;
}

bool alloc_picture_side_buffers(decoder_state& s, picture_structure& st, const slice_record& r) {
  picture_object& p = *st.picture;
  const std::int32_t type = r.header.slice_type;
  // Motion records serve reconstruction only, so a picture that is merely parsed and managed goes
  // without.
  if (!s.settings.reconstruct || p.reconstruct_copy == 0 || (p.flags & PIC_FLAG_NOT_RECONSTRUCTED)) return true;
  if (type != SLICE_P && type != SLICE_SP && type != SLICE_B) return true;
  const int lists = type == SLICE_B ? 2 : 1;
  for (int l = 0; l < lists; ++l) {
    // Kept from an earlier slice or an earlier picture in the same store.
    if (p.motion[l]) continue;
    // setup_structures below rewrites views that workers may be reading, so the picture's running
    // work has to finish first.
    workers_wait_for_picture(s, p);
    // One record per macroblock of the frame, shared by frame and fields: 120 x 68 gives 8160.
    const std::uint64_t bytes = static_cast<std::uint64_t>(p.size_mbs) * sizeof(mb_motion_record);
    p.motion[l] = static_cast<mb_motion_record*>(p.mem.alloc(p.mem.owner, bytes, 16));
    if (p.motion[l] == nullptr) return false;
    std::memset(static_cast<void*>(p.motion[l]), 0, bytes);
    setup_structures(p);
  }
  return true;
}

// A slice holds at least one macroblock, so the structure's size bounds the count: a field of 120
// x 34 allows 4080. With macroblock records the slice number must also fit its field, and as
// numbering starts at 0 that allows one slice more than the largest number.
std::int32_t structure_slice_limit(const picture_structure& st) {
  std::int64_t most = std::int64_t{st.width_mbs} * st.height_mbs;
  most = std::clamp<std::int64_t>(most, 0, largest_level_frame_mbs());
  if (st.mb_records) most = std::min(most, largest_mb_slice_index + 1);
  return static_cast<std::int32_t>(most);
}

// Answers null for an index outside the limit or when memory runs out. Records stay in the list
// after a picture ends, so the next picture in this store reuses them.
slice_record* structure_slice_record(picture_object& p, picture_structure& st, int index) {
  const std::int32_t limit = structure_slice_limit(st);
  if (index < 0 || index >= limit) return nullptr;
  if (index >= st.slice_capacity && !grow_slice_pointers(p, st, index, limit)) return nullptr;
  slice_record*& r = st.slices[index];
  if (r == nullptr) {
    // The first positions use the block and later ones the allocator. r refers to the list entry
    // itself, so the record is remembered, and a failed allocation leaves null there for another
    // try.
    r = index < slice_records_in_block && st.block_slices
            ? &st.block_slices[index]
            : static_cast<slice_record*>(p.mem.alloc(p.mem.owner, sizeof(slice_record), slice_record_alignment));
  }
  return r;
}

}  // namespace vl
