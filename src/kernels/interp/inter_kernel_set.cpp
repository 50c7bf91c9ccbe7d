// Selection of the inter-prediction kernels of a slice from the dsp_function_table.
#include "kernels/interp/inter_kernel_set.h"

#include "syntax/parameter_sets.h"

namespace vl {
namespace {

// Narrows the function table in steps to the kernels one slice needs. form_for picks the
// sub-tables of a tier and depth, luma_kernels takes the luma and weighting sets from them, and
// choose_inter_kernels does this once for the luma depth and once for the chroma depth before
// arranging the results by block width. The 8-bit slots are reached through t8, deeper samples
// through the other three pointers. The results mostly point into the table, which must outlive
// them.
struct form_view {
  const inter_slots* t8;
  const luma_interp_group_by_depth* luma_hbd;
  const chroma_interp_set_by_depth* chroma_hbd;
  const wpred_set_by_depth* wpred_hbd;
};

// The tables of a tier for one sample depth (the MMX tier has no 16-bit kernels).
form_view form_for(const dsp_function_table& t, kernel_tier tier, int depth) {
  if (tier == kernel_tier::sse2)
    return {&t.inter_table_sse2, &t.luma_interp_group_by_depth_sse2, &t.chroma_interp_set_by_depth_sse2,
            &t.wpred_set_by_depth_sse2};
  // The null pointers are not followed, because depth 8 is served from t8 alone. Luma and chroma
  // are resolved separately, so 8-bit luma can use MMX while 10-bit chroma falls through to plain.
  if (tier == kernel_tier::mmx && depth == 8) return {&t.inter_table_mmx, nullptr, nullptr, nullptr};
  return {&t.inter_table_plain, &t.luma_interp_group_by_depth_plain, &t.chroma_interp_set_by_depth_plain,
          &t.wpred_set_by_depth_plain};
}

struct luma_pick {
  const luma_interp_triple *put, *avg;
  const wpred_single_set* single;
  const wpred_bi_set* bi;
};

luma_pick luma_kernels(const form_view& f, int depth) {
  if (depth == 8) return {&f.t8->luma_put, &f.t8->luma_avg, &f.t8->wpred_single, &f.t8->wpred_bi};
  return {dsp_by_depth(f.luma_hbd->put, depth), dsp_by_depth(f.luma_hbd->avg, depth),
          dsp_by_depth(f.wpred_hbd->single, depth), dsp_by_depth(f.wpred_hbd->bi, depth)};
}

}  // namespace

inter_kernel_choice choose_inter_kernels(kernel_tier tier, int bit_depth_luma, int bit_depth_chroma,
                                         int chroma_format_idc, const dsp_function_table& table) {
  // Value-initialisation makes the early return below yield null pointers throughout, even if only
  // one of the two depths is unsupported.
  inter_kernel_choice c{};
  auto supported = [](int depth) { return depth >= 8 && depth <= 10; };
  if (!supported(bit_depth_luma) || !supported(bit_depth_chroma)) return c;

  const luma_pick luma = luma_kernels(form_for(table, tier, bit_depth_luma), bit_depth_luma);
  const form_view chroma_form = form_for(table, tier, bit_depth_chroma);
  // Luma-style kernels at the chroma depth: they interpolate 4:4:4 chroma planes and also supply
  // chroma weighting in every format.
  const luma_pick plane = luma_kernels(chroma_form, bit_depth_chroma);
  const bool c422 = chroma_format_idc == CHROMA_422;
  c.luma_put = luma.put;
  c.luma_avg = luma.avg;
  c.luma_single = luma.single;
  c.luma_bi = luma.bi;
  c.plane444_put = plane.put;
  c.plane444_avg = plane.avg;
  c.chroma_single = plane.single;
  c.chroma_bi = plane.bi;
  c.chroma_wpred_skip = chroma_format_idc < CHROMA_444 ? 1 : 0;
  if (bit_depth_chroma == 8) {
    c.chroma_put = c422 ? &chroma_form.t8->chroma_put_422 : &chroma_form.t8->chroma_put_420;
    c.chroma_avg = c422 ? &chroma_form.t8->chroma_avg_422 : &chroma_form.t8->chroma_avg_420;
  } else {
    // Not null here: form_for leaves it null only for depth 8, which the other branch handles.
    const chroma_interp_set_by_depth& s = *chroma_form.chroma_hbd;
    c.chroma_put = dsp_by_depth(c422 ? s.put_422 : s.put_420, bit_depth_chroma);
    c.chroma_avg = dsp_by_depth(c422 ? s.avg_422 : s.avg_420, bit_depth_chroma);
  }
  c.chroma_weights = chroma_format_idc == CHROMA_420 ? chroma_weights_420.data() : chroma_weights_422.data();

  for (int k = 0; k < 3; ++k) {
    const auto uk = static_cast<std::size_t>(k);
    // Shifts the weighting entry to the chroma width: below 4:4:4, luma width 16 (k = 0) takes
    // entry 1 for width 8, and k = 2 takes entry 3 for width 2.
    const auto ck = static_cast<std::size_t>(k + c.chroma_wpred_skip);
    // Reads the pointers set above, so it must come after them. The initialisers are positional
    // and must follow the field order of inter_kernel_set; luma groups are kept by address, the
    // other kernels as function pointers.
    c.sets[uk] = {{&(*c.luma_put)[uk], (*c.chroma_put)[uk], &(*c.plane444_put)[uk]},
                  {&(*c.luma_avg)[uk], (*c.chroma_avg)[uk], &(*c.plane444_avg)[uk]},
                  (*c.luma_single)[uk],
                  (*c.luma_bi)[uk],
                  (*c.chroma_single)[ck],
                  (*c.chroma_bi)[ck]};
  }
  return c;
}

}  // namespace vl
