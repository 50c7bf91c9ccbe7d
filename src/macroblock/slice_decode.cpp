#include "macroblock/slice_decode.h"

#include <cstring>

#include "macroblock/deblock/deblock_macroblock.h"
#include "macroblock/entropy/cabac_macroblock.h"
#include "macroblock/entropy/cavlc_macroblock.h"
#include "macroblock/export/mbinfo_export.h"
#include "macroblock/recon/mb_reconstruct.h"
#include "macroblock/slice_worker.h"
#include "macroblock/threading_mode.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace vl {

namespace {

void set_event(os_handle* events, int index) {
  if (events) event_set(&events[index]);
}

// The next address of the slice's slice group, or the size when none is left;
// -1 when the picture's slice-group map is missing.
int next_in_group(const slice_worker& sw, int address) {
  const std::uint8_t* map = sw.pic.slice_group_map;
  if (!map) return -1;
  const std::uint8_t group = map[address];
  do {
    ++address;
  } while (address < sw.pic_size_in_mbs && map[address] != group);
  return address;
}

// Filters the macroblocks of this slice among addresses [from, to), in order.
void deblock_decoded(slice_worker& sw, int from, int to) {
  for (int a = from; a < to; ++a) {
    macroblock_record& r = sw.pic.records[a];
    if (r.slice_number == sw.slice_number) deblock_filter_macroblock(sw.deblock, a, r);
  }
}

}  // namespace

void reset_mb_state(slice_worker& sw) {
  sw.current_mb = macroblock_record{};
  sw.current_mb.slice_number = mb_not_decoded;
  sw.current_mb.mb_address = static_cast<std::uint16_t>(sw.mb_address);
  sw.mb_left = sw.mb_above = sw.mb_above_right = sw.mb_above_left = nullptr;
}

void signal_row_done(slice_worker& sw, int row) {
  if (sw.threading_mode == THREADING_NONE) return;
  // Other pictures read a signalled row and every row above it as final: a
  // row after a gap (missing or failed macroblocks, concealed later) waits for
  // the end of the structure.
  const int pair_rows = sw.pic.mbaff_frame ? 2 : 1;
  if (sw.threading_mode == THREADING_PICTURES &&
      sw.decoded_prefix < std::int64_t{row + pair_rows} * sw.pic_width_in_mbs)
    return;
  os_handle* own = sw.pic.row_done_events;
  set_event(own, row);
  if (sw.threading_mode != THREADING_PICTURES) return;
  os_handle* paired = sw.pic.paired_row_events;
  os_handle* opposite = sw.pic.opposite_row_events;
  if (sw.pic.mbaff_frame) {
    set_event(own, row + 1);
    set_event(paired, row / 2);
    set_event(opposite, row / 2);
  } else if (!sw.pic.field_picture) {
    if (row & 1) {
      set_event(paired, (row - 1) / 2);
      set_event(opposite, (row - 1) / 2);
    }
  } else if (!sw.pic.first_field) {
    if (opposite) event_wait(&opposite[row], -1);
    set_event(paired, 2 * row);
    set_event(paired, 2 * row + 1);
  }
}

