// The per-slice reference tables that let the macroblock layer work by
// look-up: reference identities and vertical chroma vector offsets per list
// entry (P and B slices), DistScaleFactor per list-0 entry and the map from a
// co-located reference to list 0 (direct prediction, B slices), and the
// implicit bi-prediction weights (B slices with weighted_bipred_idc 2). The
// per-slice set-up builds them (slice/slice_ref_tables.h).
//
// "Structure" s is 0 for a frame or field picture and for frame macroblocks,
// 1 for top-field and 2 for bottom-field macroblocks of an MBAFF frame; list X
// of structure s is list 2s + X. A reference identity is its picture
// structure's store index x 4 + 0 (frame), 1 (top field) or 2 (bottom field).
//
// Threading: built on the thread that decodes the slice; read only by that
// thread.
#pragma once

#include <cstdint>

#include "syntax/slice_header.h"  // picture_kind

namespace vl {

inline constexpr int ref_table_lists = 6;
inline constexpr int ref_table_entries = 32;
inline constexpr int ref_identity_count = 132;  // identities are below 132
inline constexpr std::uint8_t no_reference_id = 255;
inline constexpr std::uint8_t col_map_none = 255;

// Target lists of the co-located map: list 0, the top-field list 0 (list 2),
// the bottom-field list 0 (list 4).
enum col_map_target : int { COL_TARGET_LIST0 = 0, COL_TARGET_TOP = 1, COL_TARGET_BOTTOM = 2 };
// Vertical relation of the co-located motion to the current macroblock.
enum col_map_kind : int { COL_SAME_KIND = 0, COL_FRAME_TO_FIELD = 1, COL_FIELD_TO_FRAME = 2 };

// ref_map_select: the first list of the current macroblock's structure, 2 s.
enum ref_map_row : std::int32_t { REF_MAP_FRAME = 0, REF_MAP_TOP_FIELD = 2, REF_MAP_BOTTOM_FIELD = 4 };

// weighting_flags of a slice: which weights its inter predictions take
// (clause 8.4.2.3). No flag: default averaging.
enum weighting_flag : std::int32_t {
  WEIGHTING_EXPLICIT_LUMA = 0x1,    // explicit weights that change luma samples
  WEIGHTING_EXPLICIT_CHROMA = 0x2,  // explicit weights that change chroma samples
  WEIGHTING_EXPLICIT = 0x3,         // both
  WEIGHTING_IMPLICIT = 0x4,         // implicit weights (then no other flag)
};

struct slice_ref_tables {
  // Entry 0 = 255 (reference index -1), entry 1 + r = identity of list entry r.
  std::uint8_t reference_id[ref_table_lists][1 + ref_table_entries];
  // Vertical chroma vector offset of list entry r in quarter samples (ITU-T H.264 Table 8-9).
  std::int8_t chroma_mv_offset[ref_table_lists][ref_table_entries];
  // DistScaleFactor of list-0 entry r of structure s against list-1 entry 0;
  // 256 where the motion passes unscaled (long-term or equal order counts).
  std::int32_t direct_scale[3][ref_table_entries];
  // Lowest index of the target list that refers to the co-located reference of
  // a given identity (the frame containing it, or its field of the current
  // parity, by kind); col_map_none when no entry does.
  std::uint8_t col_to_list0[3][3][ref_identity_count];
  // w0 per (structure, list-0 index, list-1 index); w1 = 64 - w0.
  std::int16_t implicit_weight[3][ref_table_entries][ref_table_entries];
  // 3 x current picture_kind + co-located picture_kind.
  std::int32_t colocated_case;
  // 1 when a frame macroblock uses the bottom field of a co-located field pair
  // (nearer in order count, the bottom field on a tie), else 0.
  std::int32_t colocated_bottom;
  // List-1 entry 0 of structure s is a long-term reference (spatial direct's colZeroFlag).
  std::int32_t colocated_long_term[3];
};

}  // namespace vl
