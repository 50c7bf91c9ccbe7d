// Giving work to the workers: a slice to any free slice worker, a finished
// picture structure to the next picture worker in turn, and the bookkeeping of
// the picture workers in flight (their completion scans, the input buffers
// they still read).
#include <cstring>

#include "decoder/decoder_core.h"
#include "decoder/dpb.h"
#include "decoder/pending_parts.h"
#include "slice/picture_object.h"
#include "slice/slice_decode_host.h"
#include "slice/slice_record.h"
#include "decoder/worker_threads.h"

namespace vl {

void scan_worker_structure(worker_thread& w) {
  if (!w.scan_pending) return;
  w.scan_pending = 0;
  if (w.work_structure == nullptr) return;
  if (w.work_failed) w.work_structure->marking |= STRUCT_FLAG_SUSPECT;
  picture_scan_completion(*w.work_structure);
}

namespace {

// Room for `more` bytes behind the buffer's data, growing it when needed
// (growing moves the data: no worker may be reading it then). Answers false
// when the buffer cannot grow so far.
bool room_behind(decoder_state& s, nal_buffer& b, std::uint64_t more) {
  const std::uint64_t used = static_cast<std::uint64_t>(b.write - b.base);
  if (used + more <= b.capacity) return true;
  decoder_wait_workers_idle(s);
  // Pads add up over many slices: the buffer doubles, so that the copies of
  // its growth stay in proportion to its size.
  std::uint64_t want = std::uint64_t{b.capacity} + (b.capacity > nal_buffer_growth ? b.capacity : nal_buffer_growth);
  if (want < used + more) want = used + more;
  if (want > b.maximum) want = b.maximum;
  return want > b.capacity && nalbuf_grow(b, s.mem, static_cast<std::uint32_t>(want));
}

// Puts pad bytes between the data before the unit being received (read..write)
// and the unit, moving the unit and its readers along.
void gap_before_unit(decoder_state& s, nal_buffer& b) {
  if (b.base == nullptr || !room_behind(s, b, nal_buffer_pad_bytes)) return;
  std::uint8_t* const unit = b.read;
  const std::size_t length = static_cast<std::size_t>(b.write - b.read);
  std::memmove(unit + nal_buffer_pad_bytes, unit, length);
  std::memset(unit, nal_buffer_pad_value, nal_buffer_pad_bytes);
  reader_anchor** list = nalbuf_readers(b);
  for (int i = 0; i < b.reader_count; ++i) {
    reader_anchor* r = list[i];
    if (r->start < unit) continue;
    r->start += nal_buffer_pad_bytes;
    r->next += nal_buffer_pad_bytes;
  }
  b.read += nal_buffer_pad_bytes;
  b.write += nal_buffer_pad_bytes;
}

// The slice just recorded stays in the input buffer for a slice worker: a gap
// of pad bytes behind it keeps the bytes a reader loads past its end apart
// from the units the host appends next.
void pad_unit_for_workers(decoder_state& s) {
  nal_buffer& b = *s.current_input;
  if (b.base == nullptr) return;
  if (!room_behind(s, b, nal_buffer_pad_bytes)) {
    // No room: the rest of the block is pad, and its own pad follows.
    std::memset(b.write, nal_buffer_pad_value, b.capacity - static_cast<std::size_t>(b.write - b.base));
    b.write = b.base + b.capacity;
    return;
  }
  std::memset(b.write, nal_buffer_pad_value, nal_buffer_pad_bytes);
  b.write += nal_buffer_pad_bytes;
}

}  // namespace

namespace {

std::uint64_t store_bit(const picture_object& p) {
  const std::int32_t i = p.store_index / 4;
  return p.store_index >= 0 && i < 64 ? std::uint64_t{1} << i : 0;
}

// The stores a picture work item reads: its own and its slices' references.
std::uint64_t stores_read_by(const picture_structure& st) {
  std::uint64_t bits = st.picture ? store_bit(*st.picture) : 0;
  const int n = structure_slices(st);
  for (int i = 0; i < n; ++i) {
    const slice_record* r = st.slices[i];
    if (r == nullptr) continue;
    for (int l = 0; l < ref_list_count; ++l)
      for (const picture_structure* ref : r->ref_list[l])
        if (ref && ref->picture) bits |= store_bit(*ref->picture);
  }
  return bits;
}

// Whether the worker has finished its work item, without waiting.
bool worker_finished(worker_thread& w) {
  if (w.finished) return true;
  if (semaphore_wait(&w.done, 0) != wait_signalled) return false;
  semaphore_release(&w.done, nullptr);
  w.finished = 1;
  return true;
}

void wait_worker_done(worker_thread& w) {
  if (w.finished) return;
  semaphore_wait(&w.done, -1);
  semaphore_release(&w.done, nullptr);
  w.finished = 1;
}

bool gate_may_move(void* owner, const picture_object& p, int release) {
  decoder_state& s = *static_cast<decoder_state*>(owner);
  if (release) {
    const std::uint64_t bit = store_bit(p);
    for (int i = 0; i < s.in_flight_count; ++i) {
      worker_thread& w = *s.in_flight[i];
      if ((w.stores_read & bit) && !worker_finished(w)) return false;
    }
    return true;
  }
  // Shown only once decoded and scanned; the scans go in the order of the
  // hand-offs, so every work item before the picture's must be done too.
  int last = -1;
  for (int i = 0; i < s.in_flight_count; ++i)
    if (s.in_flight[i]->work_structure && s.in_flight[i]->work_structure->picture == &p) last = i;
  for (int i = 0; i <= last; ++i)
    if (!worker_finished(*s.in_flight[i])) return false;
  for (int i = 0; i <= last; ++i) scan_worker_structure(*s.in_flight[i]);
  return true;
}

bool gate_wait_oldest(void* owner) {
  decoder_state& s = *static_cast<decoder_state*>(owner);
  for (int i = 0; i < s.in_flight_count; ++i) {
    worker_thread& w = *s.in_flight[i];
    if (worker_finished(w)) continue;
    wait_worker_done(w);
    return true;
  }
  return false;
}

}  // namespace

delay_gate workers_delay_gate(decoder_state& s) { return delay_gate{gate_may_move, gate_wait_oldest, &s}; }

void distribute_slice_to_worker(decoder_state& s, slice_record& r, int index) {
  pad_unit_for_workers(s);
  semaphore_wait(&s.free_workers, -1);
  // A worker releases the free-workers semaphore just before its done
  // semaphore: the poll finds it at once or after that short moment.
  const std::uint32_t n = s.workers_created_count;
  std::uint32_t i = 0;
  while (semaphore_wait(&s.workers[i].done, 0) != wait_signalled) i = i + 1 < n ? i + 1 : 0;
  worker_thread& w = s.workers[i];
  setup_slice_context(*w.context, r, index, THREADING_SLICES);
  w.work_structure = r.structure;
  w.command = WORKER_RUN;
  semaphore_release(&w.start, nullptr);
}

void handoff_to_worker(decoder_state& s, picture_structure& st) {
  // The host appends the units that follow the picture while the worker reads
  // its slices: pad bytes keep what a reader loads past a slice's end apart
  // from them. The slices of one picture are all written before the worker
  // starts, so they need none between them.
  gap_before_unit(s, *s.current_input);
  if (s.input_options & input_option_keep_escaped) gap_before_unit(s, *s.current_escaped);
  const int most = static_cast<int>(s.workers_created_count < max_workers ? s.workers_created_count : max_workers);
  // Workers are used in turn: the next unused one, then the oldest in flight.
  worker_thread* w = s.in_flight_count < most ? &s.workers[s.in_flight_count] : s.in_flight[0];
  semaphore_wait(&w->done, -1);
  scan_worker_structure(*w);
  w->finished = 0;
  int at = 0;
  while (at < s.in_flight_count && s.in_flight[at] != w) ++at;
  if (at < s.in_flight_count) {
    for (int k = at; k + 1 < s.in_flight_count; ++k) s.in_flight[k] = s.in_flight[k + 1];
    --s.in_flight_count;
  }
  s.in_flight[s.in_flight_count++] = w;
  w->work_structure = &st;
  w->work_input = s.current_input;
  w->work_failed = 0;
  w->scan_pending = 1;
  w->stores_read = stores_read_by(st);
  w->command = WORKER_RUN;
  semaphore_release(&w->start, nullptr);
  if (s.in_flight_count < most) return;
  // All workers hold a picture: the oldest is finished before the host goes on.
  worker_thread& oldest = *s.in_flight[0];
  wait_worker_done(oldest);
  scan_worker_structure(oldest);
}

void finish_workers_in_flight(decoder_state& s) {
  for (int i = 0; i < s.in_flight_count; ++i) {
    worker_thread& w = *s.in_flight[i];
    wait_worker_done(w);
    scan_worker_structure(w);
  }
}

int worker_reads_input_buffer(const decoder_state& s, int index) {
  if (index < 0 || index >= input_buffers_per_set) return 0;
  for (int i = 0; i < s.in_flight_count; ++i)
    if (s.in_flight[i]->work_input == &s.input[index]) return 1;
  return 0;
}

}  // namespace vl
