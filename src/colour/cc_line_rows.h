// Line filter row kernels: one new row from several rows of one plane. Every
// form of an operation writes the same bytes. Plain forms walk from the last
// position down to 0 (a width below 1, or below 2 where chroma is involved,
// writes nothing); the SIMD forms start one step before the row end and go
// down a step at a time while the position is not negative, so they write
// whole steps only. Output rows never overlap input rows. No form needs
// aligned rows (the output may be a host frame row at any address): the MMX
// forms move 4 and 8 bytes, non-temporal ones included, and the SSE2 forms use
// the unaligned moves (the coefficient block alone is read aligned).
//
// blend_plane, halve_chroma (cc_blend_row_args): dst[i] = (a[i] + b[i] + 1) >> 1
// for `width` samples.
// - plain: any alignment, width >= 1.
// - mmx: 4 samples per step (4-byte loads); width a positive multiple of 4.
// - mmxext blend_plane: 8 samples per step starting at width - 8 and moving
//   down by 4 (a sample may be written twice with the same value); width a
//   multiple of 4 and at least 8; non-temporal stores.
// - mmxext halve_chroma: 8 samples per step, non-temporal stores; width a
//   positive multiple of 8.
// - sse2: 16 samples per step; width a positive multiple of 16; any
//   alignment.
//
// blend_yuv (cc_blend_yuv_row_args): the same mean for width luma samples and
// width / 2 samples of each chroma row; chroma position i goes with luma 2i and
// 2i + 1. Steps of 4 chroma / 8 luma (mmx), 8 / 16 (mmxext), 16 / 32 (sse2);
// width a positive multiple of twice the chroma step (plain: width >= 2).
//
// interp4_plane (cc_interp4_row_args): v = 5 (b + c) - (a + d) + 4; dst = 0
// when v < 0, else min(255, v >> 3). Steps of 4 (mmx), 8 (mmxext,
// non-temporal stores), 16 (sse2).
// interp4_yuv (cc_interp4_yuv_row_args): the same filter over Y, U and V with
// the steps of blend_yuv.
//
// chroma_6tap (cc_chroma6_row_args): for each of the width / 2 positions of
// each output, on unsigned 16-bit values: p = sat(r0 c0 + r2 c2) - r1 c1
// (clamped at 0), q = sat(r3 c3 + r5 c5) - r4 c4 (clamped at 0), s = sat(p +
// q); dst = 255 when s >= 0xFF80, else (s + 128) >> 8. Each partial sum is
// clamped on its own before they are added. mmx (also serving variant 2): 4
// positions per step (4-byte loads); sse2: 8 per step (8-byte loads and
// stores). The coefficient block is read as 16-byte aligned lanes.
#pragma once

#include "colour/cc_row_args.h"

namespace vl::detail {

void cc_row_blend_plane_plain(const cc_blend_row_args* a);
void cc_row_blend_plane_mmx(const cc_blend_row_args* a);
void cc_row_blend_plane_mmxext(const cc_blend_row_args* a);
void cc_row_blend_plane_sse2(const cc_blend_row_args* a);

void cc_row_blend_yuv_plain(const cc_blend_yuv_row_args* a);
void cc_row_blend_yuv_mmx(const cc_blend_yuv_row_args* a);
void cc_row_blend_yuv_mmxext(const cc_blend_yuv_row_args* a);
void cc_row_blend_yuv_sse2(const cc_blend_yuv_row_args* a);

void cc_row_interp4_plane_plain(const cc_interp4_row_args* a);
void cc_row_interp4_plane_mmx(const cc_interp4_row_args* a);
void cc_row_interp4_plane_mmxext(const cc_interp4_row_args* a);
void cc_row_interp4_plane_sse2(const cc_interp4_row_args* a);

void cc_row_interp4_yuv_plain(const cc_interp4_yuv_row_args* a);
void cc_row_interp4_yuv_mmx(const cc_interp4_yuv_row_args* a);
void cc_row_interp4_yuv_mmxext(const cc_interp4_yuv_row_args* a);
void cc_row_interp4_yuv_sse2(const cc_interp4_yuv_row_args* a);

void cc_row_halve_chroma_plain(const cc_blend_row_args* a);
void cc_row_halve_chroma_mmx(const cc_blend_row_args* a);
void cc_row_halve_chroma_mmxext(const cc_blend_row_args* a);
void cc_row_halve_chroma_sse2(const cc_blend_row_args* a);

void cc_row_chroma_6tap_plain(const cc_chroma6_row_args* a);
void cc_row_chroma_6tap_mmx(const cc_chroma6_row_args* a);
void cc_row_chroma_6tap_sse2(const cc_chroma6_row_args* a);

}  // namespace vl::detail
