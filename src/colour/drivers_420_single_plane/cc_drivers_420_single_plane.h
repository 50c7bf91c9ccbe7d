// Picture drivers from planar 4:2:0 to single-plane 8-bit destinations: the
// packed 4:2:2 YUV layouts, "AYUV"/"VUYA" and every RGB layout.
//
// One design per mode serves every (variant, destination): the destination's
// row kernel and the variant's kernel bundle are its only parameters.
// - Mode 0 (progressive): luma row r with chroma row r / 2. Destination rows
//   0 to 2 * (height >> 1) - 1 are written, each once, in ascending order;
//   with an odd height the last row keeps its contents (a 4:2:0 source of odd
//   height has height >> 1 chroma rows). Strips of a multiple of 4 rows
//   convert exactly as the same rows of one call.
// - Modes 1 to 6: the schedules of cc_schedule_420.h. A blended, interpolated
//   or filtered row goes through the 8-bit scratch rows before the row kernel
//   converts it (mode 4 filters into scratch rows 0 and 1, mode 5 into 1 and
//   2, modes 2 and 3 use all three).
// Deeper samples are reduced to 8 bits into the wide scratch rows right
// before a kernel reads them, one wide row per row the kernel reads (luma over
// `width` samples, chroma over width / 2), and before any filtering. Each
// chroma plane is stepped by its own stride.
#pragma once

#include <cstddef>

#include "colour/cc_driver_frame.h"
#include "colour/cc_row_kernel_table.h"
#include "colour/drivers_420_single_plane/cc_schedule_420.h"

namespace vl::detail {

template <int Variant, int Dest>
void cc_drv_420_progressive(const conversion_params* p) {
  constexpr cc_yuv_row_fn row = cc_yuv_row_kernels[Dest][Variant];
  constexpr cc_shift_row_fn shift = cc_kernels_by_variant[Variant].shift;
  static_assert((Dest >= fmt_uyvy && Dest <= fmt_r555) || Dest == fmt_r24c, "destination without a Y/U/V row kernel");
  const std::ptrdiff_t pairs = p->height >> 1;
  for (std::ptrdiff_t k = 0; k < pairs; ++k) {
    const std::uint8_t* u = row_at(p->src_u, p->src_stride_u, k);
    const std::uint8_t* v = row_at(p->src_v, p->src_stride_v, k);
    for (std::ptrdiff_t r = 2 * k; r < 2 * k + 2; ++r) {
      const cc_yuv_row_args a{row_at(p->src_y, p->src_stride_y, r), u, v,
                              row_at(p->dst_plane[0], p->dst_stride[0], r), p->width};
      emit_yuv_row<row, shift>(p, a);
    }
  }
}

namespace single_plane_detail {

// The source rows a step names, reduced to 8 bits into consecutive wide
// scratch rows (from `first`) when the source is deeper.
struct row_stage {
  const conversion_params* p;
  cc_shift_row_fn shift;
  int next;
  const std::uint8_t* operator()(const std::uint8_t* src, std::int32_t count) {
    if (p->src_bit_depth == 8) return src;
    const cc_shift_row_args s{src, p->scratch_wide_row[next++], count};
    shift(&s, p->src_bit_depth);
    return s.dst;
  }
};

}  // namespace single_plane_detail

template <int Variant, int Dest, int Mode>
void cc_drv_420_single_plane(const conversion_params* p) {
  constexpr cc_yuv_row_fn row = cc_yuv_row_kernels[Dest][Variant];
  constexpr cc_variant_kernels k = cc_kernels_by_variant[Variant];
  static_assert((Dest >= fmt_uyvy && Dest <= fmt_r555) || Dest == fmt_r24c, "destination without a Y/U/V row kernel");
  static_assert(Mode >= CC_MODE_INTERLACED && Mode <= CC_MODE_FIELD_SWAP, "mode 0 has its own design");
  const std::int32_t w = p->width, cw = p->width >> 1;
  auto Y = [&](std::int32_t r) { return row_at(p->src_y, p->src_stride_y, r); };
  auto U = [&](std::int32_t c) { return row_at(p->src_u, p->src_stride_u, c); };
  auto V = [&](std::int32_t c) { return row_at(p->src_v, p->src_stride_v, c); };
  cc_schedule_420<Mode>(p->height, p->field_select, [&](const cc_step_420& s) {
    std::uint8_t* dst = row_at(p->dst_plane[0], p->dst_stride[0], s.dst);
    single_plane_detail::row_stage stage{p, k.shift, 0};
    switch (s.op) {
      case cc_step_420::copy: {
        const cc_yuv_row_args a{Y(s.luma[0]), U(s.chroma[0]), V(s.chroma[0]), dst, w};
        emit_yuv_row<row, k.shift>(p, a);
        return;
      }
      case cc_step_420::blend: {
        const std::uint8_t* ya = stage(Y(s.luma[0]), w);
        const std::uint8_t* yb = stage(Y(s.luma[1]), w);
        const std::uint8_t* ua = stage(U(s.chroma[0]), cw);
        const std::uint8_t* ub = stage(U(s.chroma[1]), cw);
        const std::uint8_t* va = stage(V(s.chroma[0]), cw);
        const std::uint8_t* vb = stage(V(s.chroma[1]), cw);
        const cc_blend_yuv_row_args b{ya, yb, ua, ub, va, vb, p->scratch_row[0], p->scratch_row[1], p->scratch_row[2], w};
        k.blend_yuv(&b);
        break;
      }
      case cc_step_420::interp: {
        cc_interp4_yuv_row_args f{{}, {}, {}, p->scratch_row[0], p->scratch_row[1], p->scratch_row[2], w};
        for (int t = 0; t < 4; ++t) f.y[t] = stage(Y(s.luma[t]), w);
        for (int t = 0; t < 4; ++t) f.u[t] = stage(U(s.chroma[t]), cw);
        for (int t = 0; t < 4; ++t) f.v[t] = stage(V(s.chroma[t]), cw);
        k.interp4_yuv(&f);
        break;
      }
      case cc_step_420::filter: {
        constexpr int out = Mode == CC_MODE_CHROMA_FILTER ? 0 : 1;
        const std::uint8_t* y = stage(Y(s.luma[0]), w);
        cc_chroma6_row_args f{{}, {}, &cc_chroma6_coefficients, p->scratch_row[out], p->scratch_row[out + 1], w};
        for (int t = 0; t < 6; ++t) f.first[t] = stage(U(s.chroma[t]), cw);
        for (int t = 0; t < 6; ++t) f.second[t] = stage(V(s.chroma[t]), cw);
        k.chroma_6tap(&f);
        const cc_yuv_row_args a{y, p->scratch_row[out], p->scratch_row[out + 1], dst, w};
        row(&a);
        return;
      }
    }
    const cc_yuv_row_args a{p->scratch_row[0], p->scratch_row[1], p->scratch_row[2], dst, w};
    row(&a);
  });
}

}  // namespace vl::detail
