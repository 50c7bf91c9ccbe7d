/*
 * Derives the current macroblock's plane offsets, row pitches and sample position, first as for a
 * plain frame and then corrected for MBAFF pairs, so the offsets are complete before the plane
 * pointers at the end are formed from them.
 */
#include "macroblock/mb_routines.h"
#include "macroblock/slice_worker.h"

namespace vl {

void mb_pixel_offsets(slice_worker& sw) {
  const std::int64_t sl = sw.luma_sample_bytes;
  const std::int64_t sc = sw.chroma_sample_bytes;
  std::int64_t luma_pitch = sw.pic.pitch[0];
  std::int64_t chroma_pitch = sw.pic.pitch[1];
  sw.luma_mb_offset = 16 * sw.mb_column * sl + 16 * sw.mb_row * luma_pitch;
  sw.chroma_mb_offset = sw.chroma_block_width * sw.mb_column * sc + sw.chroma_block_height * sw.mb_row * chroma_pitch;
  sw.mb_pitches[0] = sw.pic.pitch[0];
  sw.mb_pitches[1] = sw.pic.pitch[1];
  sw.mb_pitches[2] = sw.pic.pitch[2];
  sw.mb_sample_x = 16 * sw.mb_column;
  sw.mb_sample_y = 16 * sw.mb_row;
  if (sw.pic.mbaff_frame) {
    const bool field = (sw.current_mb.mb_flags & MB_FLAG_FIELD) != 0;
    if (sw.mb_address & 1) {
      if (field) {
        sw.luma_mb_offset += luma_pitch;
        sw.chroma_mb_offset += chroma_pitch;
      } else {
        sw.luma_mb_offset += 16 * luma_pitch;
        sw.chroma_mb_offset += sw.chroma_block_height * chroma_pitch;
        sw.mb_sample_y += 16;
      }
    }
    if (field) {
      // Doubled only after the offsets, which need the single pitch: a bottom field macroblock
      // starts one line down, then steps two lines per row.
      for (std::int32_t& p : sw.mb_pitches) p *= 2;
      // A pair at frame row 32 gives field row 16, for both parities.
      sw.mb_sample_y /= 2;
    }
  }
  sw.luma_plane_pointer = sw.pic.plane[0] ? sw.pic.plane[0] + sw.luma_mb_offset : nullptr;
  for (int c = 0; c < 2; ++c)
    sw.chroma_plane_pointers[c] = sw.pic.plane[1 + c] ? sw.pic.plane[1 + c] + sw.chroma_mb_offset : nullptr;
}

}  // namespace vl
