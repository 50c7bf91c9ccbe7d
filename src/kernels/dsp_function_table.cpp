// The one dsp_function_table, composed at compile time from the initializers of
// the kernel families. The by-depth arrays point into the record itself.
#include "kernels/dsp_function_table.h"

namespace vl {

// Builds the whole record as a compile-time constant, so no set-up call has to run before it is
// used. Sub-tables come from the family initializers, while all by-depth members except the
// luma_to_8bit ones are made from a reference to a table in this same object. Storing such
// addresses is a constant expression because the object has static storage, but a copy of the
// record would still point into this one. Designated initializers must follow the member order of
// the struct, so both lists change together. The extern declaration in the header, seen first,
// gives this constexpr object external linkage.
constexpr dsp_function_table dsp_functions = {
    .coeff_transpose_table_plain = make_coeff_transpose_table_plain(),
    .coeff_transpose_table_sse2 = make_coeff_transpose_table_sse2(),

    .recon_table_plain = make_recon_table_plain(),
    .residual_add_group_by_depth_plain = make_residual_add_group_by_depth(dsp_functions.recon_table_plain),
    .chroma420_add_set_by_depth_plain = make_chroma420_add_set_by_depth(dsp_functions.recon_table_plain),
    .luma_to_8bit_by_depth_plain = make_luma_to_8bit_by_depth_plain(),
    .chroma_to_8bit_pair_by_depth_plain = make_chroma_to_8bit_pair_by_depth(dsp_functions.recon_table_plain),

    .recon_table_mmx = make_recon_table_mmx(),
    .residual_add_group_by_depth_mmx = make_residual_add_group_by_depth(dsp_functions.recon_table_mmx),
    .chroma420_add_set_by_depth_mmx = make_chroma420_add_set_by_depth(dsp_functions.recon_table_mmx),
    .luma_to_8bit_by_depth_mmx = make_luma_to_8bit_by_depth_mmx(),
    .chroma_to_8bit_pair_by_depth_mmx = make_chroma_to_8bit_pair_by_depth(dsp_functions.recon_table_mmx),

    .recon_table_sse2 = make_recon_table_sse2(),
    .residual_add_group_by_depth_sse2 = make_residual_add_group_by_depth(dsp_functions.recon_table_sse2),
    .chroma420_add_set_by_depth_sse2 = make_chroma420_add_set_by_depth(dsp_functions.recon_table_sse2),
    .luma_to_8bit_by_depth_sse2 = make_luma_to_8bit_by_depth_sse2(),
    .chroma_to_8bit_pair_by_depth_sse2 = make_chroma_to_8bit_pair_by_depth(dsp_functions.recon_table_sse2),

    .inter_table_plain = inter_table_plain_init,
    .inter_hbd_table_plain = inter_hbd_table_plain_init,
    .luma_interp_group_by_depth_plain = make_luma_interp_group_by_depth(dsp_functions.inter_hbd_table_plain),
    .chroma_interp_hbd_table_plain = chroma_interp_hbd_table_plain_init,
    .chroma_interp_set_by_depth_plain = make_chroma_interp_set_by_depth(dsp_functions.inter_hbd_table_plain,
                                                                        dsp_functions.chroma_interp_hbd_table_plain),
    .wpred_hbd_table_plain = wpred_hbd_table_plain_init,
    .wpred_set_by_depth_plain = make_wpred_set_by_depth(dsp_functions.wpred_hbd_table_plain),
    .inter_table_mmx = inter_table_mmx_init,
    .inter_table_sse2 = inter_table_sse2_init,
    .inter_hbd_table_sse2 = inter_hbd_table_sse2_init,
    .luma_interp_group_by_depth_sse2 = make_luma_interp_group_by_depth(dsp_functions.inter_hbd_table_sse2),
    .chroma_interp_hbd_table_sse2 = chroma_interp_hbd_table_sse2_init,
    .chroma_interp_set_by_depth_sse2 = make_chroma_interp_set_by_depth(dsp_functions.inter_hbd_table_sse2,
                                                                       dsp_functions.chroma_interp_hbd_table_sse2),
    .wpred_hbd_table_sse2 = wpred_hbd_table_sse2_init,
    .wpred_set_by_depth_sse2 = make_wpred_set_by_depth(dsp_functions.wpred_hbd_table_sse2),

    .deblock_table_plain = deblock_table_plain_init,
    .deblock_luma_set_by_depth_plain = make_deblock_luma_set_by_depth(dsp_functions.deblock_table_plain),
    .deblock_chroma_hbd_table_plain = deblock_chroma_hbd_table_plain_init,
    .deblock_chroma_set_by_depth_plain = make_deblock_chroma_set_by_depth(dsp_functions.deblock_chroma_hbd_table_plain),
    .deblock_table_mmx = deblock_table_mmx_init,
    .deblock_table_sse2 = deblock_table_sse2_init,
    .deblock_luma_set_by_depth_sse2 = make_deblock_luma_set_by_depth(dsp_functions.deblock_table_sse2),
    .deblock_chroma_hbd_table_sse2 = deblock_chroma_hbd_table_sse2_init,
    .deblock_chroma_set_by_depth_sse2 = make_deblock_chroma_set_by_depth(dsp_functions.deblock_chroma_hbd_table_sse2),
};

// The by-depth arrays hold addresses inside the record.
static_assert(dsp_functions.residual_add_group_by_depth_plain[0] == dsp_functions.recon_table_plain.residual_add_hbd[0].data());
// Index 3 is bit depth 12, and its 4:2:0 add set starts at the fourth entry of that depth's group
// instead of at the group's start. With seven entries per depth, that is entry 3 * 7 + 3 = 24 of
// residual_add_hbd, so a new entry placed ahead of it in the group would shift the set.
static_assert(dsp_functions.chroma420_add_set_by_depth_sse2[3] == &dsp_functions.recon_table_sse2.residual_add_hbd[3][3]);
// This array has separate halves for put and avg, each indexed by bit depth - 9, so avg[1] must be
// the 10-bit averaging set. Comparing addresses shows that the helper points at the member of this
// record and not at the initializer it was copied from.
static_assert(dsp_functions.luma_interp_group_by_depth_plain.avg[1] == &dsp_functions.inter_hbd_table_plain.luma_avg_10bit);

}  // namespace vl
