#include "decoder/pending_parts.h"

#include "decoder/nal_unit_decode.h"

namespace vl {

int decode_slice_unit(decoder_state& s) {
  nal_unit_discard(s);
  nal_unit_finish(s);
  return 1;
}

int decode_picture_boundary(decoder_state& s) {
  nal_unit_discard(s);
  nal_unit_finish(s);
  return 1;
}

void decoder_end_of_stream(decoder_state&, int) {}

void picture_add_ref(picture_object*) {}
void picture_release(picture_object*) {}
int picture_query(picture_object*, std::int32_t, void*, void*) { return 0; }

std::uint32_t decoder_take_picture_event(decoder_state&) { return 0; }

std::int32_t compute_dpb_size(const seq_parameter_set&) { return -1; }

int decoder_reference_info(decoder_state&, reference_info_entry*) { return 0; }

void sequence_contexts_set_decode_order_output(decoder_state&, std::int32_t) {}

void workers_stop(decoder_state& s) {
  if (s.free_workers) semaphore_close(&s.free_workers);
}

void workers_wait_idle(decoder_state&) {}

void own_worker_free(decoder_state&) {}

void sequence_contexts_release(decoder_state&) {}

}  // namespace vl
