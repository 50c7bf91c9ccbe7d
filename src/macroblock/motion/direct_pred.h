// Direct prediction (ITU-T H.264 8.4.1.2): the motion of B_Skip and
// B_Direct_16x16 macroblocks and of the direct 8x8 quadrants of B_8x8
// macroblocks, spatial or temporal as the slice says, with the co-located
// macroblock(s) of the first list-1 picture located for every combination of
// frame, field and MBAFF pictures (8.4.1.2.1, Table 8-6 and Table 8-8).
//
// The derived reference indices, identities and vectors are written into the
// current cells of the motion cache (differences 0, direct flags 1), so the
// prediction of later partitions, the motion store and the inter prediction
// read them as any other motion. A whole-direct macroblock gets the largest
// partition shape its motion allows (16x16, 16x8, 8x16, else four 8x8 quadrants
// of 8x8 or 4x4 blocks); a derived quadrant gets the sub-macroblock flags of its
// shape. Where the motion cannot be derived (no list-1 picture, a co-located
// macroblock never decoded, a co-located picture without macroblock records)
// the macroblock or quadrant gets no partition flag, so that its reconstruction
// fails, and its blocks hold no reference and zero vectors.
//
// Threading: on the thread that owns the motion cache; in picture-thread mode
// it waits on the co-located structure's row-done events before it reads that
// structure's records and motion.
#pragma once

#include <cstdint>

#include "macroblock/macroblock_record.h"
#include "macroblock/motion/reference_tables.h"
#include "macroblock/motion_cache.h"
#include "platform/os_wrappers.h"

namespace vl {

// One structure (frame, top field or bottom field) of the co-located picture.
struct colocated_structure {
  const macroblock_record* records;  // per macroblock address of the structure; null: none
  const mb_motion_record* motion[2];  // per list; null where the picture has no store of the list
  os_handle* row_done_events;         // one per macroblock row; null without picture threads
  std::int32_t width_mbs, height_mbs, size_mbs;
};

// The slice's part, filled by the per-slice set-up.
struct direct_slice_state {
  std::int32_t available;      // list 1 has an entry 0 (B slices)
  std::int32_t spatial;        // direct_spatial_mv_pred_flag
  std::int32_t inference_8x8;  // direct_8x8_inference_flag
  std::int32_t wait_rows;      // picture threads: wait for the co-located rows
  std::int32_t first_kind;     // structure kind of list 1 entry 0 (frame, top or bottom field)
  colocated_structure col[3];  // frame, top and bottom field structures of its picture
  // Picture threads: per structure, the highest row waited for (-1: none yet).
  std::int32_t awaited_row[3];
};

// The current macroblock as direct prediction sees it.
struct direct_mb {
  motion_cache* cache;
  const slice_ref_tables* tables;
  direct_slice_state* slice;
  macroblock_record* mb;     // mb_flags (DIRECT, PART_8X8, FIELD) and sub_mb_flags in; flags out
  std::int32_t address;      // CurrMbAddr (MBAFF: 2 x pair + 1 for the bottom macroblock)
  std::int32_t width_mbs;    // PicWidthInMbs
  std::int32_t ref_map_select;  // ref_map_row: frame macroblock or picture, top-field, bottom-field macroblock
  std::int32_t mbaff;        // MbaffFrameFlag
  std::int32_t bottom_field;  // field pictures: the current field is the bottom field
};


// Derives the motion of the whole macroblock (MB_FLAG_DIRECT without
// MB_FLAG_PART_8X8) or of the quadrants whose sub_mb_flags carry the direct
// bit. Answers true when every wanted block got its motion; otherwise the
// wanted blocks take no motion (reference indices -1, zero vectors).
[[nodiscard]] bool predict_direct(const direct_mb& d);

// The slice's state before its first macroblock (picture threads: nothing
// awaited yet).
void reset_direct_waits(direct_slice_state& s);

struct slice_worker;

// predict_direct for the current macroblock of `sw` (its record, motion
// cache, reference tables and the slice's direct state); the macroblock layer
// decodes on whatever motion that gave.
void predict_direct_mb(slice_worker& sw);

// The co-located blocks of a direct macroblock (ITU-T H.264 8.4.1.2.1): which
// structure, macroblock and 4x4 block of the first list-1 picture each current
// block takes its motion from, with the vertical relation between the two.
// Internal to direct prediction (direct_pred_colocated.cpp).
namespace detail {

// What one current block sees of its co-located block: refIdxCol (-1 when the
// co-located block is intra or uses no list), the identity of the reference it
// names and mvCol (from list 0, or list 1 when list 0 is not used), unscaled.
struct col_block {
  std::int32_t ref;
  std::int32_t identity;
  motion_vector mv;
  bool intra;
};

struct col_motion {
  col_block block[16];  // raster order of the current macroblock's 4x4 blocks
  std::int32_t kind;    // col_map_kind: one to one, frame to field, field to frame
};

// Fills `out` for the blocks of the quadrants in `quadrants` (bit q for
// quadrant q): with 8x8 inference every block of a quadrant takes the
// quadrant's corner block. Answers false when a co-located macroblock is
// missing or was never decoded (or the co-located case cannot arise).
[[nodiscard]] bool locate_colocated(const direct_mb& d, unsigned quadrants, col_motion& out);

// Spatial prediction: bit i of `still` set where raster block i (of the
// quadrants in `quadrants`) has a co-located block that is not intra, names
// reference 0 and moves by at most one quarter sample in each direction (the
// picture's long-term status is the caller's to apply). Frames on both sides
// read the co-located macroblock's motion record in place. Answers false as
// locate_colocated does.
[[nodiscard]] bool locate_still_blocks(const direct_mb& d, unsigned quadrants, std::uint32_t& still);

}  // namespace detail

}  // namespace vl