void decode_slice_macroblocks(slice_worker& sw) {
  if (sw.do_not_reconstruct) return;
  std::memset(sw.coeffs.bytes, 0, sizeof sw.coeffs.bytes);
  const pic_parameter_set& pps = *sw.active_pps;
  const int w = sw.pic_width_in_mbs;
  const bool mbaff = sw.pic.mbaff_frame != 0;
  const bool groups = pps.num_slice_groups_minus1 > 0;
  const int first = sw.header->first_mb_in_slice;
  int address = first;
  int column = first % w;
  int row = first / w;
  if (mbaff) {
    address *= 2;
    row *= 2;
  }
  std::int32_t counted = 0;
  // A row of macroblocks is filtered once it is decoded, not each macroblock
  // after its own decoding: the filter reads only decoded macroblocks of the
  // slice and the intra predictors their unfiltered edge copies, so the
  // samples are the same, and the decoding code and the filter's code each
  // stay in the instruction cache for a whole row. Rows are announced to other
  // pictures only after their filtering. Slice workers (which share
  // rows) and slice groups (whose order is not the raster order) filter each
  // macroblock at once.
  const bool by_row = sw.deblock_mode != DEBLOCK_MODE_OFF && sw.threading_mode != THREADING_SLICES && !groups;
  int unfiltered = address;  // first address of the slice not filtered yet
  while (address < sw.pic_size_in_mbs) {
    macroblock_record& r = sw.pic.records[address];
    // The record and the motion records two macroblocks on are on their way
    // by the time the loop reaches them.
    if (address + 2 < sw.pic_size_in_mbs) {
      __builtin_prefetch(&sw.pic.records[address + 2], 1);
      for (mb_motion_record* store : sw.inter.motion_store)
        if (store) __builtin_prefetch(store + address + 2, 1);
    }
    critical_section* lock = nullptr;
    if (sw.threading_mode == THREADING_SLICES && sw.pic.row_locks) {
      lock = &sw.pic.row_locks[mbaff && 2 * column >= w ? row + 1 : row];
      mutex_lock(lock);
      if (mb_slice_number(r) != mb_not_decoded) {
        mutex_unlock(lock);
        break;
      }
      mb_set_slice_number(r, mb_claimed);
    } else if (mb_slice_number(r) != mb_not_decoded) {
      // A macroblock is decoded once: rewriting it would change samples and
      // motion that other workers may already read.
      break;
    }
    sw.mb_address = address;
    sw.mb_column = column;
    sw.mb_row = row;
    reset_mb_state(sw);
    ++counted;
    if (lock) mutex_unlock(lock);

    const mb_result parsed = pps.entropy_coding_mode_flag ? decode_mb_cabac(sw) : decode_mb_cavlc(sw);
    if (parsed == mb_error) break;
    macroblock_record& mb = sw.current_mb;
    mb.slice_number = static_cast<std::int16_t>(sw.slice_number);
    mb.qp_y = static_cast<std::int8_t>(sw.qp.qp_luma);
    mb.qp_cb = static_cast<std::int8_t>(sw.qp.qp_chroma[0]);
    mb.qp_cr = static_cast<std::int8_t>(sw.qp.qp_chroma[1]);
    if (sw.export_switches & export_run) mbinfo_export_mb(sw);
    if (!reconstruct_macroblock(sw)) mb.mb_flags |= MB_FLAG_RECON_FAILED;
    mb_store_record(r, mb);
    if (sw.deblock_mode != DEBLOCK_MODE_OFF && !by_row) deblock_filter_macroblock(sw.deblock, address, r);
    if (address == sw.decoded_prefix) sw.decoded_prefix = address + 1;
    *sw.result_flag_summary |= r.mb_flags;
    if (parsed == mb_last) break;

    if (groups) {
      address = next_in_group(sw, address);
      if (address < 0) break;
      // MBAFF map addresses count macroblocks; positions are those of pairs.
      const int unit = mbaff ? address / 2 : address;
      column = unit % w;
      row = mbaff ? 2 * (unit / w) : unit / w;
      continue;
    }
    if (!mbaff || (address & 1)) {
      if (++column == w) {
        if (by_row) {
          deblock_decoded(sw, unfiltered, address + 1);
          unfiltered = address + 1;
        }
        signal_row_done(sw, row);
        row += mbaff ? 2 : 1;
        column = 0;
      }
    }
    ++address;
  }
  if (by_row) deblock_decoded(sw, unfiltered, address < sw.pic_size_in_mbs ? address + 1 : sw.pic_size_in_mbs);
  if (sw.threading_mode != THREADING_NONE && !groups && column >= w - 1)
    signal_row_done(sw, row < sw.pic_height_in_mbs - 1 ? row : sw.pic_height_in_mbs - 1);
  *sw.result_mbs_attempted = counted;
}

}  // namespace vl
