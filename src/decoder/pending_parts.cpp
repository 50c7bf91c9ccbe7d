#include "decoder/pending_parts.h"

namespace vl {

void workers_stop(decoder_state& s) {
  if (s.free_workers) semaphore_close(&s.free_workers);
}

void workers_wait_idle(decoder_state&) {}

int create_workers(decoder_state&) { return 1; }

void distribute_slice_to_worker(decoder_state& s, slice_record& r, int index) { decode_slice_on_host(s, r, index); }

void handoff_to_worker(decoder_state&, picture_structure&) {}

void finish_workers_in_flight(decoder_state&) {}

int worker_reads_input_buffer(const decoder_state&, int) { return 0; }

void select_structure_scaling_lists(decoder_state&, picture_structure&) {}

int picture_export_descriptors(picture_object&, void*) { return 0; }

}  // namespace vl
