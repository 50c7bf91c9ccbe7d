/*
 * Rebuilds one macroblock in the slice_worker's work buffer, by intra prediction, I_PCM copy or
 * inter prediction, then saves its edges and writes it to the picture. Every step shares the work
 * buffer, so fetch, reconstruct, save and store must keep this order.
 */
#include "macroblock/recon/mb_reconstruct.h"

#include "macroblock/mb_neighbours.h"
#include "macroblock/motion/inter_pred.h"
#include "macroblock/recon/intra_recon.h"
#include "macroblock/slice_worker.h"
#include "syntax/parameter_sets.h"

namespace vl {

namespace {

void store_macroblock(slice_worker& sw) {
  const slice_kernels& k = sw.kernels;
  if (sw.luma_plane_pointer) k.luma_store(sw.luma_plane_pointer, sw.work.macroblock(work_y), sw.mb_pitches[0]);
  std::uint8_t* cb = sw.chroma_plane_pointers[0];
  std::uint8_t* cr = sw.chroma_plane_pointers[1];
  // One null chroma pointer skips both chroma planes; luma has its own test above.
  if (!cb || !cr) return;
  if (chroma_subsampled(sw.chroma_format)) {
    k.chroma_pair_store(cb, cr, sw.work.macroblock(work_cb), sw.work.macroblock(work_cr), sw.mb_pitches[1]);
  } else if (sw.chroma_format == CHROMA_444) {
    k.chroma_plane_store(cb, sw.work.macroblock(work_cb), sw.mb_pitches[1]);
    k.chroma_plane_store(cr, sw.work.macroblock(work_cr), sw.mb_pitches[2]);
  }
}

}  // namespace

bool reconstruct_macroblock(slice_worker& sw) {
  mb_pixel_offsets(sw);
  const std::uint32_t flags = sw.current_mb.mb_flags;
  const bool mbaff = sw.pic.mbaff_frame != 0;
  bool result = true;
  if (flags & MB_FLAG_INTRA_ANY) {
    // Fetch first: without MBAFF the left samples are the previous macroblock's right columns,
    // which the new samples overwrite.
    if (mbaff)
      detail::fetch_intra_neighbours_mbaff(sw);
    else
      detail::fetch_intra_neighbours(sw);
    if (flags & MB_FLAG_I_PCM)
      detail::copy_pcm_samples(sw);
    else
      detail::reconstruct_intra(sw, detail::intra_availability(sw));
  } else {
    // Only this path can return false, and the edges and samples are still saved and stored then.
    result = detail::reconstruct_inter(sw);
  }
  // Inter macroblocks save edges too, since a later intra neighbour reads them from here and not
  // from the picture.
  if (mbaff)
    detail::save_mb_edge_lines(sw);
  else
    detail::save_mb_edges(sw);
  store_macroblock(sw);
  return result;
}

}  // namespace vl
