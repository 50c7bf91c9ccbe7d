// Macroblock information export, macroblock side: after a macroblock is
// parsed and before it is reconstructed, its entry, prediction block entries
// (intra modes, motion slots) and residual block entries with their levels,
// scaled coefficients and residuals are written into the structure's export
// areas (slice_picture::export_area; layouts in vl_hb_dec_avc.h, sizes in
// mbinfo_layout.h). Every write lies in the current macroblock's part of an
// area, so slices decoded side by side never write the same bytes.
//
// With levels or scaled values asked for, the macroblock layer keeps the
// levels raw in raster order and defers the transforms
// (set_residual_switches); the export then scales and transforms them with the
// slice's own kernels, leaving in the coefficient buffer exactly the residuals
// that ordinary decoding leaves, so the reconstruction does not change.
//
// Threading: on the thread that owns the slice_worker.
#pragma once

namespace vl {

struct slice_worker;

// Exports the current macroblock (`current_mb` complete, QP final). Called by
// the slice loop when export bit 0 of the slice is set.
void mbinfo_export_mb(slice_worker& sw);

// The coefficient stage of a macroblock parsed with raw levels in raster
// order: scales the coded blocks in place (DC transforms included), then runs
// the inverse transforms over them. Nothing for I_PCM; no scaling or transform
// under transform bypass.
void mbinfo_dequantise(slice_worker& sw);
void mbinfo_run_transforms(slice_worker& sw);

namespace detail {
// The residual block entries of the current macroblock and their values;
// `levels` and `scaled` are copies of the coefficient buffer before and after
// scaling (null when not taken). Answers the number of entries.
int mbinfo_residual_blocks(slice_worker& sw, const unsigned char* levels, const unsigned char* scaled);
// In a copy of the coefficient buffer as parsed: the Intra_16x16 DC levels,
// which the parser places transposed for the DC transform, onto the blocks
// they belong to (the level at column x, row y of the DC matrix into block
// column x, row y).
void mbinfo_spatial_dc_levels(const slice_worker& sw, unsigned char* levels);
}  // namespace detail

}  // namespace vl
