// The steps that the single-plane drivers of both source kinds (packed YUV,
// "VUYA"/"AYUV" and RGB destinations) share to make one destination row from
// several source rows: the blend of two rows of each plane and the field
// interpolation from four. The 8-bit results go to scratch rows 0 (luma), 1
// and 2 (chroma) before the destination's row kernel converts them; deeper
// rows are first reduced into wide scratch rows 0, 1, ... in the order luma,
// U, V. Forced inline like the row steps of cc_driver_frame.h.
#pragma once

#include <cstdint>

#include "colour/cc_driver_frame.h"
#include "colour/cc_row_kernel_table.h"

namespace vl::detail {

// One source row of each plane.
struct cc_yuv_rows {
  const std::uint8_t* y;
  const std::uint8_t* u;
  const std::uint8_t* v;
};

// The destination's Y/U/V row kernel and the variant's kernel bundle.
template <cc_variant Variant, format_index Dest>
struct cc_single_plane_kernels {
  static_assert(cc_has_yuv_row_kernel<Dest>, "destination without a Y/U/V row kernel");
  static constexpr cc_yuv_row_fn row = cc_yuv_row_kernels[Dest][Variant];
  static constexpr cc_variant_kernels k = cc_kernels_by_variant[Variant];
};

// Destination row `dst` from the rounded means of rows `a` and `b`.
template <cc_variant Variant, format_index Dest>
[[gnu::always_inline]] inline void cc_blend_yuv_step(const conversion_params* p, const cc_yuv_rows& a,
                                                     const cc_yuv_rows& b, std::uint8_t* dst) {
  using kernels = cc_single_plane_kernels<Variant, Dest>;
  const std::int32_t w = p->width, cw = p->width >> 1;
  cc_row_stage<kernels::k.shift> stage{p};
  const cc_blend_yuv_row_args m{stage(a.y, w),     stage(b.y, w),     stage(a.u, cw),
                                stage(b.u, cw),    stage(a.v, cw),    stage(b.v, cw),
                                p->scratch_row[0], p->scratch_row[1], p->scratch_row[2], w};
  kernels::k.blend_yuv(&m);
  const cc_yuv_row_args out{m.y_dst, m.u_dst, m.v_dst, dst, w};
  kernels::row(&out);
}

// Destination row `dst` by (-1, 5, 5, -1) / 8 from the four rows `taps`.
template <cc_variant Variant, format_index Dest>
[[gnu::always_inline]] inline void cc_interp_yuv_step(const conversion_params* p, const cc_yuv_rows (&taps)[4],
                                                      std::uint8_t* dst) {
  using kernels = cc_single_plane_kernels<Variant, Dest>;
  const std::int32_t w = p->width, cw = p->width >> 1;
  cc_row_stage<kernels::k.shift> stage{p};
  cc_interp4_yuv_row_args f{{}, {}, {}, p->scratch_row[0], p->scratch_row[1], p->scratch_row[2], w};
  for (int t = 0; t < 4; ++t) f.y[t] = stage(taps[t].y, w);
  for (int t = 0; t < 4; ++t) f.u[t] = stage(taps[t].u, cw);
  for (int t = 0; t < 4; ++t) f.v[t] = stage(taps[t].v, cw);
  kernels::k.interp4_yuv(&f);
  const cc_yuv_row_args out{f.y_dst, f.u_dst, f.v_dst, dst, w};
  kernels::row(&out);
}

}  // namespace vl::detail
