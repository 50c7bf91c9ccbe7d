// The co-located blocks of a direct macroblock (ITU-T H.264 8.4.1.2.1): which
// structure, macroblock and 4x4 block of the first list-1 picture each current
// block takes its motion from, with the vertical relation between the two.
// Internal to direct prediction.
#pragma once

#include <cstdint>

#include "macroblock/motion/direct_pred.h"

namespace vl::detail {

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
// quadrant's corner block. Answers 0 when a co-located macroblock is missing or
// was never decoded (or the co-located case cannot arise).
int locate_colocated(const direct_mb& d, unsigned quadrants, col_motion& out);

// Spatial prediction: bit i of `still` set where raster block i (of the
// quadrants in `quadrants`) has a co-located block that is not intra, names
// reference 0 and moves by at most one quarter sample in each direction (the
// picture's long-term status is the caller's to apply). Frames on both sides
// read the co-located macroblock's motion record in place. Answers 0 as
// locate_colocated does.
int locate_still_blocks(const direct_mb& d, unsigned quadrants, std::uint32_t& still);

}  // namespace vl::detail
