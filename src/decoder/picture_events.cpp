// What the decoder core's status, parameter and stop operations ask of picture
// management: the next picture event, the reference information, the
// decode-order setting of the contexts, and their release.
#include "decoder/decoder_core.h"
#include "decoder/pending_parts.h"
#include "decoder/sequence_context.h"

namespace vl {
namespace {

// Takes the oldest entry of a queue; the queue's reference is released.
template <int N>
picture_object* take_oldest(picture_list<N>& q) {
  if (q.empty()) return nullptr;
  picture_object* p = q.item[0];
  q.remove_at(0);
  picture_release(p);
  return p;
}

}  // namespace

std::uint32_t decoder_take_picture_event(decoder_state& s) {
  sequence_context* cp = s.current_context;
  if (cp == nullptr) return 0;
  sequence_context& c = *cp;
  if (picture_object* p = take_oldest(c.completed_queue)) {
    s.next_output_picture = p;
    return CORE_STATUS_PICTURE_COMPLETE;
  }
  if (picture_object* p = take_oldest(c.started_queue)) {
    s.next_output_picture = p;
    return CORE_STATUS_PICTURE_STARTED;
  }
  if (c.display_queue.empty() || s.current_picture != nullptr) return 0;
  // Output waits until the pool has no free store, unless the host asked for
  // no delay or for decoding order, or the stream has ended.
  if (!s.no_output_delay && !s.decode_order_output && s.header.pic_parameter_set_id != -1 && pool_has_free_store(c))
    return 0;
  s.next_output_picture = take_oldest(c.display_queue);
  return s.next_output_picture ? std::uint32_t{CORE_STATUS_OUTPUT_READY} : 0u;
}

int decoder_reference_info(decoder_state& s, reference_info_entry* entries) {
  const sequence_context* c = s.current_context;
  if (c == nullptr) return 0;
  int n = 0;
  for (int i = 0; i < c->dpb.count && n < reference_info_entries; ++i) {
    const picture_object& p = *c->dpb.item[i];
    if (p.flags & PIC_FLAG_NON_EXISTING) continue;
    entries[n++] = reference_info_entry{{static_cast<std::int32_t>(p.decode_order), 0,
                                         static_cast<std::int32_t>(p.flags & pic_flag_ref_bits),
                                         static_cast<std::int32_t>((p.flags & pic_flag_long_bits) >> 2),
                                         p.long_term_frame_idx, 0}};
  }
  return n;
}

void sequence_contexts_set_decode_order_output(decoder_state& s, std::int32_t value) {
  for (sequence_context* c : s.contexts)
    if (c) c->decode_order_output = value;
}

void sequence_contexts_release(decoder_state& s) {
  for (sequence_context*& c : s.contexts) {
    sequence_context_destroy(s, c);
    c = nullptr;
  }
  s.current_context = nullptr;
}

}  // namespace vl
