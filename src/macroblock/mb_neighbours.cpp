/*
 * Works out where the current macroblock lies in the picture and which neighbouring records it may
 * use, leaving both in the slice_worker. Positions come from the column, row and field flag, as
 * plane offsets, pitches and sample coordinates. Neighbours are found by address and kept only
 * when they carry the current slice number. In MBAFF frames that search yields the top records of
 * neighbouring pairs, and mbaff_pick_neighbours must run after it to choose the macroblock within
 * each pair. The field flag must be final before positions are computed or that choice is made.
 */
#include "macroblock/mb_neighbours.h"

#include "macroblock/slice_worker.h"

namespace vl {

// In MBAFF, mb_row is the top row of the pair. With mb_row 4, the bottom frame macroblock starts
// at row 80, while both field macroblocks start at row 32 of their own field.
int mb_sample_row(const slice_worker& sw) {
  int y = 16 * sw.mb_row;
  if (!sw.pic.mbaff_frame) return y;
  const bool field = (sw.current_mb.mb_flags & MB_FLAG_FIELD) != 0;
  if ((sw.mb_address & 1) && !field) y += 16;
  return field ? y / 2 : y;
}

void mb_pixel_offsets(slice_worker& sw) {
  const std::int64_t sl = sw.luma_sample_bytes;
  const std::int64_t sc = sw.chroma_sample_bytes;
  std::int64_t luma_pitch = sw.pic.pitch[0];
  // One chroma offset serves Cb and Cr, so both planes need the pitch of plane 1.
  std::int64_t chroma_pitch = sw.pic.pitch[1];
  sw.luma_mb_offset = 16 * sw.mb_column * sl + 16 * sw.mb_row * luma_pitch;
  sw.chroma_mb_offset = sw.chroma_block_width * sw.mb_column * sc + sw.chroma_block_height * sw.mb_row * chroma_pitch;
  sw.mb_pitches[0] = sw.pic.pitch[0];
  sw.mb_pitches[1] = sw.pic.pitch[1];
  sw.mb_pitches[2] = sw.pic.pitch[2];
  sw.mb_sample_x = 16 * sw.mb_column;
  sw.mb_sample_y = mb_sample_row(sw);
  if (sw.pic.mbaff_frame) {
    const bool field = (sw.current_mb.mb_flags & MB_FLAG_FIELD) != 0;
    // A bottom field macroblock starts one line down and steps by doubled pitches; a bottom frame
    // macroblock starts a full macroblock height down.
    if (sw.mb_address & 1) {
      if (field) {
        sw.luma_mb_offset += luma_pitch;
        sw.chroma_mb_offset += chroma_pitch;
      } else {
        sw.luma_mb_offset += 16 * luma_pitch;
        sw.chroma_mb_offset += sw.chroma_block_height * chroma_pitch;
      }
    }
    if (field)
      for (std::int32_t& p : sw.mb_pitches) p *= 2;
  }
  sw.luma_plane_pointer = sw.pic.plane[0] ? sw.pic.plane[0] + sw.luma_mb_offset : nullptr;
  for (int c = 0; c < 2; ++c)
    sw.chroma_plane_pointers[c] = sw.pic.plane[1 + c] ? sw.pic.plane[1 + c] + sw.chroma_mb_offset : nullptr;
}

void find_neighbour_records(slice_worker& sw) {
  const int w = sw.pic_width_in_mbs;
  const int x = sw.mb_column;
  const auto slice = static_cast<std::int16_t>(sw.slice_number);
  // Records per row of macroblocks or pairs, the (top) record of the current
  // macroblock or pair and its row.
  const bool mbaff = sw.pic.mbaff_frame != 0;
  const int step = mbaff ? 2 : 1;
  const int row = mbaff ? sw.mb_row >> 1 : sw.mb_row;
  const macroblock_record* current = sw.pic.records + (mbaff ? sw.mb_address & ~1 : sw.mb_address);
  auto same_slice = [slice](const macroblock_record* r) { return mb_slice_number(*r) == slice ? r : nullptr; };
  sw.mb_left = x > 0 ? same_slice(current - step) : nullptr;
  if (row > 0) {
    // MBAFF example: with w = 10 and mb_address 25, current is record 24 and above is 4, with 6 to
    // its right and 2 to its left.
    const macroblock_record* above = current - step * w;
    sw.mb_above = same_slice(above);
    sw.mb_above_right = x < w - 1 ? same_slice(above + step) : nullptr;
    sw.mb_above_left = x > 0 ? same_slice(above - step) : nullptr;
  } else {
    sw.mb_above = sw.mb_above_right = sw.mb_above_left = nullptr;
  }
}

namespace {

bool field_pair(const macroblock_record* top) { return (top->mb_flags & MB_FLAG_FIELD) != 0; }

// The bottom record of a pair: the record after its top record.
const macroblock_record* bottom_of(const macroblock_record* top) { return top ? top + 1 : nullptr; }

// A field macroblock's neighbour in an upper pair: the same parity when that
// pair is a field pair, else the pair's bottom macroblock.
const macroblock_record* field_upper(const macroblock_record* top, bool bottom) {
  // An unavailable pair stays null; otherwise the field flag would be read through a null pointer.
  if (!top) return nullptr;
  return field_pair(top) && !bottom ? top : top + 1;
}

}  // namespace

void mbaff_pick_neighbours(slice_worker& sw, const macroblock_record* pair_top) {
  const bool field = (sw.current_mb.mb_flags & MB_FLAG_FIELD) != 0;
  const bool bottom = (sw.mb_address & 1) != 0;
  const macroblock_record* a = sw.mb_left;
  // The row just above a top frame macroblock belongs to the bottom macroblock when the upper pair
  // is a frame pair; the left neighbour stays the left pair's top record.
  if (!field && !bottom) {
    sw.mb_above = bottom_of(sw.mb_above);
    sw.mb_above_right = bottom_of(sw.mb_above_right);
    sw.mb_above_left = bottom_of(sw.mb_above_left);
  } else if (!field) {
    sw.mb_above_left = a && field_pair(a) ? a + 1 : a;
    sw.mb_left = a && !field_pair(a) ? a + 1 : a;
    sw.mb_above = pair_top;
    // The pair to the right is decoded later, so a bottom frame macroblock has no above-right
    // neighbour.
    sw.mb_above_right = nullptr;
  } else {
    // With a frame pair on the left, mb_left remains its top record, even for a bottom field
    // macroblock.
    if (bottom && a && field_pair(a)) sw.mb_left = a + 1;
    sw.mb_above = field_upper(sw.mb_above, bottom);
    sw.mb_above_right = field_upper(sw.mb_above_right, bottom);
    sw.mb_above_left = field_upper(sw.mb_above_left, bottom);
  }
}

}  // namespace vl
