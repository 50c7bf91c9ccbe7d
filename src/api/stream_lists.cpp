// Messages that hand out lists and records of a picture or of the decoder:
// host data, SEI lists, timing records, parameter-set copies, the accelerator
// record, reference entries and the macroblock information export.
#include <cstring>

#include "api/picture_access.h"
#include "api/stream_messages.h"
#include "syntax/parameter_sets.h"
#include "syntax/sei.h"

namespace vl {
namespace {

// H.264 numbers the SEI payload that carries free application bytes behind a UUID as 5.
constexpr std::int32_t sei_type_user_data_unregistered = 5;

// Folds three outcomes into null: the query goes unanswered, the answer has no address, or the
// list's count is zero or negative. A caller therefore tests one pointer and can then rely on a
// positive count.
const sei_payload_list* picture_sei(picture_object* picture) {
  int answered = 0;
  const picture_pair_answer pair = query_pair(picture, PQ_SEI_LIST, &answered);
  if (!answered || pair.address == nullptr) return nullptr;
  const auto* list = static_cast<const sei_payload_list*>(pair.address);
  return list->count > 0 ? list : nullptr;
}

// Bounds the count before it serves as a loop limit: -1 becomes 0, and a count above
// sei_list_capacity becomes the capacity, which keeps the index inside the entries.
int entry_count(const sei_payload_list& list) {
  return list.count < 0 ? 0 : list.count < sei_list_capacity ? list.count : sei_list_capacity;
}

// The picture's copy of a parameter set (by query), or without a picture the
// set the parser wrote last; a slot without a valid set answers -1.
template <typename Set>
std::int32_t parameter_set_copy(stream_private& p, std::int32_t value, void* pointer, std::int32_t query,
                                std::int32_t latest_param) {
  if (pointer == nullptr) return -1;
  message_picture mp(p, value != 0);
  const void* set = nullptr;
  // The parser's set is used whenever no picture was found, also when the host asked for the next
  // output picture and none was waiting. A picture that lacks the set does not fall back and ends
  // in -1.
  if (mp.get() != nullptr) {
    set = query_address(mp.get(), query);
  } else if (!p.core->get_param(p.core, latest_param, &set, 0)) {
    // Drops whatever the failed call may have left in the variable, so that the null test below
    // decides.
    set = nullptr;
  }
  const auto* copy = static_cast<const Set*>(set);
  if (copy == nullptr || copy->set_id < 0) return -1;
  write_address(pointer, copy);
  return 0;
}

}  // namespace

std::int32_t stream_get_user_data(stream_private& p, std::int32_t value, void* pointer) {
  if (pointer == nullptr) return -1;
  message_picture mp(p, value != 0);
  if (mp.get() == nullptr) return -1;
  int answered = 0;
  const picture_pair_answer pair = query_pair(mp.get(), PQ_HOST_DATA, &answered);
  if (!answered || pair.address == nullptr) return -1;
  const auto* data = static_cast<const picture_host_data_pair*>(pair.address);
  // Only the address reaches the host. The size is checked for emptiness and not reported.
  if (data->data == nullptr || data->size == 0) return -1;
  write_address(pointer, data->data);
  return 0;
}

std::int32_t stream_get_user_data_unregistered(stream_private& p, std::int32_t value, void* pointer) {
  if (pointer == nullptr) return -1;
  message_picture mp(p, value != 0);
  if (mp.get() == nullptr) return -1;
  const sei_payload_list* list = picture_sei(mp.get());
  if (list == nullptr) return -1;
  int n = 0;
  // The loop has two bounds, the entries of the source and the room in p.user_data. The slot index
  // advances on a match alone, so payload types 5, 1, 5 fill slots 0 and 1 and give a count of 2.
  for (int i = 0; i < entry_count(*list) && n < stream_list_capacity; ++i) {
    const sei_payload_entry& e = list->entries[i];
    if (e.payload_type == sei_type_user_data_unregistered) p.user_data[n++] = user_data_entry{e.buffer, e.payload_size};
  }
  if (n == 0) return -1;
  // The record and its entries belong to the stream, so the next message of this kind overwrites
  // what the host was handed.
  p.user_data_list = list_record{p.user_data, n};
  write_address(pointer, &p.user_data_list);
  return 0;
}

std::int32_t stream_get_sei_list(stream_private& p, std::int32_t value, void* pointer) {
  if (pointer == nullptr) return -1;
  const sei_payload_list* list = nullptr;
  message_picture mp(p, value != 0);
  // When pictures are reconstructed, or hw_mode is 1 or 2, the list must come from the picture,
  // and without one the message fails. Otherwise the parser's list is used and the picture is
  // ignored.
  if (stream_get_param(p, DEC_PARAM_RECONSTRUCT, 0) != 0 || p.hw_mode == 1 || p.hw_mode == 2) {
    if (mp.get() == nullptr) return -1;
    list = picture_sei(mp.get());
  } else {
    sei_payloads_value v{};
    if (p.core->get_param(p.core, DEC_PARAM_SEI_PAYLOADS, &v, 0)) list = static_cast<const sei_payload_list*>(v.list);
  }
  if (list == nullptr || entry_count(*list) == 0) return -1;
  const int n = entry_count(*list);
  for (int i = 0; i < n; ++i) {
    const sei_payload_entry& e = list->entries[i];
    p.sei_entries[i] = sei_list_entry{e.buffer, e.payload_type, e.payload_size};
  }
  p.sei_list = list_record{p.sei_entries, n};
  write_address(pointer, &p.sei_list);
  return 0;
}

std::int32_t stream_get_timing_sei(stream_private& p, void* pointer) {
  if (pointer == nullptr || p.current_picture == nullptr) return -1;
  const void* list = query_address(p.current_picture, PQ_TIMING_SEI);
  if (list == nullptr) return -1;
  write_address(pointer, list);
  return 0;
}

std::int32_t stream_get_active_sps(stream_private& p, std::int32_t value, void* pointer) {
  return parameter_set_copy<seq_parameter_set>(p, value, pointer, PQ_SPS, DEC_PARAM_LATEST_SPS);
}

std::int32_t stream_get_active_pps(stream_private& p, std::int32_t value, void* pointer) {
  return parameter_set_copy<pic_parameter_set>(p, value, pointer, PQ_PPS, DEC_PARAM_LATEST_PPS);
}

std::int32_t stream_get_accel_data(stream_private& p, void* pointer) {
  if (pointer == nullptr || p.input_options == 0 || p.current_picture == nullptr) return -1;
  const void* record = query_address(p.current_picture, PQ_ACCELERATOR);
  if (record == nullptr) return -1;
  write_address(pointer, record);
  return 0;
}

std::int32_t stream_get_reference_info(stream_private& p, void* pointer) {
  if (pointer == nullptr || p.input_options == 0) return -1;
  // The decoder fills the stream's own array, and the host gets that array's address without a
  // count.
  if (!p.core->get_param(p.core, DEC_PARAM_REFERENCE_INFO, p.reference_entries, 0)) return -1;
  write_address(pointer, p.reference_entries);
  return 0;
}

std::int32_t stream_get_macroblock_info(stream_private& p, void* pointer) {
  if (pointer == nullptr || p.current_picture == nullptr) return -1;
  int answered = 0;
  const picture_pair_answer pair = query_pair(p.current_picture, PQ_MACROBLOCK_INFO, &answered);
  if (!answered) return -1;
  // The record itself is written, not its address, so the host needs room for a whole list_record.
  // An answered query with a null address still succeeds.
  const list_record out{const_cast<void*>(pair.address), pair.value};
  std::memcpy(pointer, &out, sizeof out);
  return 0;
}

}  // namespace vl
