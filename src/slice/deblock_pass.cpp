/*
 * Works out how each slice is deblocked and filters finished pictures for the slices held back
 * from the macroblock loop. A slice's set-up input is first reduced to a deblocking input, from
 * which the set-up derives a mode, thresholds and edge filters in a shared state. The deferred
 * walk repeats that set-up whenever the slice number changes between macroblocks, fetching each
 * slice through a callback. Whether a slice is held back is settled from the slices already
 * recorded, so that question has to be asked before the new slice joins them.
 */
#include "slice/deblock_pass.h"

#include "kernels/dsp_function_table.h"
#include "macroblock/deblock/deblock_macroblock.h"
#include "macroblock/entropy/mb_type_tables.h"
#include "macroblock/threading_mode.h"
#include "slice/slice_decode_host.h"
#include "slice/slice_record.h"
#include "slice/slice_setup.h"
#include "syntax/parameter_sets.h"

namespace vl {

namespace {

int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

// QPc of a chroma component for QPY 0 (clause 8.5.8 with qPOffset).
int chroma_qp_of_zero(int offset, int qp_bd_offset_c) {
  // With QPY 0 the sum to clip is just the offset, and the bias keeps negative results inside the
  // table. Offset -5 at 8 bits clips to 0 and reads entry chroma_qp_bias; at 10 bits the lower
  // limit is -12, so it reads chroma_qp_bias - 5.
  return chroma_qp_table[clip3(-qp_bd_offset_c, 51, offset) + chroma_qp_bias];
}

// The deferred pass over one structure of the decoder: its slice records, and
// the edge filters chosen once for the picture (one key for all its slices).
struct structure_pass {
  picture_structure& st;
  kernel_tier tier;
  slice_kernels kernels;
  // Stays false until the first deferred slice is accepted, so a picture without one makes no
  // kernel choice.
  bool kernels_chosen;
};

// The lookup callback of the pass; `owner` must point to a structure_pass. On false the walk
// leaves that slice's macroblocks unfiltered.
bool structure_slice(void* owner, int number, deblock_slice_input& in) {
  structure_pass& pass = *static_cast<structure_pass*>(owner);
  picture_structure& st = pass.st;
  if (number < 0 || number >= structure_slices(st) || !st.slices[number]) return false;
  slice_record& r = *st.slices[number];
  if (!r.deferred_deblock || !r.deblock) return false;
  const slice_setup_input si = slice_setup_input_from_record(r, number, THREADING_NONE);
  if (si.do_not_reconstruct) return false;
  if (!pass.kernels_chosen) {
    const seq_parameter_set& sps = *si.sps;
    select_slice_kernels(pass.kernels, pass.tier, 8 + sps.bit_depth_luma_minus8, 8 + sps.bit_depth_chroma_minus8,
                         sps_chroma_array_type(sps), si.picture.luma_8bit_output, si.picture.chroma_8bit_output);
    pass.kernels_chosen = true;
  }
  in = deblock_input_of(si, pass.kernels);
  // The record's deferred switch is set here, and deblock_setup_slice answers off for such an
  // input, so without this line the pass would filter nothing.
  in.deferred = 0;
  // deblock_input_of takes the motion from the slice's references and leaves it null when there
  // are none; the pass uses the structure it walks.
  for (int l = 0; l < 2; ++l) in.picture.motion[l] = st.motion[l];
  return true;
}

}  // namespace

std::int32_t deblock_setup_slice(deblock_slice_state& ds, const deblock_slice_input& in) {
  const seq_parameter_set& sps = *in.sps;
  const slice_header& sh = *in.header;
  const int idc = sh.disable_deblocking_filter_idc;
  const int cf = sps_chroma_array_type(sps);
  // A missing chroma set rules out filtering unless the stream has no chroma.
  const bool kernels = in.luma_set && (cf == CHROMA_400 || in.chroma_set);
  // Written before the early return, which leaves the other fields as an earlier slice set them.
  // Callers must therefore test the mode before they use the rest of `ds`.
  ds.mode = DEBLOCK_MODE_OFF;
  const bool filtered = idc != DEBLOCKING_FILTER_OFF && idc >= 0 && idc <= max_deblocking_filter_idc;
  if (!in.deblock || in.deferred || !filtered || !kernels) return ds.mode;

  // An idc of 0 gives 1 and 2 gives 3; idc 1 has already returned above.
  ds.mode = idc + 1;  // deblock_mode_value
  static_assert(DEBLOCK_MODE_ALL_EDGES == DEBLOCKING_FILTER_ON + 1 &&
                DEBLOCK_MODE_SLICE_EDGES_OFF == DEBLOCKING_FILTER_WITHIN_SLICE + 1);
  ds.slice_number = in.slice_number;
  ds.chroma_format = cf;
  ds.luma_depth = 8 + sps.bit_depth_luma_minus8;
  ds.chroma_depth = 8 + sps.bit_depth_chroma_minus8;
  // These give 8x8 chroma blocks for 4:2:0, 8x16 for 4:2:2 and 16x16 for 4:4:4.
  ds.mb_width_c = cf == CHROMA_444 ? 16 : 8;
  ds.mb_height_c = cf == CHROMA_420 ? 8 : 16;
  // The QPY at which QP'Y becomes 0 and the transform is bypassed: -12 for 10-bit luma, 0 for
  // 8-bit.
  ds.lossless_qp = sps.qpprime_y_zero_transform_bypass_flag ? -6 * sps.bit_depth_luma_minus8 : deblock_no_lossless;
  const int qp_bd_offset_c = 6 * sps.bit_depth_chroma_minus8;
  // PCM macroblocks count as QPY 0 in deblocking, so their chroma QP depends only on the offsets
  // and is computed once per slice, separately for Cb and Cr.
  ds.pcm_qp_chroma[0] = chroma_qp_of_zero(in.pps->chroma_qp_index_offset, qp_bd_offset_c);
  ds.pcm_qp_chroma[1] = chroma_qp_of_zero(in.pps->second_chroma_qp_index_offset, qp_bd_offset_c);
  ds.luma_set = in.luma_set;
  ds.chroma_set = in.chroma_set;
  // The pair filters match one kernel table only, so they are enabled by comparing the table's
  // address; any other choice gets null.
  ds.chroma_pair = in.chroma_set == dsp_functions.deblock_table_sse2.chroma420_8bit.data()
                       ? deblock_chroma420_pair_8bit_sse2.data()
                       : nullptr;
  ds.inter_strengths = in.inter_strengths ? in.inter_strengths : deblock_inter_strengths_plain;
  ds.pic = in.picture;
  // The header carries the offsets halved, so -3 means -6. The line tables are derived from these
  // parameters and have to be built second.
  deblock_build_params(ds.params, 2 * sh.slice_alpha_c0_offset_div2, 2 * sh.slice_beta_offset_div2);
  deblock_build_lines(ds.params, ds.luma_depth, ds.chroma_depth);
  return ds.mode;
}

deblock_slice_input deblock_input_of(const slice_setup_input& in, const slice_kernels& kernels) {
  deblock_slice_input d{};
  d.sps = in.sps;
  d.pps = in.pps;
  d.header = in.header;
  d.slice_number = in.slice_number;
  d.deblock = in.deblock;
  d.deferred = in.deferred_deblock;
  const slice_picture& p = in.picture;
  d.luma_set = kernels.luma_deblock_set;
  d.chroma_set = kernels.chroma_deblock_set;
  d.inter_strengths = kernels.deblock_inter_strengths;
  deblock_picture_view& v = d.picture;
  for (int c = 0; c < 3; ++c) {
    v.plane[c] = p.plane[c];
    v.pitch[c] = p.pitch[c];
  }
  v.records = p.records;
  v.width_mbs = p.width_mbs;
  v.height_mbs = p.height_mbs;
  v.size_mbs = p.size_mbs;
  v.mbaff_frame = p.mbaff_frame;
  v.field_picture = p.field_picture;
  if (in.references && in.references->structure)
    for (int l = 0; l < 2; ++l) v.motion[l] = in.references->structure->motion[l];
  return d;
}

void deblock_structure_deferred(deblock_slice_state& ds, macroblock_record* records, int count,
                                deblock_slice_lookup lookup, void* owner) {
  std::int32_t mode = DEBLOCK_MODE_OFF;
  // No decoded macroblock has a negative slice number, so the first one forces a lookup.
  int last = -1;
  for (int address = 0; address < count; ++address) {
    macroblock_record& r = records[address];
    if (r.slice_number < 0) continue;
    // Slices may alternate in address order, and `ds` holds one at a time: slice numbers 0, 0, 1,
    // 0 cause three set-ups. Undecoded records in between leave the current set-up in force.
    if (r.slice_number != last) {
      last = r.slice_number;
      deblock_slice_input in{};
      mode = lookup(owner, last, in) ? deblock_setup_slice(ds, in) : DEBLOCK_MODE_OFF;
    }
    if (mode != DEBLOCK_MODE_OFF) deblock_filter_macroblock(ds, address, r);
  }
}

void deblock_picture_deferred(picture_structure& st, std::uint32_t cpu_features) {
  if (!st.mb_records || st.size_mbs <= 0) return;
  structure_pass pass{st, kernel_tier_for(cpu_features), {}, false};
  deblock_slice_state ds{};
  deblock_structure_deferred(ds, st.mb_records, st.size_mbs, &structure_slice, &pass);
}

bool deblock_deferred_switch(const picture_structure& st, const slice_header& header, std::int32_t threading_mode) {
  const bool mbaff = st.picture && st.picture->mbaff && !st.field;
  // In MBAFF frames first_mb_in_slice counts macroblock pairs, so 5 means address 10. The
  // attempted count below is added to that address without scaling.
  const int unit = mbaff ? 2 : 1;
  deblock_order_input o{};
  o.threading_mode = threading_mode;
  o.slice_groups = st.pps.num_slice_groups_minus1 > 0;
  o.first_mb = unit * header.first_mb_in_slice;
  const int n = structure_slices(st);
  // A slice worker may still be decoding the previous slice (and writing its
  // results): slice threads only know that there is one.
  if (o.threading_mode == THREADING_SLICES) {
    o.has_previous = n > 0 ? 1 : 0;
  } else if (n > 0 && st.slices[n - 1]) {
    // An empty slot leaves has_previous 0, and the new slice is then judged as if it were the
    // first.
    const slice_record& previous = *st.slices[n - 1];
    o.has_previous = 1;
    o.previous_first_mb = unit * previous.header.first_mb_in_slice;
    o.previous_mbs_attempted = previous.mbs_attempted;
    o.previous_deferred = previous.deferred_deblock;
  }
  return deblock_slice_deferred(o) ? 1 : 0;
}

bool deblock_slice_deferred(const deblock_order_input& in) {
  // Tested first because slice groups defer in every threading mode, picture threads included.
  if (in.slice_groups) return true;
  if (in.threading_mode == THREADING_SLICES) return in.has_previous || in.first_mb != 0;
  if (in.threading_mode == THREADING_PICTURES) return false;
  if (!in.has_previous) return in.first_mb != 0;
  // If the previous slice began at 0 and attempted 40 macroblocks, a start at 40 stays in the loop
  // and a start at 44 is deferred. The previous_deferred term then carries the deferral on to the
  // slices that follow.
  return in.previous_deferred || in.first_mb != in.previous_first_mb + in.previous_mbs_attempted;
}

}  // namespace vl
