#include "slice/slice_setup.h"

#include <cstring>

#include "kernels/recon/recon_selection.h"
#include "macroblock/entropy/cabac_engine.h"
#include "macroblock/entropy/mb_qp.h"
#include "macroblock/threading_mode.h"
#include "slice/deblock_pass.h"
#include "slice/dequant_tables.h"
#include "slice/slice_record.h"
#include "slice/slice_ref_tables.h"
#include "syntax/parameter_sets.h"

namespace vl {

namespace {

void setup_dequant(slice_worker& sw) {
  const seq_parameter_set& sps = *sw.active_sps;
  const pic_parameter_set& pps = *sw.active_pps;
  select_scaling_lists(sps, pps, sw.scaling_lists);
  build_dequant_tables_4x4(sw.dequant, sw.scaling_lists);
  const bool with_8x8 = pps.transform_8x8_mode_flag != 0;
  if (with_8x8) build_dequant_tables_8x8(sw.dequant, sw.scaling_lists);
  if (sps.qpprime_y_zero_transform_bypass_flag)
    flatten_bypass_tables(sw.dequant, with_8x8, sps.chroma_format_idc == CHROMA_444);
}

void setup_row_sync(slice_worker& sw) {
  if (sw.threading_mode == THREADING_PICTURES) {
    std::memset(sw.awaited_row_cache, 0xFF, sizeof sw.awaited_row_cache);
  } else if (sw.awaited_row_cache[0] < 0x7FFF) {
    for (std::int16_t& r : sw.awaited_row_cache) r = 0x7FFF;
  }
}

// Context states from the cache entry of the slice type when its QP (and for
// P and B its cabac_init_idc) match, else initialised and cached; then the
// arithmetic decoder starts at the first byte the slice reader has not cached.
void setup_cabac(slice_worker& sw, int slice_qp) {
  const int t = sw.slice_type;
  const int idc = sw.header->cabac_init_idc;
  if (t < 0 || t > 2) return;
  cabac_cache_entry& e = sw.cabac_context_cache[t];
  if (e.valid && e.slice_qp == slice_qp && (t == SLICE_I || e.cabac_init_idc == idc)) {
    std::memcpy(sw.cabac.cabac_contexts, e.states, cabac_context_count);
  } else {
    cabac_init_contexts(sw.cabac.cabac_contexts, t, idc, slice_qp);
    std::memcpy(e.states, sw.cabac.cabac_contexts, cabac_context_count);
    e.cabac_init_idc = idc;
    e.slice_qp = slice_qp;
    e.valid = 1;
  }
  const bit_reader& br = sw.slice_data_reader;
  const std::uint8_t* first = br.at.next - (16 - br.fill) / 8;
  const std::uint8_t* end = br.at.start + (br.size > 0 ? br.size / 8 : 0);
  cabac_start_decoder(sw.cabac.engine, first, end > first ? end : first);
}

// WEIGHTING_EXPLICIT_LUMA: some luma weight or offset differs from the default;
// WEIGHTING_EXPLICIT_CHROMA: likewise for chroma (clause 8.4.2.3 with explicit
// weights).
void setup_weighting(slice_worker& sw) {
  const slice_header& sh = *sw.header;
  const pic_parameter_set& pps = *sw.active_pps;
  sw.weighting_flags = 0;
  const bool explicit_p = sw.slice_type == SLICE_P && pps.weighted_pred_flag;
  const bool explicit_b = sw.slice_type == SLICE_B && pps.weighted_bipred_idc == BIPRED_EXPLICIT;
  if (!explicit_p && !explicit_b) return;
  sw.luma_log2_weight_denom = sh.luma_log2_weight_denom;
  sw.chroma_log2_weight_denom = sh.chroma_log2_weight_denom;
  const int luma_default = 1 << sh.luma_log2_weight_denom;
  const int chroma_default = 1 << sh.chroma_log2_weight_denom;
  for (int list = 0; list < 2 && sw.weighting_flags != WEIGHTING_EXPLICIT; ++list) {
    const int count = sw.num_ref_idx_active[list] < max_ref_idx ? sw.num_ref_idx_active[list] : max_ref_idx;
    for (int i = 0; i < count && sw.weighting_flags != WEIGHTING_EXPLICIT; ++i) {
      if (sh.luma_weight_flag[list][i] && (sh.luma_weight[list][i] != luma_default || sh.luma_offset[list][i] != 0))
        sw.weighting_flags |= WEIGHTING_EXPLICIT_LUMA;
      if (sh.chroma_weight_flag[list][i])
        for (int c = 0; c < 2; ++c)
          if (sh.chroma_weight[list][i][c] != chroma_default || sh.chroma_offset[list][i][c] != 0)
            sw.weighting_flags |= WEIGHTING_EXPLICIT_CHROMA;
    }
  }
}

// The macroblock-to-slice-group map of the slice (its change cycle is a slice
// header value); without a valid map the slice loop stops after the slice's
// first macroblock.
void setup_slice_groups(slice_worker& sw) {
  sw.pic.slice_group_map = nullptr;
  const pic_parameter_set& pps = *sw.active_pps;
  if (pps.num_slice_groups_minus1 <= 0) return;
  const seq_parameter_set& sps = *sw.active_sps;
  const slice_group_geometry g{sps_pic_width_in_mbs(sps), sps.pic_height_in_map_units_minus1 + 1,
                               sps.frame_mbs_only_flag, sw.header->field_pic_flag, sw.pic.mbaff_frame};
  if (slice_group_map_size(g) < sw.pic_size_in_mbs) return;
  if (build_slice_group_map(pps, g, sw.header->slice_group_change_cycle, sw.slice_group_map,
                            static_cast<std::int64_t>(sizeof sw.slice_group_map)))
    sw.pic.slice_group_map = sw.slice_group_map;
}

void setup_geometry(slice_worker& sw) {
  const seq_parameter_set& sps = *sw.active_sps;
  const int cf = sps.chroma_format_idc;
  sw.chroma_format = cf;
  sw.luma_depth = 8 + sps.bit_depth_luma_minus8;
  sw.chroma_depth = 8 + sps.bit_depth_chroma_minus8;
  sw.chroma_block_width = cf == CHROMA_444 ? 16 : 8;
  sw.chroma_block_height = cf == CHROMA_420 ? 8 : 16;
  sw.luma_sample_bytes = sw.luma_depth > 8 ? 2 : 1;
  sw.chroma_sample_bytes = sw.chroma_depth > 8 ? 2 : 1;
  const block_bases bases = block_bases_of(cf, sw.luma_depth > 8, sw.chroma_depth > 8);
  sw.luma_block_base = bases.luma;
  sw.chroma_inter_block_base = bases.chroma_inter;
  sw.chroma_block_base = bases.chroma_residual;
  sw.pic_width_in_mbs = sw.pic.width_mbs;
  sw.pic_height_in_mbs = sw.pic.height_mbs;
  sw.pic_size_in_mbs = sw.pic.size_mbs;
  sw.frame_size_in_mbs = sw.pic.frame_size_mbs;
}

void setup_kernels(slice_worker& sw) {
  slice_kernels& k = sw.kernels;
  const int cf = sw.chroma_format;
  const bool same = k.luma_transform4x4 && k.selected_luma_depth == sw.luma_depth &&
                    k.selected_chroma_depth == sw.chroma_depth && k.selected_chroma_format == cf &&
                    k.selected_luma_8bit_output == sw.pic.luma_8bit_output &&
                    k.selected_chroma_8bit_output == sw.pic.chroma_8bit_output;
  if (same) return;
  select_slice_kernels(k, kernel_tier_for(sw.cpu_feature_mask), sw.luma_depth, sw.chroma_depth, cf,
                       sw.pic.luma_8bit_output, sw.pic.chroma_8bit_output);
  k.selected_luma_depth = sw.luma_depth;
  k.selected_chroma_depth = sw.chroma_depth;
  k.selected_chroma_format = cf;
  k.selected_luma_8bit_output = sw.pic.luma_8bit_output;
  k.selected_chroma_8bit_output = sw.pic.chroma_8bit_output;
}

}  // namespace

void setup_slice_context(slice_worker& sw, const slice_setup_input& in) {
  sw.current_slice_record = in.record;
  sw.do_not_reconstruct = in.do_not_reconstruct;
  if (in.do_not_reconstruct) return;

  const slice_header& sh = *in.header;
  sw.header = in.header;
  sw.active_sps = in.sps;
  sw.active_pps = in.pps;
  sw.pic = in.picture;
  sw.slice_number = in.slice_number;
  sw.slice_type = sh.slice_type % 5;
  sw.num_ref_idx_active[0] = sh.num_ref_idx_l0_active_minus1 + 1;
  sw.num_ref_idx_active[1] = sh.num_ref_idx_l1_active_minus1 + 1;
  sw.slice_data_reader = in.reader;
  sw.skip_run_left = -1;
  sw.last_qp_delta = 0;
  sw.prev_mb_skipped = 0;
  sw.threading_mode = in.threading_mode;
  sw.export_switches = in.export_switches;
  sw.result_flag_summary = in.flag_summary ? in.flag_summary : &sw.own_flag_summary;
  sw.result_mbs_attempted = in.mbs_attempted ? in.mbs_attempted : &sw.own_mbs_attempted;
  setup_geometry(sw);

  setup_dequant(sw);
  setup_row_sync(sw);

  const int slice_qp = 26 + in.pps->pic_init_qp_minus26 + sh.slice_qp_delta;
  sw.qp.qp_luma = slice_qp;
  update_qp(sw, 0);
  if (in.pps->entropy_coding_mode_flag) setup_cabac(sw, slice_qp);
  setup_weighting(sw);
  setup_reference_tables(sw, in);
  setup_slice_groups(sw);
  const int mask_setting = in.motion_vector_mask_setting;
  sw.motion_vector_mask = mask_setting == 1 ? -2 : mask_setting == 2 ? -4 : -1;
  setup_kernels(sw);
  setup_inter_references(sw, in);  // after the kernels: which references they read in place
  sw.deblock_mode = deblock_setup_slice(sw.deblock, deblock_input_of(in, sw.kernels));
}

// Kernel selection of the per-slice set-up.
//
// Output of 9- and 10-bit pictures reduced to 8 bits (the buffer layout
// option, the picture's 8-bit output flags) changes nothing in decoding: the
// picture stores keep every sample at full depth, the reference pictures are
// read by the 16-bit inter kernels, the deblocking filter runs at their depth
// in the loop and in the deferred pass, and the reduction happens only when a
// picture is handed out (api/picture_handout). The stores installed here are
// therefore the full-depth ones whatever the 8-bit output flags say.
//
// The converting stores (`store_*_to_8bit`, the to_8bit slots of the recon
// tables) serve no decoding path: select_recon_kernels still answers them for
// a key that asks for 8-bit output, but no set-up builds such a key. They stay
// in the dsp_function_table, whose slots are fixed, and the kernel checker
// keeps their SIMD forms equal to the plain one. Their rule,
// min(255, (x + 2^(d-9)) >> (d-8)), is the one the hand-out applies, with the
// colour converter's row kernel over the cropped rows.
namespace {

// The 8-bit sets of one plane kind in a tier's table.
template <class Slots>
auto& of_kind(Slots& s, deblock_plane kind) {
  using enum deblock_plane;
  return kind == luma ? s.luma_8bit : kind == chroma420 ? s.chroma420_8bit : s.chroma422_8bit;
}

// The deblocking sets exist for 8 to 10 bits; the MMX tier has 8-bit sets only.
const deblock_edge_fn* deblock_set(kernel_tier tier, int depth, deblock_plane kind) {
  const dsp_function_table& t = dsp_functions;
  if (depth < 8 || depth > 10) return nullptr;
  if (depth == 8) {
    if (tier == kernel_tier::mmx) return of_kind(t.deblock_table_mmx, kind).data();
    return of_kind(tier == kernel_tier::sse2 ? t.deblock_table_sse2 : t.deblock_table_plain, kind).data();
  }
  const bool sse2 = tier == kernel_tier::sse2;
  if (kind == deblock_plane::luma)
    return dsp_by_depth(sse2 ? t.deblock_luma_set_by_depth_sse2 : t.deblock_luma_set_by_depth_plain, depth);
  const deblock_chroma_set_by_depth& c = sse2 ? t.deblock_chroma_set_by_depth_sse2 : t.deblock_chroma_set_by_depth_plain;
  return dsp_by_depth(kind == deblock_plane::chroma420 ? c.chroma420 : c.chroma422, depth);
}

}  // namespace

void select_slice_kernels(slice_kernels& k, kernel_tier tier, int luma_depth, int chroma_depth, int chroma_format_idc,
                          int luma_8bit_output, int chroma_8bit_output) {
  static_cast<void>(luma_8bit_output);
  static_cast<void>(chroma_8bit_output);
  const int cf = chroma_format_idc;
  recon_selection_key key;
  key.tier = tier;
  key.luma_bit_depth = luma_depth;
  key.chroma_bit_depth = chroma_depth;
  key.chroma_format_idc = cf;
  recon_kernel_selection r;
  if (!select_recon_kernels(key, r)) return;
  k.luma_dc_transform = r.luma_dc_transform;
  k.chroma_dc_transform = r.chroma_dc_transform;
  k.luma_transform4x4 = r.luma_transform4x4;
  k.luma_transform8x8 = r.luma_transform8x8;
  k.chroma_transform4x4 = r.chroma_transform4x4;
  k.chroma_transform8x8 = r.chroma_transform8x8;
  k.luma_coeff_transpose = r.luma_coeff_transpose;
  k.chroma_coeff_transpose = r.chroma_coeff_transpose;
  k.luma_residual_add_set = r.luma_residual_add_set;
  k.chroma_residual_add_set = r.chroma_residual_add_set;
  k.bypass_dpcm_luma = r.luma_bypass_dpcm;
  k.bypass_dpcm_chroma = r.chroma_bypass_dpcm;
  k.luma_store = r.luma_store;
  k.chroma_pair_store = r.chroma_pair_store;
  k.chroma_plane_store = r.chroma_plane_store;

  k.luma_cavlc_residual = luma_depth == 8 ? cavlc_residual_8bit : cavlc_residual_hbd;
  k.chroma_cavlc_residual = chroma_depth == 8 ? cavlc_residual_8bit : cavlc_residual_hbd;
  k.luma_cabac_residual = luma_depth == 8 ? cabac_residual_8bit : cabac_residual_hbd;
  k.chroma_cabac_residual = chroma_depth == 8 ? cabac_residual_8bit : cabac_residual_hbd;
  k.luma_intra_pred_table = *intra_pred_table_for(luma_depth, tier);
  const intra_chroma_pred_set* chroma_set = intra_chroma_pred_set_for(chroma_depth, cf, tier);
  k.chroma_intra_pred_set = chroma_set ? *chroma_set : intra_chroma_pred_set{};
  k.chroma_plane_intra_pred_table = *intra_pred_table_for(chroma_depth, tier);
  // The chroma planes of 4:4:4 are filtered like luma.
  using enum deblock_plane;
  k.luma_deblock_set = deblock_set(tier, luma_depth, luma);
  const deblock_plane chroma_kind = cf == CHROMA_444 ? luma : cf == CHROMA_422 ? chroma422 : chroma420;
  k.chroma_deblock_set = deblock_set(tier, chroma_depth, chroma_kind);
  k.deblock_inter_strengths = tier == kernel_tier::sse2 ? deblock_inter_strengths_sse2 : deblock_inter_strengths_plain;
  k.inter = choose_inter_kernels(tier, luma_depth, chroma_depth, cf);
}

inter_reference inter_reference_of(const picture_structure& st) {
  inter_reference v{};
  for (int c = 0; c < 3; ++c) {
    v.plane[c] = st.plane[c];
    v.pitch[c] = st.pitch[c];
  }
  v.luma_width = st.luma_width;
  v.luma_height = st.luma_height;
  v.chroma_width = st.chroma_width;
  v.chroma_height = st.chroma_height;
  v.luma_sample_bytes = st.luma_sample_bytes;
  v.chroma_sample_bytes = st.chroma_sample_bytes;
  v.mb_rows = st.height_mbs;
  v.row_done_events = st.row_done_events;
  return v;
}

void setup_inter_references(slice_worker& sw, const slice_setup_input& in) {
  inter_state& inter = sw.inter;
  std::memset(inter.ref_present, 0, sizeof inter.ref_present);
  std::memset(inter.ref_in_place, 0, sizeof inter.ref_in_place);
  inter.motion_store[0] = inter.motion_store[1] = nullptr;
  inter.transform_8x8_allowed = 0;
  inter.awaits_rows = sw.threading_mode == THREADING_PICTURES;
  const slice_record* r = in.references;
  if ((sw.slice_type != SLICE_P && sw.slice_type != SLICE_B) || !r) return;
  const inter_format f{sw.chroma_format, sw.luma_depth, sw.chroma_depth, sw.kernels.inter.chroma_weights};
  for (int row = 0; row < inter_list_rows; ++row)
    for (int i = 0; i < inter_list_entries; ++i) {
      const picture_structure* ref = r->ref_list[row][i];
      if (!ref || !ref->plane[0]) continue;
      inter.ref[row][i] = inter_reference_of(*ref);
      inter.ref_present[row][i] = 1;
      inter.ref_in_place[row][i] = reads_in_place(inter.ref[row][i], f);
    }
  if (r->structure)
    for (int l = 0; l < 2; ++l) inter.motion_store[l] = r->structure->motion[l];
}

namespace {

colocated_structure colocated_of(const picture_structure& st) {
  colocated_structure c{};
  c.records = st.mb_records;
  for (int l = 0; l < 2; ++l) c.motion[l] = st.motion[l];
  c.row_done_events = st.row_done_events;
  c.width_mbs = st.width_mbs;
  c.height_mbs = st.height_mbs;
  c.size_mbs = st.size_mbs;
  return c;
}

// The direct-prediction state of a B slice: list 1 entry 0's picture and the
// slice's direct mode.
void setup_direct_state(slice_worker& sw, const slice_record& r) {
  direct_slice_state& d = sw.direct;
  d = direct_slice_state{};
  d.spatial = r.header.direct_spatial_mv_pred_flag;
  d.inference_8x8 = sw.active_sps->direct_8x8_inference_flag;
  d.wait_rows = sw.threading_mode == THREADING_PICTURES;
  reset_direct_waits(d);
  const picture_structure* col = r.ref_count[1] > 0 ? r.ref_list[1][0] : nullptr;
  if (!col || !col->picture) return;
  d.available = 1;
  d.first_kind = col->identity & 3;
  for (int k = 0; k < 3; ++k) d.col[k] = colocated_of(col->picture->structure[k]);
}

}  // namespace

void setup_reference_tables(slice_worker& sw, const slice_setup_input& in) {
  if ((sw.slice_type != SLICE_P && sw.slice_type != SLICE_B) || !in.references) return;
  const pic_parameter_set& pps = *in.pps;
  const std::int32_t implicit = setup_slice_ref_tables(sw.ref_tables, *in.references, pps.weighted_bipred_idc);
  if (sw.slice_type != SLICE_B) return;
  setup_direct_state(sw, *in.references);
  if (pps.weighted_bipred_idc == BIPRED_IMPLICIT) {
    sw.weighting_flags = implicit;
    sw.luma_log2_weight_denom = 5;
    sw.chroma_log2_weight_denom = 5;
  }
}

}  // namespace vl
