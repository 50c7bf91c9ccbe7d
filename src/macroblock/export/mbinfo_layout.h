// Areas of the macroblock information export: which export switch makes each
// area, and how many bytes each macroblock takes in it. The picture buffer
// set-up sizes the areas from these numbers, the structures place their parts
// with them, and the export writes at mb_address times them, so an area index
// never leaves its area.
//
// Switches (bits of the third word of the export options):
//   bit 0 macroblock entries, prediction block entries, residual block entries;
//   bit 1 level values; bit 2 scaled values; bit 3 residual values;
//   bit 4 prediction mode bytes; bit 5 motion vectors, differences, reference
//   indices. Only bit 0 makes the export run; the others need it.
#pragma once

#include <cstdint>

#include "syntax/parameter_sets.h"

namespace vl {

inline constexpr std::uint32_t export_run = 0x1;
inline constexpr std::uint32_t export_levels = 0x2;
inline constexpr std::uint32_t export_scaled = 0x4;
inline constexpr std::uint32_t export_residuals = 0x8;
inline constexpr std::uint32_t export_pred_modes = 0x10;
inline constexpr std::uint32_t export_motion = 0x20;
inline constexpr std::uint32_t export_switch_mask = 0x3F;
// The coefficient stage (scaling and transforms) runs inside the export.
inline constexpr std::uint32_t export_coefficient_stage = export_levels | export_scaled;
inline constexpr std::uint32_t export_values = export_levels | export_scaled | export_residuals;

enum mbinfo_area : int {
  mbinfo_area_macroblocks = 0,
  mbinfo_area_prediction_blocks,
  mbinfo_area_residual_blocks,
  mbinfo_area_pred_modes,
  mbinfo_area_motion_vectors,
  mbinfo_area_mvd,
  mbinfo_area_ref_idx,
  mbinfo_area_levels,
  mbinfo_area_scaled,
  mbinfo_area_residuals,
  mbinfo_area_count
};

inline constexpr int mbinfo_prediction_entries_per_mb = 18;  // I_NxN: 16 luma and 2 chroma
inline constexpr int mbinfo_motion_slots_per_mb = 32;        // 16 entries, each with up to two lists
inline constexpr int mbinfo_entry_bytes = 12;                // prediction and residual block entries
inline constexpr int mbinfo_macroblock_entry_bytes = 28;

// Residual block entries per macroblock: 16 luma and the chroma 4x4 blocks (4
// or 8 per component; 4:4:4 chroma planes like luma).
constexpr int mbinfo_residual_entries_per_mb(int chroma_format_idc) {
  return chroma_format_idc == CHROMA_444 ? 48 : chroma_format_idc == CHROMA_422 ? 32 : 24;
}

// Values per macroblock in each value array: 256 luma, then Cb, then Cr.
constexpr int mbinfo_chroma_values_per_mb(int chroma_format_idc) {
  return chroma_format_idc == CHROMA_400 ? 0 : 64 << (chroma_format_idc - 1);
}
constexpr int mbinfo_values_per_mb(int chroma_format_idc) {
  return 256 + 2 * mbinfo_chroma_values_per_mb(chroma_format_idc);
}

// Bytes of one value: 2 when both planes have 8-bit samples, else 4 (for the
// whole picture, so a value index means the same place in every plane).
constexpr int mbinfo_value_bytes(int bit_depth_luma_minus8, int bit_depth_chroma_minus8) {
  return bit_depth_luma_minus8 == 0 && bit_depth_chroma_minus8 == 0 ? 2 : 4;
}

// The switch that makes an area.
constexpr std::uint32_t mbinfo_area_switch(int area) {
  if (area <= mbinfo_area_residual_blocks) return export_run;
  if (area == mbinfo_area_pred_modes) return export_pred_modes;
  if (area <= mbinfo_area_ref_idx) return export_motion;
  return export_levels << (area - mbinfo_area_levels);
}

// Bytes per macroblock of an area.
constexpr std::int64_t mbinfo_area_mb_bytes(int area, int chroma_format_idc, int value_bytes) {
  switch (area) {
    case mbinfo_area_macroblocks: return mbinfo_macroblock_entry_bytes;
    case mbinfo_area_prediction_blocks: return mbinfo_entry_bytes * mbinfo_prediction_entries_per_mb;
    case mbinfo_area_residual_blocks: return mbinfo_entry_bytes * mbinfo_residual_entries_per_mb(chroma_format_idc);
    case mbinfo_area_pred_modes: return mbinfo_prediction_entries_per_mb;
    case mbinfo_area_motion_vectors:
    case mbinfo_area_mvd: return 4 * mbinfo_motion_slots_per_mb;
    case mbinfo_area_ref_idx: return mbinfo_motion_slots_per_mb;
    default: return std::int64_t{mbinfo_values_per_mb(chroma_format_idc)} * value_bytes;
  }
}

static_assert(mbinfo_area_mb_bytes(mbinfo_area_prediction_blocks, 1, 2) == 216);
static_assert(mbinfo_area_mb_bytes(mbinfo_area_residual_blocks, 1, 2) == 288);
static_assert(mbinfo_area_mb_bytes(mbinfo_area_motion_vectors, 1, 2) == 128);
static_assert(mbinfo_area_mb_bytes(mbinfo_area_ref_idx, 1, 2) == 32);
static_assert(mbinfo_area_mb_bytes(mbinfo_area_levels, 3, 4) == 768 * 4);

}  // namespace vl
