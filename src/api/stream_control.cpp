/*
 * Routes a host's control message to the code that carries it out. The status queries are answered
 * at once, and the other codes go through one switch to the resets, stored settings and query
 * handlers. Settings are kept in the stream and stream_push_settings passes them on, so a case
 * that changes one the core must follow stores it first and pushes afterwards. The resets let go
 * of the current picture and any held hardware surface before they touch the rest, and each clears
 * the status word.
 */
#include "api/stream_control.h"

#include <cstring>

#include "api/picture_output.h"
#include "api/stream_hw_path.h"
#include "api/stream_messages.h"
#include "api/video_stream.h"
#include "kernels/mmx_state.h"

namespace vl {
namespace {

// Full restart of the core. The current picture and the held surface are released before the core
// stops, and the settings are pushed after init so that they reach the restarted core. A failed
// init gives -1, but the later steps still run.
std::int32_t reset(stream_private& p) {
  stream_release_picture(p);
  stream_hw_release_held(p);
  p.core->stop(p.core);
  const int ok = p.core->init(p.core);
  if (stream_hw_active(p)) gpu_release_surfaces(p.hw);
  stream_push_settings(p);
  p.status_word = 0;
  return ok ? 0 : -1;
}

// Lighter than reset: the core is neither stopped nor initialised again, and the hardware surfaces
// stay.
std::int32_t soft_reset(stream_private& p, bool parse_only) {
  stream_release_picture(p);
  stream_hw_release_held(p);
  stream_push_settings(p);
  // This follows the push so that nothing the pushed settings do can turn reconstruction back on.
  if (parse_only) core_set_reconstruct(p.core, false);
  p.status_word = 0;
  return 0;
}

// Flushes the core and empties its output queue. Pictures that come out here are released at once
// and never reach the host, so a host that wants them must fetch them before sending this message.
std::int32_t end_of_stream(stream_private& p) {
  stream_release_picture(p);
  p.core->end_of_stream(p.core, 1);
  while (stream_poll_output(p)) {
    stream_release_picture(p);
    stream_hw_release_held(p);
  }
  stream_release_picture(p);
  if (stream_hw_active(p)) gpu_release_surfaces(p.hw);
  p.status_word = 0;
  return 0;
}

std::int32_t configure(stream_private& p, std::int32_t skip) {
  // Without reconstruction and without hardware the stream was only being parsed. Its leftover
  // pictures are drained before reconstruction is switched on at the end.
  if (!core_reconstructs(p.core) && !stream_hw_active(p)) end_of_stream(p);
  // A value outside the known range is not refused but taken as SKIP_NONE.
  const bool known = skip >= SKIP_B_PICTURES && skip <= SKIP_NON_REFERENCE_PICTURES;
  core_set_skip_mode(p.core, known ? static_cast<skip_mode>(skip) : SKIP_NONE);
  stream_push_settings(p);
  p.status_word = 0;
  core_set_reconstruct(p.core, !stream_hw_active(p));
  return 0;
}

std::int32_t set_host_data(stream_private& p, const void* bytes, std::uint32_t size) {
  if (bytes == nullptr) return 0;
  // Longer data is cut to host_data_capacity without an error, and a null pointer leaves the
  // earlier data in place.
  core_set_host_data(p.core, host_data_value{static_cast<const std::uint8_t*>(bytes),
                                             size < host_data_capacity ? size : host_data_capacity});
  return 0;
}

// Writes the answer through the host's pointer, unless it is null.
template <typename T>
void write_through(void* pointer, const T& value) {
  // Copying bytes puts no alignment demand on the host's pointer.
  if (pointer) std::memcpy(pointer, &value, sizeof value);
}

std::int32_t dispatch(video_stream* stream, stream_private& p, std::int32_t value, std::uint32_t code, void* pointer, std::uint32_t size) {
  switch (code) {
    case CTRL_RESET: return reset(p);
    case CTRL_SOFT_RESET: return soft_reset(p, false);
    case CTRL_RESET_PARSE_ONLY: return soft_reset(p, true);
    case CTRL_CONFIGURE: return configure(p, value);
    case CTRL_END_OF_STREAM: return end_of_stream(p);
    // The options are only stored, with no push: stream_get_picture, for one, reads options_word
    // at the time of each fetch.
    case CTRL_SET_OPTIONS: p.options_word = static_cast<std::uint32_t>(value); return 0;
    case CTRL_SET_INPUT_OPTIONS: p.input_options = static_cast<std::uint32_t>(value); return 0;
    case CTRL_SET_BUFFER_LAYOUT_OPTION: p.buffer_layout_setting = value; return 0;
    case CTRL_SET_THREADING_MODE: p.threading_setting = value; stream_push_settings(p); return 0;
    case CTRL_SET_THREADING_MODE_ALT:
      // 0 none, 1 picture threads, 2 slice threads.
      if (value < 0 || value > 2) return -1;
      p.threading_setting = value == 1   ? HOST_THREADING_PICTURES
                            : value == 2 ? HOST_THREADING_SLICES
                                         : HOST_THREADING_NONE;
      stream_push_settings(p);
      return 0;
    case CTRL_SET_WORKER_COUNT:
    case CTRL_SET_WORKER_COUNT_ALT: p.worker_count_setting = value; stream_push_settings(p); return 0;
    case CTRL_SET_DEBLOCKING: p.deblocking_setting = value; stream_push_settings(p); return 0;
    case CTRL_SET_MIN_PICTURE_BUFFERS:
      core_set_min_picture_buffers(p.core, static_cast<std::uint32_t>(value));
      return 0;
    case CTRL_SET_MOTION_VECTOR_MASK:
      // Values other than 1 and 2 switch the mask off: 3 becomes 0.
      core_set_motion_vector_mask(p.core, value == 1 || value == 2 ? static_cast<std::uint32_t>(value) : 0);
      return 0;
    case CTRL_SET_RESERVED_17: core_set_reserved_17(p.core, value); return 0;
    case CTRL_SET_RESERVED_20: core_set_reserved_20(p.core, value); return 0;
    case CTRL_GET_REQUIRED_PICTURE_BUFFERS: {
      // Nothing is written while there is no sequence parameter set.
      const std::int32_t n = core_required_picture_buffers(p.core);
      if (pointer && n > 0) write_through(pointer, n);
      return 0;
    }
    case CTRL_SET_EXPORT_OPTIONS:
      if (pointer) core_set_export_options(p.core, static_cast<const std::uint32_t*>(pointer));
      return 0;
    case CTRL_GET_EXPORT_OPTIONS:
      // What is written is the address of the core's options, not their contents, so the host's
      // pointer must have room for a pointer.
      write_through(pointer, static_cast<const void*>(core_export_options(p.core)));
      return 0;
    case CTRL_SET_HOST_DATA: return set_host_data(p, pointer, size);
    case CTRL_SET_HW_ACCELERATION: return stream_set_hw_acceleration(p, value, pointer);
    case CTRL_GET_HW_SURFACE: return stream_get_hw_surface(p, value, pointer);
    case CTRL_GET_SEQUENCE_INFO: return stream_get_sequence_info(p, value, pointer, false);
    case CTRL_GET_SEQUENCE_INFO_EX: return stream_get_sequence_info(p, value, pointer, true);
    case CTRL_GET_PICTURE_INFO: return stream_get_picture_info(p, value, pointer, false);
    case CTRL_GET_PICTURE_INFO_EX: return stream_get_picture_info(p, value, pointer, true);
    case CTRL_GET_STREAM_STATE: return stream_get_stream_state(p, pointer);
    case CTRL_GET_PICTURE: return stream_get_picture(p, value, pointer);
    case CTRL_GET_USER_DATA: return stream_get_user_data(p, value, pointer);
    case CTRL_GET_USER_DATA_UNREGISTERED: return stream_get_user_data_unregistered(p, value, pointer);
    case CTRL_GET_SEI_LIST: return stream_get_sei_list(p, value, pointer);
    case CTRL_GET_TIMING_SEI: return stream_get_timing_sei(p, pointer);
    case CTRL_GET_ACTIVE_SPS: return stream_get_active_sps(p, value, pointer);
    case CTRL_GET_ACTIVE_PPS: return stream_get_active_pps(p, value, pointer);
    case CTRL_GET_PICTURE_ACCEL_DATA: return stream_get_accel_data(p, pointer);
    case CTRL_GET_REFERENCE_INFO: return stream_get_reference_info(p, pointer);
    case CTRL_GET_MACROBLOCK_INFO: return stream_get_macroblock_info(p, pointer);
    case CTRL_SAVE_STATE: return stream_save_state(p, pointer);
    case CTRL_RESTORE_STATE: return stream_restore_state(stream, p, pointer);
    default: return -1;
  }
}

}  // namespace

std::int32_t stream_control(video_stream* stream, std::int32_t value, std::uint32_t code, void* pointer,
                            std::uint32_t size) {
  stream_private* pp = stream_private_of(stream);
  // A stream without a core is refused here, which lets every handler use p.core without a test of
  // its own.
  if (pp == nullptr || pp->core == nullptr) return -1;
  stream_private& p = *pp;
  if (code == CTRL_GET_STATUS || code == CTRL_GET_STATUS_AND_CLEAR) {
    // A nonzero value asks for the picture's status instead of the stream's, and then the stream's
    // status word is not cleared, even by the clearing code.
    if (value != 0) return stream_picture_status(p);
    // The word is read before it is cleared, so the host still receives the bits being removed.
    const auto status = static_cast<std::int32_t>(p.status_word);
    if (code == CTRL_GET_STATUS_AND_CLEAR) p.status_word = 0;
    return status;
  }
  const std::int32_t result = dispatch(stream, p, value, code, pointer, size);
  // MMX registers share their storage with the x87 stack. Leaving that state before the return
  // keeps the host's floating-point code working after a handler that ran MMX kernels.
  leave_mmx_state();
  return result;
}

}  // namespace vl
