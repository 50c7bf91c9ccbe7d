/*
 * Answers a host's questions about a picture or the decoder, and saves and restores the stream's
 * settings. A query usually picks its picture through message_picture, reads it through the query
 * helpers, fills a record inside stream_private and writes that record's address through the host
 * pointer. Those records are shared by successive calls, so an answer holds only until the next
 * message of its kind. Where the core does not reconstruct, several queries read the parser's
 * latest headers instead of a picture. Restoring checks the whole blob first, then resets the
 * stream, stops the core and writes the settings.
 */
#include "api/stream_messages.h"

#include "api/stream_control.h"

#include <cstring>

#include "api/picture_access.h"
#include "api/picture_handout.h"
#include "syntax/header_tables.h"
#include "syntax/nal_unit_header.h"
#include "syntax/parameter_sets.h"
#include "syntax/sei.h"

namespace vl {

// Status of a picture and the information records: sequence, picture and
// stream state.

namespace {

// The aspect_ratio_idc with which H.264 says that the sample aspect ratio is coded explicitly as
// sar_width and sar_height, not looked up in the table.
constexpr std::int32_t extended_sar = 255;

// Coding type of the picture information record.
enum picture_coding_type : std::int32_t { CODING_TYPE_I = 1, CODING_TYPE_P = 2, CODING_TYPE_B = 3 };

// Turns an H.264 slice type into the record's own numbering. The default branch also takes values
// outside the known slice types, so the result is 1, 2 or 3 for every input.
std::int32_t coding_type(std::int32_t slice_type) {
  switch (slice_type) {
    case SLICE_I:
    case SLICE_SI: return CODING_TYPE_I;
    case SLICE_B: return CODING_TYPE_B;
    default: return CODING_TYPE_P;  // P, SP
  }
}

// Words 13, 14, 20 and 22 of the picture information record by display
// structure (pic_struct_code).
struct display_words {
  std::int32_t structure, top_field_first, repeat_first_field, progressive_frame;
};
// The row index is the display structure itself, so the order of rows must not change. Row 5, for
// example, gives structure 0, top field first, one repeated field and not progressive.
constexpr display_words display_table[pic_struct_code_count] = {
    {0, 0, 0, 1}, {1, 1, 0, 0}, {2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0},
    {0, 1, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 1, 1, 1},
};

// Display aspect ratio: the cropped size times the sample aspect ratio, in
// lowest terms (64-bit products; a pair too large for 32 bits keeps its ratio
// approximately).
void display_aspect(const seq_parameter_set& sps, std::int32_t w, std::int32_t h, std::int32_t& out_w,
                    std::int32_t& out_h) {
  // Widened before multiplying, because a picture size times a 16-bit aspect term can exceed 32
  // bits.
  std::int64_t a = w, b = h;
  if (sps.vui_parameters_present_flag) {
    const std::int32_t idc = sps.vui.aspect_ratio_idc;
    if (idc == 0) {
      // counts as 1:1
    } else if (idc > 0 && idc < sample_aspect_ratio_count) {
      a *= sample_aspect_ratios[idc][0];
      b *= sample_aspect_ratios[idc][1];
    } else if (idc == extended_sar) {
      // A zero term would wipe out one side of the ratio, so it counts as 1. A size of 1440x1080
      // with 4:3 samples gives 5760:3240, whose divisor 360 reduces it to 16:9.
      a *= sps.vui.sar_width > 0 ? sps.vui.sar_width : 1;
      b *= sps.vui.sar_height > 0 ? sps.vui.sar_height : 1;
    }
  }
  const std::int64_t g = euclid_gcd(a, b);
  // The divisor is 0 when both sides are 0, and dividing by it would be undefined.
  if (g > 0) {
    a /= g;
    b /= g;
  }
  // Both sides are halved together, so the ratio survives apart from the bits shifted out.
  while (a > INT32_MAX || b > INT32_MAX) {
    a >>= 1;
    b >>= 1;
  }
  out_w = static_cast<std::int32_t>(a);
  out_h = static_cast<std::int32_t>(b);
}

// Heights for which a stream without timing information is taken as 50 fields per second.
bool is_pal_height(std::int32_t h) {
  return h == 144 || h == 288 || h == 576 || h == 1152 || h == 1440 || h == 1584;
}

// Fills words 0 to 6 for both forms and words 7 to 10 for the extended one. The short form leaves
// words 7 to 10 as an earlier call set them.
void fill_sequence_info(stream_private& p, const seq_parameter_set& sps, bool extended) {
  std::int32_t* w = p.sequence_info.word;
  const crop_window crop = sps_crop_window(sps);
  w[0] = crop.width;
  w[1] = crop.height;
  w[2] = sps.vui_parameters_present_flag ? sps.vui.aspect_ratio_idc : 0;
  w[3] = 0;
  w[4] = 0x3FFFF;
  w[5] = 1;
  // The four constraint flags take the upper half of a byte, set0 highest, so set0 and set1
  // together give 0xC0.
  w[6] = (sps.constraint_set0_flag ? 0x80 : 0) | (sps.constraint_set1_flag ? 0x40 : 0) |
         (sps.constraint_set2_flag ? 0x20 : 0) | (sps.constraint_set3_flag ? 0x10 : 0);
  if (!extended) return;
  display_aspect(sps, crop.width, crop.height, w[7], w[8]);
  // Starts from the 59.94 Hz field rate. Timing coded in the stream takes precedence over the
  // guess from the height.
  std::uint32_t num = 60000, den = 1001;
  if (sps.vui_parameters_present_flag && sps.vui.timing_info_present_flag) {
    num = sps.vui.time_scale;
    den = sps.vui.num_units_in_tick;
  } else if (is_pal_height(crop.height)) {
    num = 50;
    den = 1;
  }
  // The pair holds a field rate up to here, and halving it gives the frame rate unless the host
  // asked for fields: 60000/1001 becomes 60000/2002, about 29.97, and 50/1 becomes 50/2. The
  // denominator is doubled because that loses no precision.
  if (!(p.options_word & OPT_FIELD_RATE)) {
    // Doubling a denominator with its top bit set would lose that bit, so the numerator is halved
    // instead.
    if (static_cast<std::int32_t>(den) < 0) {
      num = static_cast<std::uint32_t>(static_cast<std::int32_t>(num) / 2);
    } else {
      den *= 2;  // wraps as a 32-bit word would
    }
  }
  w[9] = static_cast<std::int32_t>(num);
  w[10] = static_cast<std::int32_t>(den);
}

}  // namespace

// The current picture is borrowed from the stream and must not be released here. A picture fetched
// from the core comes with a reference that this object drops, so owned_ is set only for a fetched
// picture that exists.
message_picture::message_picture(stream_private& p, bool next_output, next_output_use use) {
  if (!next_output) {
    picture_ = p.current_picture;
    return;
  }
  picture_ = use == next_output_use::decoded ? core_decoded_output_picture(p.core) : core_output_picture(p.core);
  owned_ = picture_ != nullptr;
}

message_picture::~message_picture() {
  if (owned_) picture_release(picture_);
}

// For 1920 and 1080 the remainders are 840, 240, 120 and 0, which leaves 120. Two zeros give 0,
// which a caller must not divide by.
std::int64_t euclid_gcd(std::int64_t a, std::int64_t b) {
  if (a < 0) a = -a;
  if (b < 0) b = -b;
  while (b != 0) {
    const std::int64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// Copies bytes instead of assigning through a cast pointer, so the host's location needs no
// particular alignment.
void write_address(void* pointer, const void* address) { std::memcpy(pointer, &address, sizeof address); }

// Looks at the next output picture without taking it as the current one. The four base bits are
// set for each picture found, and the suspect and reconstructed bits depend on its state.
std::int32_t stream_picture_status(stream_private& p) {
  message_picture mp(p, true);
  if (mp.get() == nullptr) return -1;
  std::uint32_t status = STREAM_STATUS_EVENT | STREAM_STATUS_HEADER | STREAM_STATUS_PICTURE | STREAM_STATUS_PICTURE_INFO;
  if (query_suspect(mp.get())) status |= STREAM_STATUS_SUSPECT;
  if (!query_not_reconstructed(mp.get())) status |= STREAM_STATUS_RECONSTRUCTED;
  return static_cast<std::int32_t>(status);
}

std::int32_t stream_get_sequence_info(stream_private& p, std::int32_t value, void* pointer, bool extended) {
  if (pointer == nullptr) return -1;
  // The address goes out before the checks, so a host that gets -1 still holds a valid address,
  // with the record's earlier contents behind it.
  write_address(pointer, &p.sequence_info);
  // Without reconstruction the parser's latest set is the source, and `value` has no influence.
  if (!core_reconstructs(p.core)) {
    const seq_parameter_set* sps = core_latest_sps(p.core);
    if (sps == nullptr || sps->set_id < 0) return -1;
    fill_sequence_info(p, *sps, extended);
    return 0;
  }
  message_picture mp(p, value != 0);
  if (mp.get() == nullptr) return -1;
  const seq_parameter_set* sps = query_valid_sps(mp.get());
  if (sps == nullptr) return -1;
  fill_sequence_info(p, *sps, extended);
  return 0;
}

std::int32_t stream_get_picture_info(stream_private& p, std::int32_t value, void* pointer, bool extended) {
  if (pointer == nullptr) return -1;
  write_address(pointer, &p.picture_info);
  message_picture mp(p, value != 0);
  picture_object* picture = mp.get();
  // A picture without a valid sequence parameter set is refused before the record is cleared.
  if (picture == nullptr || query_valid_sps(picture) == nullptr) return -1;
  std::int32_t* w = p.picture_info.word;
  // The short form clears and fills only the first 8 words, so words from 8 on may still hold an
  // earlier extended answer.
  const int words = extended ? 29 : 8;
  std::memset(w, 0, sizeof(std::int32_t) * words);
  w[0] = query_output_order(picture);
  w[1] = w[2] = coding_type(query_first_slice_type(picture));
  if (!extended) return 0;
  w[12] = 8;
  const std::int32_t display = query_display_structure(picture);
  // The range check guards the table index. For any other value words 13, 14, 20 and 22 keep the
  // zeros from the clearing above.
  if (display >= 0 && display < pic_struct_code_count) {
    w[13] = display_table[display].structure;
    w[14] = display_table[display].top_field_first;
    w[20] = display_table[display].repeat_first_field;
    w[22] = display_table[display].progressive_frame;
  }
  w[25] = query_picture_kind(picture) != PICTURE_KIND_FRAME ? 1 : 0;
  return 0;
}

std::int32_t stream_get_stream_state(stream_private& p, void* pointer) {
  if (pointer == nullptr) return -1;
  write_address(pointer, &p.stream_state);
  // Slice type 0 is P in H.264, so with no picture or header to look at the message answers -1.
  std::int32_t idr = 0, slice_type = 0;
  if (core_reconstructs(p.core)) {
    if (p.current_picture) {
      idr = query_idr(p.current_picture) ? 1 : 0;
      slice_type = query_first_slice_type(p.current_picture);
    }
  } else if (const nal_unit_header* header = core_nal_header(p.core)) {
    idr = header->nal_unit_type == NAL_SLICE_IDR ? 1 : 0;
  }
  if (slice_type != SLICE_I && !idr) return -1;
  std::memset(&p.stream_state, 0, sizeof p.stream_state);
  p.stream_state.word[5] = idr;
  return 0;
}

// Messages that hand out lists and records of a picture or of the decoder:
// host data, SEI lists, timing records, parameter-set copies, the accelerator
// record, reference entries and the macroblock information export.

namespace {

// An empty list counts as no list, which spares callers a second test.
const sei_payload_list* picture_sei(picture_object* picture) {
  const sei_payload_list* list = query_sei_list(picture);
  return list && list->count > 0 ? list : nullptr;
}

// A negative count gives 0 and an oversized one gives the capacity, so loops over the entries stay
// in range.
int entry_count(const sei_payload_list& list) {
  return list.count < 0 ? 0 : list.count < sei_list_capacity ? list.count : sei_list_capacity;
}

// The picture's copy of a parameter set, or without a picture the set the
// parser wrote last; a slot without a valid set answers -1.
template <typename Set>
std::int32_t parameter_set_copy(stream_private& p, std::int32_t value, void* pointer,
                                const Set* (*picture_copy)(picture_object*), const Set* (*latest)(decoder_core*)) {
  if (pointer == nullptr) return -1;
  message_picture mp(p, value != 0);
  // Both functions must return the same Set type or the template does not deduce, which keeps SPS
  // and PPS sources from being mixed. The fallback applies when there is no picture, not when a
  // picture lacks its copy.
  const Set* copy = mp.get() != nullptr ? picture_copy(mp.get()) : latest(p.core);
  if (copy == nullptr || copy->set_id < 0) return -1;
  write_address(pointer, copy);
  return 0;
}

}  // namespace

std::int32_t stream_get_user_data(stream_private& p, std::int32_t value, void* pointer) {
  if (pointer == nullptr) return -1;
  message_picture mp(p, value != 0);
  if (mp.get() == nullptr) return -1;
  const picture_host_data_pair* data = query_host_data(mp.get());
  // An empty attachment is answered like a missing one. The size itself is not passed on.
  if (data == nullptr || data->data == nullptr || data->size == 0) return -1;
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
  // Stops at the end of the source or when p.user_data is full. Entries of other types are skipped
  // and leave no gap.
  for (int i = 0; i < entry_count(*list) && n < stream_list_capacity; ++i) {
    const sei_payload_entry& e = list->entries[i];
    if (e.payload_type == SEI_USER_DATA_UNREGISTERED) p.user_data[n++] = user_data_entry{e.buffer, e.payload_size};
  }
  if (n == 0) return -1;
  p.user_data_list = list_record{p.user_data, n};
  write_address(pointer, &p.user_data_list);
  return 0;
}

std::int32_t stream_get_sei_list(stream_private& p, std::int32_t value, void* pointer) {
  if (pointer == nullptr) return -1;
  const sei_payload_list* list = nullptr;
  // Constructed before the source is chosen, so a next output picture is fetched and released even
  // when the parser's list answers.
  message_picture mp(p, value != 0);
  // These are the cases in which the list must come from a picture. Without one the message fails
  // and does not try the parser's list.
  if (core_reconstructs(p.core) || p.hw_mode == GPU_MODE_DXVA1 || p.hw_mode == GPU_MODE_DXVA2) {
    if (mp.get() == nullptr) return -1;
    list = picture_sei(mp.get());
  } else {
    list = core_sei_payloads(p.core);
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
  const timing_sei_pair* list = query_timing_sei(p.current_picture);
  if (list == nullptr) return -1;
  write_address(pointer, list);
  return 0;
}

std::int32_t stream_get_active_sps(stream_private& p, std::int32_t value, void* pointer) {
  return parameter_set_copy(p, value, pointer, query_sps, core_latest_sps);
}

std::int32_t stream_get_active_pps(stream_private& p, std::int32_t value, void* pointer) {
  return parameter_set_copy(p, value, pointer, query_pps, core_latest_pps);
}

std::int32_t stream_get_accel_data(stream_private& p, void* pointer) {
  // An input_options of 0 makes this message and the reference information answer -1.
  if (pointer == nullptr || p.input_options == 0 || p.current_picture == nullptr) return -1;
  const accelerator_record* record = query_accelerator(p.current_picture);
  if (record == nullptr) return -1;
  write_address(pointer, record);
  return 0;
}

std::int32_t stream_get_reference_info(stream_private& p, void* pointer) {
  if (pointer == nullptr || p.input_options == 0) return -1;
  core_reference_info(p.core, p.reference_entries);
  write_address(pointer, p.reference_entries);
  return 0;
}

std::int32_t stream_get_macroblock_info(stream_private& p, void* pointer) {
  if (pointer == nullptr || p.current_picture == nullptr) return -1;
  picture_pair_answer pair{};
  if (!query_macroblock_info(p.current_picture, pair)) return -1;
  // The host receives the address and count by value, so its buffer must hold a whole list_record,
  // not just one address.
  const list_record out{const_cast<void*>(pair.address), pair.value};
  std::memcpy(pointer, &out, sizeof out);
  return 0;
}

// CTRL_SAVE_STATE and CTRL_RESTORE_STATE: the stream's settings in a blob of
// host memory.
//
// Blob layout: a 32-bit count of the bytes that follow it up to the decoder
// part; the settings image; the current picture's address (pointer-sized) when
// the stream held one; the decoder part: a 32-bit length (always 0, the
// decoder contributes no state) and that many bytes.

namespace {

constexpr std::uint32_t image_magic = 0x53534C56;  // "VLSS"

// The image is copied to and from the blob byte for byte. Any change of order or size here makes
// blobs saved earlier unreadable, and six 4-byte fields make it 24 bytes.
struct settings_image {
  std::uint32_t magic;
  std::uint32_t status_word;
  std::uint32_t options_word;
  std::int32_t info_display;
  std::int32_t worker_count_setting;
  std::int32_t threading_setting;
};

constexpr std::size_t count_bytes = 4;
constexpr std::size_t decoder_length_bytes = 4;

}  // namespace

// Serves as size query and as save. A null blob answers 0 with the needed size, and a blob that is
// too small answers -1, also with the needed size and with nothing written to it.
std::int32_t stream_save_state(stream_private& p, void* pointer) {
  if (pointer == nullptr) return -1;
  state_blob_pair pair;
  std::memcpy(&pair, pointer, sizeof pair);
  // With 8-byte pointers the body is 24 bytes without a current picture and 32 with one, so the
  // whole blob takes 32 or 40 bytes.
  const std::size_t body = sizeof(settings_image) + (p.current_picture ? sizeof(void*) : 0);
  const std::size_t size = count_bytes + body + decoder_length_bytes;
  std::int32_t result = 0;
  if (pair.blob != nullptr) {
    if (pair.size < size) {
      result = -1;
    } else {
      auto* out = static_cast<std::uint8_t*>(pair.blob);
      const auto count = static_cast<std::uint32_t>(body);
      const settings_image image{image_magic,          p.status_word,          p.options_word,
                                 p.info_display,       p.worker_count_setting, p.threading_setting};
      std::memcpy(out, &count, sizeof count);
      std::memcpy(out + count_bytes, &image, sizeof image);
      if (p.current_picture) write_address(out + count_bytes + sizeof image, p.current_picture);
      const std::uint32_t decoder_length = 0;
      std::memcpy(out + count_bytes + body, &decoder_length, sizeof decoder_length);
    }
  }
  pair.size = static_cast<std::uint32_t>(size);
  std::memcpy(pointer, &pair, sizeof pair);
  return result;
}

std::int32_t stream_restore_state(video_stream* stream, stream_private& p, void* pointer) {
  if (pointer == nullptr) return -1;
  state_blob_pair pair;
  std::memcpy(&pair, pointer, sizeof pair);
  if (pair.blob == nullptr || pair.size < count_bytes) return -1;
  const auto* in = static_cast<const std::uint8_t*>(pair.blob);
  std::uint32_t count = 0;
  std::memcpy(&count, in, sizeof count);
  // Computed in 64 bits, because a count near the 32-bit limit would otherwise wrap and pass the
  // size check.
  const std::uint64_t decoder_part = count_bytes + std::uint64_t{count};
  // A count above the image size is accepted, since the picture address may follow the image. The
  // smallest blob that passes is 4 + 24 + 4 = 32 bytes. Only after this test may the decoder
  // length be read.
  if (count < sizeof(settings_image) || decoder_part + decoder_length_bytes > pair.size) return -1;
  std::uint32_t decoder_length = 0;
  std::memcpy(&decoder_length, in + decoder_part, sizeof decoder_length);
  if (decoder_part + decoder_length_bytes + decoder_length > pair.size) return -1;
  settings_image image;
  // Only the image is read from the body. A saved picture address is stepped over and does not
  // become the current picture.
  std::memcpy(&image, in + count_bytes, sizeof image);
  if (image.magic != image_magic) return -1;

  // All checks on the blob come before this line, so a refused blob leaves the stream as it was.
  // The settings are written after the reset and the stop, so neither can overwrite them.
  if (stream_control(stream, 0, CTRL_RESET, nullptr, 0) != 0) return -1;
  p.core->stop(p.core);
  core_set_restored_state(p.core, in + decoder_part + decoder_length_bytes);
  p.status_word = image.status_word;
  p.options_word = image.options_word;
  p.info_display = image.info_display;
  p.worker_count_setting = image.worker_count_setting;
  p.threading_setting = image.threading_setting;
  return 0;
}

}  // namespace vl
