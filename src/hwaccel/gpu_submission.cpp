// Submission of every completed picture: the drop of finished pictures, the
// surface and its record, and one pass per frame or field.
#include "hwaccel/gpu_submission.h"

#include <cstdint>

#include "hwaccel/gpu_iq_matrix.h"
#include "hwaccel/gpu_picture_params.h"
#include "hwaccel/platform/dxva_buffers.h"
#include "syntax/parameter_sets.h"

namespace vl {
namespace {

// Entries with a negative picture_key are passed over, so a negative `key` never counts as a
// reference.
bool is_reference(const gpu_stream_state& hw, std::int32_t key) {
  for (const gpu_reference_entry& e : hw.reference_entries)
    if (e.picture_key() >= 0 && e.picture_key() == key) return true;
  return false;
}

// Rewrites the entries that is_reference reads at the next drop. Without the hook they keep what
// they held.
void refresh(gpu_stream_state& hw, const gpu_submit_hooks& hooks) {
  if (hooks.refresh_references) hooks.refresh_references(hooks.context, hw.reference_entries);
}

// One frame or field into `surface`; answers false after a refusal.
bool send_pass(gpu_stream_state& hw, const gpu_pass_input& pass, gpu_surface_slot* surface) {
  gpu_decoder* d = hw.decoder;
  if (!d->begin_frame(d, surface)) return false;  // nothing more for a frame that never began
  // Tested only once the frame has begun, so a pass without slices, sets or reader still runs down
  // to end_frame and then answers false.
  bool ok = pass.slice_count > 0 && pass.view.sps && pass.view.pps && pass.read_slice;
  if (ok) {
    std::uint8_t params[hw::pic_params_h264::size];
    gpu_fill_picture_params(params, hw, pass.view, surface->index(surface), 0);
    ok = d->write_buffer(d, GPU_BUFFER_PICTURE_PARAMS, params, sizeof params) == 1;
  }
  if (ok) {
    std::uint8_t matrix[hw::qmatrix_h264::size];
    gpu_fill_iq_matrix(matrix, *pass.view.sps, *pass.view.pps, hw.adapter_vendor_id);
    ok = d->write_buffer(d, GPU_BUFFER_IQ_MATRIX, matrix, sizeof matrix) == 1;
  }
  if (ok) {
    d->execute(d);
    for (std::int32_t i = 0; i < pass.slice_count; ++i) {
      const std::uint8_t* data = nullptr;
      std::uint32_t size = 0;
      // A slice the reader refuses, or gives as null or empty, is skipped and leaves `ok` as it
      // was.
      if (pass.read_slice(pass.slices, i, &data, &size) && data && size) d->write_buffer(d, GPU_BUFFER_BITSTREAM, data, size);
    }
    d->execute(d);
  } else {
    d->release_buffers(d);  // a record that did not fit; the slices go only with it
  }
  // end_frame stands left of the && so that it runs even when `ok` is false; a frame that began is
  // ended on every path.
  return d->end_frame(d, surface) == 1 && ok;
}

}  // namespace

// Walks from the last entry down because a drop shifts the later ones. With A, B, C pending and B
// dropped at i = 1, C moves to index 1, but it was already examined and the walk goes on to A. A
// null entry stays in place and still counts.
void gpu_drop_finished_pictures(gpu_stream_state& hw, const gpu_submit_hooks& hooks) {
  for (int i = hw.pending_count - 1; i >= 0; --i) {
    gpu_picture_record* r = hw.pending_slots[i];
    if (r == nullptr) continue;
    if (is_reference(hw, r->picture_key)) continue;
    // Without this hook a picture goes as soon as it is no reference.
    if (hooks.waits_for_output && hooks.waits_for_output(hooks.context, r->picture_key)) continue;
    r->host.release(&r->host);
    for (int k = i; k + 1 < hw.pending_count; ++k) hw.pending_slots[k] = hw.pending_slots[k + 1];
    hw.pending_slots[--hw.pending_count] = nullptr;
  }
}

bool gpu_sequence_fits(const gpu_stream_state& hw, const seq_parameter_set& sps, std::uint32_t needed_surfaces) {
  if (hw.decoder == nullptr || !gpu_sequence_eligible(sps)) return false;
  // A `needed_surfaces` of 0, from a caller that cannot tell, passes this test.
  if (needed_surfaces > hw.decoder->decoder_pool.count) return false;
  return gpu_coded_width(sps) <= hw.decoder->width && gpu_coded_height(sps) <= hw.decoder->height;
}

// With three pending pictures the answer is 3 when the held output is one of them, and 4 when it
// is not. The clamp keeps the scan inside pending_slots.
std::uint32_t gpu_surfaces_kept_by_stream(const gpu_stream_state& hw) {
  const int pending = hw.pending_count < gpu_picture_slot_count ? hw.pending_count : gpu_picture_slot_count;
  std::uint32_t n = pending > 0 ? static_cast<std::uint32_t>(pending) : 0;
  if (hw.held_output_slot == nullptr) return n;
  for (int i = 0; i < pending; ++i)
    if (hw.pending_slots[i] == hw.held_output_slot) return n;
  return n + 1;
}

void gpu_submit_picture(gpu_stream_state& hw, const gpu_picture_submission& picture, const gpu_submit_hooks& hooks) {
  // Comes first so that surfaces given back here count as free in the checks below; it also runs
  // when there is no decoder.
  gpu_drop_finished_pictures(hw, hooks);
  if (hw.decoder == nullptr) return;
  const int passes = picture.field_pair ? 2 : 1;
  for (int p = 0; p < passes; ++p) {
    // Both fields are checked before a surface is taken, so a pair is not begun when its second
    // field does not fit.
    const seq_parameter_set* sps = picture.pass[p].view.sps;
    // A sequence the decoder was not made for.
    if (sps == nullptr || !gpu_sequence_fits(hw, *sps, picture.needed_surfaces)) return;
  }
  // Every surface kept by the stream: no host could end the wait.
  if (hw.pending_count >= gpu_picture_slot_count || gpu_surfaces_kept_by_stream(hw) >= hw.decoder->decoder_pool.count)
    return;

  gpu_surface_slot* surface = hw.decoder->get_free_surface(hw.decoder);
  if (surface == nullptr) return;
  const std::int32_t i = surface->index(surface);
  if (i < 0 || i >= gpu_picture_slot_count) {
    surface->release(surface);
    return;
  }
  // The surface's index in its pool also picks its record, hence the range test above.
  gpu_picture_record& r = hw.picture_slots[i];
  {
    lock_guard hold(r.lock);
    r.held = surface;
  }
  r.picture_key = picture.picture_key;
  r.top_poc = picture.top_poc;
  r.bottom_poc = picture.bottom_poc;
  r.frame_num = picture.frame_num;
  // Entered before any pass is sent and kept when one is refused, so a later drop can still return
  // the surface.
  hw.pending_slots[hw.pending_count++] = &r;

  bool ok = true;
  // Pass 0 is the field decoded first, pass 1 the other one.
  const bool flags_differ = (picture.pass[0].first_field != 0) != (picture.pass[1].first_field != 0);
  for (int p = 0; p < passes; ++p) {
    // For a pair whose first_field flags are 0 and 1, p = 0 gives pass 1 and p = 1 gives pass 0.
    // Equal flags leave the array order.
    const int which = picture.field_pair && flags_differ ? (picture.pass[p].first_field ? 0 : 1) : p;
    const gpu_pass_input& pass = picture.pass[which];
    if (ok) ok = send_pass(hw, pass, surface);
    refresh(hw, hooks);
  }
}

}  // namespace vl
