/*
 * Answers numbered questions about a picture through function pointers kept in the picture itself.
 * picture_install_slots sets them, and the query slot forwards to picture_query, which copies a
 * stored value, derives one from the structures decoded so far, or hands out the address of a
 * record inside the picture. The accelerator query does the most work: it rebuilds one pass per
 * frame or field, with a descriptor array from the picture's own allocator. A later rebuild or
 * picture_free_descriptors frees those arrays, so descriptor addresses read earlier end there.
 */
#include "decoder/picture_slots.h"

#include <cstring>

#include "decoder/mbinfo_descriptors.h"
#include "slice/slice_record.h"

namespace vl {
namespace {

std::int32_t slot_zero(picture_object*) { return 0; }

std::int32_t slot_query(picture_object* p, std::int32_t query, void* answer, void* extra) {
  return picture_query(p, query, answer, extra);
}

std::int32_t slot_add_ref(picture_object* p) {
  picture_add_ref(p);
  return 0;
}

std::int32_t slot_release(picture_object* p) {
  picture_release(p);
  return 0;
}

// Copies bytes, so the answer needs no alignment. The width written is that of the deduced type:
// changing a field's type changes how many bytes the caller must provide.
template <typename T>
void write_answer(void* answer, const T& value) {
  std::memcpy(answer, &value, sizeof value);
}

// Query 8: the stored code for a frame; for a field picture from which fields
// were decoded and their order, stored again.
std::int32_t display_structure(picture_object& p) {
  if (!p.field_picture) return p.pic_struct;
  const picture_structure& top = p.structure[STRUCTURE_TOP];
  const picture_structure& bottom = p.structure[STRUCTURE_BOTTOM];
  const bool t = structure_decoded(top), b = structure_decoded(bottom);
  if (t && b) {
    // Equal counts mean bottom first: top 8 and bottom 8 give PIC_STRUCT_BOTTOM_TOP, top 8 and
    // bottom 9 give PIC_STRUCT_TOP_BOTTOM.
    p.pic_struct = bottom.poc <= top.poc ? PIC_STRUCT_BOTTOM_TOP : PIC_STRUCT_TOP_BOTTOM;
  } else if (t || b) {
    p.pic_struct = t ? PIC_STRUCT_TOP_FIELD : PIC_STRUCT_BOTTOM_FIELD;
  }
  // With neither field decoded this is still the code chosen when the picture started.
  return p.pic_struct;
}

std::int32_t suspect(const picture_object& p) {
  if (!p.field_picture) {
    const std::int32_t m = p.structure[STRUCTURE_FRAME].marking;
    return (m & STRUCT_FLAG_SUSPECT) ? 1 : 0;
  }
  // One suspect field is enough to make the field picture suspect.
  const std::int32_t m = p.structure[STRUCTURE_TOP].marking | p.structure[STRUCTURE_BOTTOM].marking;
  return (m & STRUCT_FLAG_SUSPECT) ? 1 : 0;
}

std::int32_t idr(const picture_object& p) {
  std::int32_t m = 0;
  for (int k = 0; k < 3; ++k) {
    // Skips the structures that don't apply: the frame structure in a field picture, both fields
    // in a frame.
    if (p.field_picture == (k == STRUCTURE_FRAME)) continue;
    if (structure_decoded(p.structure[k])) m |= p.structure[k].marking;
  }
  // The result is zero or the flag's own bit, so test it for non-zero rather than for 1.
  return m & STRUCT_FLAG_IDR;
}

const picture_structure* pps_structure(const picture_object& p) {
  if (!p.field_picture) return structure_decoded(p.structure[0]) ? &p.structure[0] : nullptr;
  if (structure_decoded(p.structure[STRUCTURE_TOP])) return &p.structure[STRUCTURE_TOP];
  if (structure_decoded(p.structure[STRUCTURE_BOTTOM])) return &p.structure[STRUCTURE_BOTTOM];
  return nullptr;
}

// The entries point at the messages inside the structure, which must outlive the list. The null
// entry with -1 ends it, so the array needs room for three.
const timing_sei_pair* rebuild_timing_list(picture_structure& st) {
  int n = 0;
  if (st.buffering_period_present) st.timing_list[n++] = timing_sei_pair{&st.buffering_period, 0};
  if (st.pic_timing_present) st.timing_list[n++] = timing_sei_pair{&st.pic_timing, 1};
  st.timing_list[n] = timing_sei_pair{nullptr, -1};
  return st.timing_list;
}

// Takes a non-null reference whose picture is set. The flag bits are extracted as in
// decoder_reference_info, so both report a picture alike.
accelerator_reference reference_entry(const picture_structure* ref) {
  accelerator_reference e{};
  const picture_object& rp = *ref->picture;
  e.decode_order = rp.decode_order;
  e.bottom = (ref->identity & 2) ? 1 : 0;
  e.ref_bits = rp.flags & pic_flag_ref_bits;
  e.long_term_bits = (rp.flags & pic_flag_long_bits) >> 2;
  e.long_term_frame_idx = rp.long_term_frame_idx;
  e.non_existing = (rp.flags & PIC_FLAG_NON_EXISTING) ? 1 : 0;
  return e;
}

bool build_pass(picture_object& p, picture_structure& st) {
  accelerator_pass& pass = st.pass;
  pass.pps = &st.pps;
  pass.timing_list = rebuild_timing_list(st);
  pass.decode_order = p.decode_order;
  pass.timing_count = (st.buffering_period_present ? 1 : 0) + (st.pic_timing_present ? 1 : 0);
  pass.slice_count = structure_slices(st);
  pass.poc = st.poc;
  pass.first_field = st.first_field;
  // The old array goes first, and pointer and capacity are cleared at once, so that a structure
  // without slices or a failed allocation leaves nothing stale behind.
  p.mem.free(p.mem.owner, pass.descriptors);
  pass.descriptors = nullptr;
  st.descriptor_capacity = 0;
  const int n = structure_slices(st);
  if (n == 0) return true;
  pass.descriptors = static_cast<slice_descriptor*>(p.mem.alloc(p.mem.owner, sizeof(slice_descriptor) * n, 16));
  if (pass.descriptors == nullptr) return false;
  st.descriptor_capacity = n;
  for (int i = 0; i < n; ++i) {
    slice_descriptor& d = pass.descriptors[i];
    const slice_record* r = st.slices[i];
    d.record = r;
    d.count[0] = d.count[1] = 0;
    d.data = r ? r->escaped.at.start : nullptr;
    // Bits are rounded up to whole bytes: 17 bits give (17 + 7) / 8 = 3.
    d.data_bytes = r ? (r->escaped.bits + 7) / 8 : 0;
    if (r == nullptr) continue;
    const int lists = r->header.slice_type == SLICE_P ? 1 : r->header.slice_type == SLICE_B ? 2 : 0;
    for (int l = 0; l < lists; ++l) {
      // Counts beyond the descriptor's list size are cut to it; the surplus references are not
      // passed on.
      const int count = r->ref_count[l] < descriptor_list_entries ? r->ref_count[l] : descriptor_list_entries;
      d.count[l] = count;
      for (int k = 0; k < count; ++k) {
        const picture_structure* ref = r->ref_list[l][k];
        if (ref) d.list[l][k] = reference_entry(ref);
      }
    }
  }
  return true;
}

bool accelerator(picture_object& p, void* answer, const void* extra) {
  std::int32_t reuse = 0;
  if (extra) std::memcpy(&reuse, extra, sizeof reuse);
  accelerator_record& a = p.accelerator;
  // A non-zero word skips the rebuild and hands out the record as last built, which keeps its
  // descriptor arrays in place.
  if (reuse == 0) {
    a.sps = &p.sps;
    a.decode_order = p.decode_order;
    a.field_picture = p.field_picture ? 1 : 0;
    a.frame_num = p.frame_num;
    // A frame's own counts are its fields' (the picture keeps the smaller).
    a.top_poc = p.structure[STRUCTURE_TOP].poc;
    a.bottom_poc = p.structure[STRUCTURE_BOTTOM].poc;
    // A field picture fills pass[0] with the top and pass[1] with the bottom field, whichever came
    // first in the stream; a frame fills pass[0] alone.
    const int first = p.field_picture ? STRUCTURE_TOP : STRUCTURE_FRAME;
    const int last = p.field_picture ? STRUCTURE_BOTTOM : STRUCTURE_FRAME;
    for (int k = first; k <= last; ++k) {
      a.pass[k - first] = &p.structure[k].pass;
      // On failure the answer stays unwritten, though a pass built before it keeps its new array.
      if (!build_pass(p, p.structure[k])) return false;
    }
  }
  write_answer(answer, static_cast<const void*>(&a));
  return true;
}

}  // namespace

void picture_install_slots(picture_object& p) {
  p.slot_zero = slot_zero;
  p.query = slot_query;
  p.add_ref = slot_add_ref;
  p.release = slot_release;
}

// Frees through p.mem, the allocator build_pass used, so it has to run before p.mem is replaced.
void picture_free_descriptors(picture_object& p) {
  picture_free_export_descriptors(p);
  for (picture_structure& st : p.structure) {
    p.mem.free(p.mem.owner, st.pass.descriptors);
    st.pass.descriptors = nullptr;
    st.descriptor_capacity = 0;
  }
}

bool picture_query(picture_object* pp, std::int32_t query, void* answer, void* extra) {
  if (pp == nullptr || answer == nullptr) return false;
  picture_object& p = *pp;
  switch (query) {
    case PQ_LUMA_PLANE:
    case PQ_CB_PLANE:
    // Relies on consecutive query numbers: PQ_CR_PLANE is 2, giving plane[2].
    case PQ_CR_PLANE: write_answer(answer, p.plane[query - PQ_LUMA_PLANE]); return true;
    case PQ_LUMA_PITCH:
    case PQ_CB_PITCH:
    case PQ_CR_PITCH: write_answer(answer, p.pitch[query - PQ_LUMA_PITCH]); return true;
    case PQ_FIRST_SLICE_TYPE: {
      const picture_structure& st = first_decoded_structure(p);
      const std::int32_t type = structure_slices(st) > 0 && st.slices[0] ? st.slices[0]->header.slice_type : SLICE_I;
      write_answer(answer, type);
      return true;
    }
    case PQ_STRUCTURE: write_answer(answer, picture_kind_of(p)); return true;
    case PQ_DISPLAY_STRUCTURE: write_answer(answer, display_structure(p)); return true;
    case PQ_OUTPUT_ORDER: write_answer(answer, p.output_poc); return true;
    case PQ_HOST_DATA: write_answer(answer, picture_address_answer{&p.host_data, 1}); return true;
    case PQ_NOT_RECONSTRUCTED:
      write_answer(answer, std::int32_t{(p.flags & PIC_FLAG_NOT_RECONSTRUCTED) ? 1 : 0});
      return true;
    case PQ_SUSPECT: write_answer(answer, suspect(p)); return true;
    case PQ_SPS: write_answer(answer, static_cast<const void*>(&p.sps)); return true;
    case PQ_PPS: {
      const picture_structure* st = pps_structure(p);
      // With no structure decoded yet the answer is left untouched, and the query still counts as
      // answered.
      if (st) write_answer(answer, static_cast<const void*>(&st->pps));
      return true;
    }
    case PQ_RESERVED_15: return true;
    case PQ_IDR: write_answer(answer, idr(p)); return true;
    case PQ_SEI_LIST:
      write_answer(answer, picture_address_answer{&p.sei, p.sei.count});
      // An empty list is still written to the answer, with count 0, but reported as refused.
      return p.sei.count != 0;
    case PQ_TIMING_SEI:
      write_answer(answer, static_cast<const void*>(rebuild_timing_list(first_decoded_structure(p))));
      return true;
    case PQ_ACCELERATOR: return accelerator(p, answer, extra);
    case PQ_MACROBLOCK_INFO: return picture_export_descriptors(p, answer);
    case PQ_8BIT_OUTPUT: write_answer(answer, p.luma_8bit_output); return true;
    case PQ_HAS_PLANES: write_answer(answer, p.reconstruct_copy); return true;
    default: return false;
  }
}

}  // namespace vl
