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
#include "colour/cc_single_plane_steps.h"
#include "colour/drivers_420_single_plane/cc_schedule_420.h"

namespace vl::detail {

template <cc_variant Variant, format_index Dest>
void cc_drv_420_progressive(const conversion_params* p) {
  using kernels = cc_single_plane_kernels<Variant, Dest>;
  const std::ptrdiff_t pairs = p->height >> 1;
  for (std::ptrdiff_t k = 0; k < pairs; ++k) {
    const std::uint8_t* u = row_at(p->src_u, p->src_stride_u, k);
    const std::uint8_t* v = row_at(p->src_v, p->src_stride_v, k);
    for (std::ptrdiff_t r = 2 * k; r < 2 * k + 2; ++r) {
      const cc_yuv_row_args a{row_at(p->src_y, p->src_stride_y, r), u, v,
                              row_at(p->dst_plane[0], p->dst_stride[0], r), p->width};
      emit_yuv_row<kernels::row, kernels::k.shift>(p, a);
    }
  }
}

template <cc_variant Variant, format_index Dest, cc_mode Mode>
void cc_drv_420_single_plane(const conversion_params* p) {
  using kernels = cc_single_plane_kernels<Variant, Dest>;
  constexpr cc_variant_kernels k = kernels::k;
  static_assert(Mode != CC_MODE_PROGRESSIVE, "mode 0 has its own design");
  const std::int32_t w = p->width, cw = p->width >> 1;
  auto rows = [&](std::int32_t luma, std::int32_t chroma) {
    return cc_yuv_rows{row_at(p->src_y, p->src_stride_y, luma), row_at(p->src_u, p->src_stride_u, chroma),
                       row_at(p->src_v, p->src_stride_v, chroma)};
  };
  cc_schedule_420<Mode>(p->height, p->field_select, [&](const cc_step_420& s) {
    std::uint8_t* dst = row_at(p->dst_plane[0], p->dst_stride[0], s.dst);
    switch (s.op) {
      case cc_step_420::copy: {
        const cc_yuv_rows r = rows(s.luma[0], s.chroma[0]);
        emit_yuv_row<kernels::row, k.shift>(p, {r.y, r.u, r.v, dst, w});
        return;
      }
      case cc_step_420::blend:
        cc_blend_yuv_step<Variant, Dest>(p, rows(s.luma[0], s.chroma[0]), rows(s.luma[1], s.chroma[1]), dst);
        return;
      case cc_step_420::interp: {
        const cc_yuv_rows taps[4] = {rows(s.luma[0], s.chroma[0]), rows(s.luma[1], s.chroma[1]),
                                     rows(s.luma[2], s.chroma[2]), rows(s.luma[3], s.chroma[3])};
        cc_interp_yuv_step<Variant, Dest>(p, taps, dst);
        return;
      }
      case cc_step_420::filter: {
        constexpr int out = Mode == CC_MODE_CHROMA_FILTER ? 0 : 1;
        cc_row_stage<k.shift> stage{p};
        const std::uint8_t* y = stage(row_at(p->src_y, p->src_stride_y, s.luma[0]), w);
        cc_chroma6_row_args f{{}, {}, &cc_chroma6_coefficients, p->scratch_row[out], p->scratch_row[out + 1], w};
        for (int t = 0; t < 6; ++t) f.first[t] = stage(row_at(p->src_u, p->src_stride_u, s.chroma[t]), cw);
        for (int t = 0; t < 6; ++t) f.second[t] = stage(row_at(p->src_v, p->src_stride_v, s.chroma[t]), cw);
        k.chroma_6tap(&f);
        const cc_yuv_row_args a{y, p->scratch_row[out], p->scratch_row[out + 1], dst, w};
        kernels::row(&a);
        return;
      }
    }
  });
}

}  // namespace vl::detail
