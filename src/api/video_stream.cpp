/*
 * Carries coded bytes from the host to the decoder core and hands back one picture or event at a
 * time through the status word. Each push first drops the picture handed out before, then polls
 * the core, and takes new bytes only when nothing was waiting. `current_picture` and `status_word`
 * keep the result between calls. Opening fills the slot table through which the host reaches these
 * functions, and closing takes the stream apart again. Exported C functions wrap the opening and
 * an extension query.
 */
#include "api/video_stream.h"

#include <cstdint>
#include <cstring>

#include "api/picture_access.h"
#include "api/picture_handout.h"
#include "api/stream_hw_path.h"
#include "api/stream_control.h"
#include "decoder/picture_dispatch.h"
#include "kernels/mmx_state.h"
#include "platform/cpu_features.h"
#include "syntax/sei.h"

namespace vl {
namespace {

std::int32_t slot_return_zero(video_stream*) { return 0; }

// Derives the status bits from queries on the core's next output picture; with no picture the
// status word stays as it was. `current_picture` must be null on entry, because the old pointer is
// overwritten without a release.
void take_output_picture(stream_private& p) {
  picture_object* picture = core_output_picture(p.core);
  if (picture == nullptr) return;
  p.current_picture = picture;
  p.status_word |= STREAM_STATUS_OUTPUT | STREAM_STATUS_PICTURE_INFO;
  if (query_suspect(picture)) p.status_word |= STREAM_STATUS_SUSPECT;
  if (!query_not_reconstructed(picture)) p.status_word |= STREAM_STATUS_RECONSTRUCTED;
  if (query_first_slice_type(picture) == SLICE_I) p.status_word |= STREAM_STATUS_KEY_PICTURE;
  if (const sei_payload_list* list = query_sei_list(picture)) {
    // Clamps the count to 0..sei_list_capacity, so the scan stays inside `entries` even when the
    // count is negative or too large.
    const int n = list->count < 0 ? 0 : list->count < sei_list_capacity ? list->count : sei_list_capacity;
    for (int i = 0; i < n; ++i) {
      if (list->entries[i].payload_type == SEI_USER_DATA_UNREGISTERED) {
        p.status_word |= STREAM_STATUS_USER_DATA;
        break;
      }
    }
    p.status_word |= STREAM_STATUS_SEI;
  }
  p.status_word |= STREAM_STATUS_HEADER | STREAM_STATUS_PICTURE;
}

// The MMX register state is left on every path out of the library, whatever
// the feature mask says: the x86-64 calling convention wants it empty.
std::int32_t leave(std::int32_t result) {
  leave_mmx_state();
  return result;
}

// Pushed on a flush: a start code ends the NAL unit before it, so the last unit completes without
// more stream data.
constexpr std::uint8_t end_start_code[3] = {0x00, 0x00, 0x01};

}  // namespace

void stream_release_picture(stream_private& p) {
  if (p.current_picture) picture_release(p.current_picture);
  // Clearing the pointer makes a second call do nothing and lets `stream_poll_output` take the
  // next picture.
  p.current_picture = nullptr;
}

video_stream* stream_open(resource_lookup_fn lookup) {
  const host_memory memory = host_memory_from_lookup(lookup);
  void* raw = memory.alloc(sizeof(stream_object));
  if (raw == nullptr) return nullptr;
  // Fields not set below start at zero, including the pointers that later code tests for null.
  std::memset(raw, 0, sizeof(stream_object));
  auto* object = static_cast<stream_object*>(raw);
  video_stream& s = object->pub;
  s.reserved_slot0 = slot_return_zero;
  s.reserved_slot1 = slot_return_zero;
  s.reserved_slot2 = slot_return_zero;
  s.push_bytes = stream_push_bytes;
  s.reserved_slot4 = slot_return_zero;
  s.control = stream_control;
  s.reserved_slot6 = slot_return_zero;
  s.stop = stream_stop;
  s.close = stream_close;
  stream_private& p = object->priv;
  p.alloc = memory.alloc;
  p.release = memory.release;
  p.threading_setting = HOST_THREADING_DEFAULT;
  p.deblocking_setting = HOST_DEBLOCK_ALL;
  p.cpu_feature_mask = detect_cpu_features();
  p.core = decoder_create(lookup);
  if (p.core) p.converter = colour_converter_open(lookup);
  if (p.core == nullptr || p.converter == nullptr) {
    decoder_destroy(&p.core);
    memory.release(raw);
    leave_mmx_state();
    return nullptr;
  }
  s.private_part = &p;
  leave_mmx_state();
  return &s;
}

void stream_push_settings(stream_private& p) {
  const std::int32_t host = p.threading_setting;
  threading_mode mode = host == HOST_THREADING_SLICES                                        ? THREADING_SLICES
                        : host == HOST_THREADING_PICTURES || host == HOST_THREADING_DEFAULT ? THREADING_PICTURES
                                                                                             : THREADING_NONE;
  // A setting of 0 asks for the processor count. Fewer than two workers leave nothing to share
  // out, so a count of 1 at the default setting ends in THREADING_NONE rather than picture
  // threads.
  const std::int32_t workers = p.worker_count_setting != 0 ? p.worker_count_setting : count_processors(1);
  if (mode != THREADING_NONE && static_cast<std::uint32_t>(workers) < 2) mode = THREADING_NONE;
  decoder_core* core = p.core;
  core_set_threading_mode(core, mode);
  core_set_worker_count(core, static_cast<std::uint32_t>(workers));
  core_set_deblock_mode(core, p.deblocking_setting == HOST_DEBLOCK_NONE             ? DEBLOCK_NO_PICTURE
                              : p.deblocking_setting == HOST_DEBLOCK_REFERENCE_ONLY ? DEBLOCK_REFERENCE_PICTURES
                                                                                    : DEBLOCK_EVERY_PICTURE);
  core_set_buffer_layout_option(core, p.buffer_layout_setting);
  // This option bit is negative: a clear options word turns decode-order output on, while the
  // option on the next line stays off until its bit is set.
  core_set_decode_order_output(core, (p.options_word & OPT_NO_DECODE_ORDER_OUTPUT) == 0);
  core_set_no_output_delay(core, (p.options_word & OPT_NO_OUTPUT_DELAY) != 0);
  p.info_display = (p.options_word & OPT_INFO_DISPLAY) ? 1 : 0;
  // The accelerator takes each slice's coded bytes; no workers run.
  const bool hw = stream_hw_active(p);
  core_set_input_options(core, hw ? input_option_keep_escaped : p.input_options);
  // Overrides the mode set above, so it has to come later.
  if (hw) core_set_threading_mode(core, THREADING_NONE);
}

bool stream_poll_output(stream_private& p) {
  for (;;) {
    // Reading the flags also clears them, so they must be acted on in this pass. The loop repeats
    // until an event for the host turns up or the core reports no flags at all.
    const std::uint32_t flags = p.core->status_and_clear(p.core);
    // Starts afresh on each pass, so the host sees only the bits of the pass that ended the loop.
    p.status_word = 0;
    const bool reconstruct = core_reconstructs(p.core);
    if ((flags & CORE_STATUS_PICTURE_COMPLETE) && stream_hw_active(p)) stream_hw_submit_completed(p);
    if (!reconstruct) {
      if (flags & CORE_STATUS_SPS) p.status_word |= STREAM_STATUS_HEADER;
      if (flags & CORE_STATUS_PICTURE_STARTED) {
        stream_release_picture(p);
        if (picture_object* picture = core_output_picture(p.core)) {
          p.current_picture = picture;
          p.status_word |= STREAM_STATUS_PICTURE;
        }
      }
      if (flags & CORE_STATUS_SEI) p.status_word |= STREAM_STATUS_SEI;
    }
    // A picture still held is not overwritten here; `stream_push_bytes` releases it before
    // polling.
    if ((flags & CORE_STATUS_OUTPUT_READY) && p.current_picture == nullptr) {
      take_output_picture(p);
      if (stream_hw_active(p)) stream_hw_hold_output(p);
    }
    if (p.status_word & STREAM_STATUS_EVENT_MASK) {
      p.status_word |= STREAM_STATUS_EVENT;
      return true;
    }
    if (flags == 0) return false;
  }
}

std::int32_t stream_push_bytes(video_stream* stream, const std::uint8_t* bytes, std::uint32_t count) {
  stream_private* pp = stream_private_of(stream);
  if (pp == nullptr) return 0;
  stream_private& p = *pp;
  if (p.core == nullptr) return leave(bytes == nullptr && p.status_word != 0 ? 1 : 0);
  stream_release_picture(p);
  stream_hw_release_held(p);
  // An event was already waiting. For a push, 0 means no byte was taken and the host has to offer
  // the same bytes again; for a flush, 1 means there is something to read.
  if (stream_poll_output(p)) return leave(bytes == nullptr ? 1 : 0);

  if (bytes != nullptr) {
    // The answer is a signed 32-bit count: a larger piece is taken in part.
    if (count > static_cast<std::uint32_t>(INT32_MAX)) count = INT32_MAX;
    std::uint32_t remaining = count;
    while (remaining > 0) {
      std::uint32_t consumed = 0;
      const int ready = p.core->push_bytes(p.core, bytes, remaining, &consumed);
      if (consumed > remaining) consumed = remaining;
      bytes += consumed;
      remaining -= consumed;
      if (ready) {
        p.core->decode_nal_unit(p.core);
        // Stops at the first event so that a later one cannot replace it. If 300 of 1000 bytes
        // were consumed by then, the answer is 300 and the other 700 are left for the next push.
        if (stream_poll_output(p)) break;
      } else if (consumed == 0) {
        break;  // the core cannot take these bytes (its input buffer could not grow)
      }
    }
    return leave(static_cast<std::int32_t>(count - remaining));
  }

  std::uint32_t consumed = 0;
  if (p.core->push_bytes(p.core, end_start_code, sizeof end_start_code, &consumed)) {
    p.core->decode_nal_unit(p.core);
  }
  // The start code alone may bring out a picture; only when it does not is the core told that the
  // stream has ended.
  if (!stream_poll_output(p)) {
    p.core->end_of_stream(p.core, 0);
    // The status word it leaves is the answer.
    static_cast<void>(stream_poll_output(p));
  }
  return leave(p.status_word != 0 ? 1 : 0);
}

void stream_stop(video_stream* stream) {
  stream_private* p = stream_private_of(stream);
  if (p == nullptr) return;
  stream_release_picture(*p);
  if (p->core) p->core->stop(p->core);
  if (stream_hw_active(*p)) gpu_release_surfaces(p->hw);
  leave_mmx_state();
}

void stream_close(video_stream* stream) {
  stream_private* pp = stream_private_of(stream);
  if (pp == nullptr) return;
  stream_private& p = *pp;
  stream_stop(stream);
  stream_release_picture(p);
  decoder_destroy(&p.core);
  colour_converter_close(p.converter);
  p.converter = nullptr;
  // From here on `stream_private_of` answers null for this stream, while `p` stays usable until
  // the block is freed.
  stream->private_part = nullptr;
  stream_scratch_free(p, p.display_scratch);
  stream_scratch_free(p, p.chroma_scratch);
  stream_scratch_free(p, p.output_scratch);
  // The records' locks go after the decoder, whose release still takes them.
  gpu_release(p.hw);
  gpu_delete_slot_locks(p.hw);
  leave_mmx_state();
  // `p` lives inside the block being freed, so nothing may touch it afterwards. The public part
  // sits at offset 0, so `stream` is the address the allocator returned.
  p.release(stream);
}

namespace {

// The extension query of the exported interface: 3 answers 1, 4 the version
// text, 5 the platform text (without terminators); others are refused.
constexpr char version_text[] = "8.8.0.37132";
constexpr char platform_text[] = "VLPLATFORM_IA32";

std::int32_t api_ext_query_fn(std::int32_t query, void* buffer) {
  if (buffer == nullptr) return 1;
  switch (query) {
    case 3: {
      const std::int32_t one = 1;
      std::memcpy(buffer, &one, sizeof one);
      return 0;
    }
    // Writes 11 bytes, and the platform text 15; no size is passed in, so the caller's buffer must
    // have the room.
    case 4: std::memcpy(buffer, version_text, sizeof version_text - 1); return 0;
    case 5: std::memcpy(buffer, platform_text, sizeof platform_text - 1); return 0;
    default: return 1;
  }
}

}  // namespace

}  // namespace vl

// The three exported functions.
extern "C" {

VL_API video_stream* open_v264uz_Video_stream_ex(resource_lookup lookup, uint32_t, uint32_t) {
  // An exception must not cross the C interface, so it becomes a null stream.
  try {
    return vl::stream_open(lookup);
  } catch (...) {
    return nullptr;
  }
}

VL_API video_stream* open_v264uz_Video_stream(void) { return open_v264uz_Video_stream_ex(nullptr, 0, 0); }

VL_API api_ext_query v264uz_Video_GetAPIExt(int32_t selector) {
  return selector == 1 ? vl::api_ext_query_fn : nullptr;
}

}  // extern "C"
