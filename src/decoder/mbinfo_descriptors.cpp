/*
 * Describes a finished picture as a flat array of typed entries, each a pointer with sizes, aimed
 * at data that stays where it is: the picture's parameter sets, its export areas, and records
 * built here. A query first makes sure that the picture's own storage exists and is large enough,
 * then writes the picture-wide entries and lets `fill_structure` append those of each structure.
 * The storage is reused, so a later query on the same picture overwrites the records that an
 * earlier answer points to. Growing needs a capacity that is zero whenever its array is missing,
 * which the zero-filled first allocation and the failure paths keep true.
 */
#include "decoder/mbinfo_descriptors.h"

#include <cstring>

#include "macroblock/export/mbinfo_layout.h"
#include "slice/dequant_tables.h"
#include "slice/slice_record.h"
#include "vl_hb_dec_avc.h"

namespace vl {

inline constexpr int mbinfo_scaling_lists = 12;
// Room for all twelve lists at once: 6 x 16 + 6 x 64 = 480 weights, reached by 4:4:4 pictures with
// the 8x8 transform.
inline constexpr int mbinfo_scaling_value_capacity = 6 * 16 + 6 * 64;
inline constexpr int mbinfo_fixed_descriptors = 2;
// The 5 are the structure record, PPS, scaling headers, scaling values and slices. This is an
// upper bound, as areas without storage get no entry.
inline constexpr int mbinfo_descriptors_per_structure = 5 + mbinfo_area_count;

// Descriptors point straight into this record, so it must not move while an answer is in use. Only
// the slice entries live in an array of their own, because their number varies by picture.
struct mbinfo_structure_part {
  mbinfo_structure_record record;
  mbinfo_scaling_header scaling_headers[mbinfo_scaling_lists];
  std::int16_t scaling_values[mbinfo_scaling_value_capacity];
  mbinfo_slice_entry* slices;
  std::int32_t slice_capacity;
};

// `part[0]` serves the frame or the top field, `part[1]` the bottom field.
struct mbinfo_list {
  mbinfo_descriptor* descriptors;
  std::int32_t capacity;
  mbinfo_header_record header;
  mbinfo_structure_part part[2];
};

namespace {

inline constexpr std::size_t list_alignment = 16;

// The unit of `size_value` depends on the type: bytes for the records, but the number of weights
// for the scaling values.
mbinfo_descriptor descriptor(std::uint32_t type, const void* pointer, std::uint64_t size_value, std::uint32_t count,
                             std::uint32_t element_size) {
  mbinfo_descriptor d{};
  d.type = type;
  d.pointer = pointer;
  d.size_value = static_cast<std::uint32_t>(size_value);
  d.count = count;
  d.element_size = element_size;
  return d;
}

// Duration of a frame in units of 10^-7 seconds, counting two ticks per frame and dropping the
// fraction. 1001 units at a time scale of 60000 give 333666. Answers 0 when the stream carries no
// usable timing, which also avoids dividing by zero.
std::int64_t frame_duration(const seq_parameter_set& sps) {
  const vui_parameters& v = sps.vui;
  if (!sps.vui_parameters_present_flag || !v.timing_info_present_flag || v.time_scale == 0) return 0;
  // At most (2^32 - 1) x 2 x 10^7: inside the 64-bit range.
  const double d = static_cast<double>(v.num_units_in_tick) * 2.0 / static_cast<double>(v.time_scale) * 10000000.0;
  return static_cast<std::int64_t>(d);
}

// The sizes count whole macroblocks without cropping, so 68 macroblock rows give a height of 1088.
mbinfo_header_record header_of(const picture_object& p) {
  mbinfo_header_record h{};
  h.frame_height = p.height_mbs * 16;
  h.frame_width = p.width_mbs * 16;
  h.luma_bit_depth = 8 + p.sps.bit_depth_luma_minus8;
  h.chroma_bit_depth = 8 + p.sps.bit_depth_chroma_minus8;
  h.chroma_format_idc = p.sps.chroma_format_idc;
  h.frame_duration = frame_duration(p.sps);
  return h;
}

// Marking of a structure or a reference in two bits: 1 top, 2 bottom, 3 frame.
std::uint32_t kind_bits(const picture_structure& st) { return !st.field ? 3u : st.bottom ? 2u : 1u; }

// Flag bits: 0 field, 1 bottom, 2-3 reference marking, 4-5 long-term marking. A decoded bottom
// field used for short-term reference gives 1 + 2 + (2 << 2) = 11. Until the structure counts as
// decoded, bits 2 to 5 stay zero.
mbinfo_structure_record structure_record(const picture_object& p, const picture_structure& st) {
  mbinfo_structure_record r{};
  r.store_index = p.store_index;
  std::uint32_t f = (st.field ? 1u : 0u) | (st.bottom ? 2u : 0u);
  if (structure_decoded(st)) {
    if (st.marking & STRUCT_FLAG_REFERENCE) f |= kind_bits(st) << 2;
    if (st.marking & STRUCT_FLAG_LONG_TERM) f |= kind_bits(st) << 4;
  }
  r.flags = f;
  r.frame_num = p.frame_num;
  r.poc[0] = r.poc[1] = st.poc;
  return r;
}

// Headers and values of the structure's scaling lists; answers the number of
// lists and sets `values` to the number of weights.
int build_scaling_lists(const picture_object& p, const picture_structure& st, mbinfo_structure_part& part, int& values) {
  scaling_list_ptrs lists{};
  select_scaling_lists(p.sps, st.pps, lists);
  const int cf = p.sps.chroma_format_idc;
  int n = 0;
  values = 0;
  // Positions 0-5 are the 4x4 lists and 6-11 the 8x8 lists, with three intra lists before three
  // inter lists in each group. Position 4 is thus a 4x4 inter list of component 1 and gets kind 1;
  // position 6 is an 8x8 intra list of component 0 and gets kind 4.
  const auto add = [&](int position) {
    const bool is8 = position >= 6;
    const int component = position % 3;
    const bool intra = position % 6 < 3;
    const int size = is8 ? 64 : 16;
    // A missing list is skipped before `n` advances, so headers and weights stay packed without
    // gaps.
    if (!lists.list[position] || n >= mbinfo_scaling_lists || values + size > mbinfo_scaling_value_capacity) return;
    mbinfo_scaling_header& h = part.scaling_headers[n++];
    h = mbinfo_scaling_header{};
    h.width = h.height = static_cast<std::uint8_t>(is8 ? 8 : 4);
    h.kind = static_cast<std::uint32_t>(component) | (intra ? 4u : 0u);
    // The offset counts pairs of weights: a list that follows one 4x4 list starts at weight 16 and
    // gets offset 8.
    h.offset = static_cast<std::uint32_t>(values / 2);
    for (int i = 0; i < size; ++i) part.scaling_values[values + i] = static_cast<std::int16_t>(lists.list[position][i]);
    values += size;
  };
  // Monochrome keeps positions 0 and 3 only. A 4:2:0 picture with the 8x8 transform keeps 0-5, 6
  // and 9: at most 8 headers and 6 x 16 + 2 x 64 = 224 weights.
  for (int position = 0; position < 6; ++position)
    if (cf != CHROMA_400 || position % 3 == 0) add(position);
  if (st.pps.transform_8x8_mode_flag)
    for (int position = 6; position < 12; ++position)
      if (cf == CHROMA_444 || position % 3 == 0) add(position);
  return n;
}

// The marking comes from the reference picture's flags as they stand at the query, not as they
// stood when the slice was decoded. The shifts put it above the field bit.
mbinfo_reference_entry reference_entry(const picture_structure& ref) {
  const picture_object& rp = *ref.picture;
  mbinfo_reference_entry e{};
  e.store_index = rp.store_index;
  e.flags = (ref.field ? 1u : 0u) | (rp.flags & pic_flag_ref_bits) << 2 | ((rp.flags & pic_flag_long_bits) >> 2) << 4;
  e.frame_num = rp.frame_num;
  e.top_poc = rp.top_poc;
  e.bottom_poc = rp.bottom_poc;
  return e;
}

void fill_slice_entry(const slice_record& r, mbinfo_slice_entry& e) {
  e = mbinfo_slice_entry{};
  const std::uint32_t type = r.header.slice_type % 5;
  e.inter = type == SLICE_I ? 0 : 1;
  const int lists = type == SLICE_P ? 1 : type == SLICE_B ? 2 : 0;
  constexpr int entries = static_cast<int>(sizeof e.list[0] / sizeof e.list[0][0]);
  const std::int32_t active[2] = {r.header.num_ref_idx_l0_active_minus1 + 1, r.header.num_ref_idx_l1_active_minus1 + 1};
  for (int l = 0; l < lists; ++l) {
    // The slice's num_ref_idx_active; its list holds at most that many.
    const int count = active[l] < 0 ? 0 : active[l] < entries ? active[l] : entries;
    e.count[l] = static_cast<std::uint32_t>(count);
    int used = 0;
    for (int k = 0; k < count; ++k) {
      // Missing references are passed over and take no slot.
      const picture_structure* ref = k < ref_list_capacity ? r.ref_list[l][k] : nullptr;
      if (ref == nullptr || ref->picture == nullptr) continue;
      const std::int32_t store = ref->picture->store_index;
      // Each store gets one slot, so both fields of a picture share one and the later reference
      // overwrites it. Stores 5, 7, 5 fill two slots, while `count` still says 3.
      int slot = 0;
      while (slot < used && e.list[l][slot].store_index != store) ++slot;
      if (slot == used) ++used;
      e.list[l][slot] = reference_entry(*ref);
    }
  }
}

// Slice entries of the structure: answers how many were filled (0 when their
// array cannot be allocated).
int build_slice_entries(picture_object& p, const picture_structure& st, mbinfo_structure_part& part) {
  const int n = structure_slices(st);
  if (n == 0) return 0;
  // The array only grows. Old entries need no copying, since every entry up to `n` is written
  // again below.
  if (part.slice_capacity < n) {
    p.mem.free(p.mem.owner, part.slices);
    part.slice_capacity = 0;
    const std::uint64_t bytes = std::uint64_t{sizeof(mbinfo_slice_entry)} * static_cast<std::uint64_t>(n);
    part.slices = static_cast<mbinfo_slice_entry*>(p.mem.alloc(p.mem.owner, static_cast<std::size_t>(bytes), list_alignment));
    if (part.slices == nullptr) return 0;
    part.slice_capacity = n;
  }
  // A missing slice still gets a zeroed entry, so entry i stays matched to slice i.
  for (int i = 0; i < n; ++i) {
    if (st.slices[i])
      fill_slice_entry(*st.slices[i], part.slices[i]);
    else
      part.slices[i] = mbinfo_slice_entry{};
  }
  return n;
}

// The area descriptors in list order: type, area, size value per macroblock;
// only the macroblock entries carry a count.
struct area_row {
  std::uint32_t type;
  int area;
  std::uint32_t size_per_mb;
};
constexpr area_row area_rows[mbinfo_area_count] = {
    {MBINFO_MACROBLOCKS, mbinfo_area_macroblocks, 28},     {MBINFO_PREDICTION_BLOCKS, mbinfo_area_prediction_blocks, 36},
    {MBINFO_RESIDUAL_BLOCKS, mbinfo_area_residual_blocks, 48}, {MBINFO_MOTION_VECTORS, mbinfo_area_motion_vectors, 64},
    {MBINFO_MVD, mbinfo_area_mvd, 64},                     {MBINFO_REF_IDX, mbinfo_area_ref_idx, 16},
    {MBINFO_PRED_MODES, mbinfo_area_pred_modes, 18},       {MBINFO_LEVELS, mbinfo_area_levels, 768},
    {MBINFO_SCALED, mbinfo_area_scaled, 768},              {MBINFO_RESIDUALS, mbinfo_area_residuals, 768},
};

// Writes the entries of one structure at `d` and answers how many, which is how the caller finds
// the place for the next structure.
int fill_structure(picture_object& p, picture_structure& st, mbinfo_structure_part& part, mbinfo_descriptor* d) {
  int n = 0;
  part.record = structure_record(p, st);
  d[n++] = descriptor(MBINFO_STRUCTURE, &part.record, sizeof part.record, 1, sizeof part.record);
  d[n++] = descriptor(MBINFO_PPS, &st.pps, sizeof st.pps, 1, sizeof st.pps);
  int values = 0;
  const int lists = build_scaling_lists(p, st, part, values);
  d[n++] = descriptor(MBINFO_SCALING_HEADERS, part.scaling_headers, std::uint64_t{sizeof(mbinfo_scaling_header)} * lists,
                      static_cast<std::uint32_t>(lists), sizeof(mbinfo_scaling_header));
  d[n++] = descriptor(MBINFO_SCALING_VALUES, part.scaling_values, static_cast<std::uint64_t>(values), 0, 0);
  const int slices = build_slice_entries(p, st, part);
  // This entry is written even without slices, or when their array could not be allocated; it then
  // has a null pointer and zero sizes, and the query still succeeds.
  d[n++] = descriptor(MBINFO_SLICES, slices ? part.slices : nullptr, std::uint64_t{sizeof(mbinfo_slice_entry)} * slices,
                      static_cast<std::uint32_t>(slices), 0);
  const std::uint64_t m = st.size_mbs > 0 ? static_cast<std::uint64_t>(st.size_mbs) : 0;
  for (const area_row& row : area_rows) {
    if (!st.export_area[row.area]) continue;
    const std::uint32_t count = row.area == mbinfo_area_macroblocks ? static_cast<std::uint32_t>(m) : 0;
    // The product is formed in 64 bits: 8160 macroblocks at 28 each give 228480.
    d[n++] = descriptor(row.type, st.export_area[row.area], row.size_per_mb * m, count, 0);
  }
  return n;
}

}  // namespace

bool picture_export_descriptors(picture_object& p, void* answer) {
  if (p.mbinfo == nullptr) {
    void* raw = p.mem.alloc(p.mem.owner, sizeof(mbinfo_list), list_alignment);
    if (raw == nullptr) return false;
    // Zero filling makes the pointers null and the capacities 0, so the growth tests work on first
    // use.
    std::memset(raw, 0, sizeof(mbinfo_list));
    p.mbinfo = static_cast<mbinfo_list*>(raw);
  }
  mbinfo_list& L = *p.mbinfo;
  const int first = p.field_picture ? STRUCTURE_TOP : STRUCTURE_FRAME;
  const int last = p.field_picture ? STRUCTURE_BOTTOM : STRUCTURE_FRAME;
  // With 10 areas, a frame needs 2 + 15 = 17 entries and a field pair 2 + 30 = 32.
  const int needed = mbinfo_fixed_descriptors + (last - first + 1) * mbinfo_descriptors_per_structure;
  if (L.capacity < needed) {
    p.mem.free(p.mem.owner, L.descriptors);
    // Cleared before allocating, so that after a failure the next query tries again instead of
    // writing through a null pointer.
    L.capacity = 0;
    L.descriptors = static_cast<mbinfo_descriptor*>(
        p.mem.alloc(p.mem.owner, sizeof(mbinfo_descriptor) * static_cast<std::size_t>(needed), list_alignment));
    if (L.descriptors == nullptr) return false;
    L.capacity = needed;
  }
  mbinfo_descriptor* d = L.descriptors;
  int n = 0;
  L.header = header_of(p);
  d[n++] = descriptor(MBINFO_HEADER, &L.header, sizeof L.header, 1, sizeof L.header);
  d[n++] = descriptor(MBINFO_SPS, &p.sps, sizeof p.sps, 1, sizeof p.sps);
  for (int k = first; k <= last; ++k) n += fill_structure(p, p.structure[k], L.part[k - first], d + n);
  // Copied bytewise, as `answer` is untyped and may not be aligned. `n` can be less than the
  // capacity.
  const picture_address_answer out{L.descriptors, n};
  std::memcpy(answer, &out, sizeof out);
  return true;
}

// The inner arrays go first because they are reached through the list. Clearing `mbinfo` makes a
// second call do nothing and a later query start afresh.
void picture_free_export_descriptors(picture_object& p) {
  if (p.mbinfo == nullptr) return;
  for (mbinfo_structure_part& part : p.mbinfo->part) p.mem.free(p.mem.owner, part.slices);
  p.mem.free(p.mem.owner, p.mbinfo->descriptors);
  p.mem.free(p.mem.owner, p.mbinfo);
  p.mbinfo = nullptr;
}

}  // namespace vl
