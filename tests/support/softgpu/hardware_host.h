// A host that decodes a stream through the public API with hardware decoding
// over the soft device: it resets, configures and puts the stream into
// parse-only mode, pushes until the sequence header is known, asks for DXVA2
// over its own soft device manager (or over a device of the library's own),
// configures again and pushes the rest in pieces of a fixed or a random size.
// Every output picture is fetched as the hardware surface (CTRL_GET_HW_SURFACE,
// read as NV12) and converted into "YV12" and "I420" frames (CTRL_GET_PICTURE),
// and each is compared with the reference run's output of the same index.
// When the set-up is refused the stream decodes on in software, and the
// pictures are compared all the same. At a later header event announcing a
// sequence of another size, the host keeps its decoder, sets up again at once,
// or drains the stream and then sets up again, as the options say.
//
// The soft decoder's protocol checker learns from the host which surfaces are
// in use: a surface whose picture the stream's decoder still keeps (as a
// reference, waiting for output or held for the host) or whose hand-out the
// host has not returned.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/softgpu/reference_run.h"
#include "support/softgpu/soft_world.h"

namespace vl {
struct gpu_decoder;
}

namespace vl::test::softgpu {

struct host_options {
  std::uint32_t options_word = OPT_NO_DECODE_ORDER_OUTPUT;
  std::uint32_t piece = 4096;   // bytes per push; 0: random sizes from 1 to 8,192
  std::uint32_t seed = 1;       // of the random piece sizes
  std::int32_t surface_value = 0;  // the value of CTRL_GET_HW_SURFACE
  bool own_device = false;         // a request without a device manager
  std::uint32_t requested_surfaces = 0;
  // GPU_MODE_DXVA2 over a device manager, or GPU_MODE_DXVA1 over an
  // accelerator the host makes once the sequence is known, with 20 surfaces
  // of the coded size, of which it asks for `requested_surfaces` (all 20 when
  // that is 0). A DXVA1
  // hand-out names a surface of the accelerator by its index, and
  // CTRL_GET_PICTURE must answer 0 without writing the host's frame.
  std::int32_t mode = GPU_MODE_DXVA2;
  bool fetch_frames = true;  // CTRL_GET_PICTURE into "YV12" and "I420"
  // Called with every hand-out instead of returning it at once, with the
  // call that returns it (through the record's release slot), which the test
  // makes when it likes, from any thread, before the stream stops.
  std::function<void(std::function<void()> give_back)> keep;
  // Called before every push with the number of pushes so far.
  std::function<void(video_stream*, std::size_t)> before_push;
  // A byte position where a unit's start code begins: the host pushes up to
  // the end of that start code, sends `reset_message` and CTRL_CONFIGURE and
  // goes on from the start code again. 0: no reset. Unless the host keeps
  // hand-outs, every surface must be free right after the message (a finding
  // "after the message" among the leftovers otherwise).
  std::size_t reset_at = 0;
  std::int32_t reset_message = CTRL_RESET;  // or CTRL_END_OF_STREAM
  // What the host does at a later header event that announces a sequence of
  // another size than the one it set up for, or one that needs more surfaces
  // (CTRL_GET_REQUIRED_PICTURE_BUFFERS) than the set-up gave. Setting up
  // again, it asks for at least the surfaces the new sequence needs.
  enum class new_sequence {
    ignore,          // keeps the decoder it has
    set_up_at_once,  // sets up again there (too early in display order)
    drain_and_set_up,  // drains the stream with null pushes first, taking
                       // every picture, and goes on from the start code the
                       // header event stopped after
  };
  new_sequence on_new_sequence = new_sequence::ignore;
  // Called once the stream has ended, before it stops (a test that keeps
  // hand-outs returns the last of them here).
  std::function<void()> before_stop;
};

struct host_result {
  std::int32_t set_up_answer = -1;  // of CTRL_SET_HW_ACCELERATION
  std::vector<std::int32_t> later_set_up_answers;
  bool hardware_path = false;       // the stream set up a decoder over the soft device
  int outputs = 0;
  int surface_mismatches = 0;  // hand-outs whose surface is not the reference picture
  int missing_surfaces = 0;    // CTRL_GET_HW_SURFACE answered -1 in hardware mode
  int frame_mismatches = 0;    // "YV12" or "I420" frames that differ (DXVA1: a frame written)
  // Hand-outs of a render target: the blit of the held picture's surface,
  // checked against the reference picture under the soft processor's rule.
  int processed = 0;
  int processed_mismatches = 0;  // content, source, target or sample format not as expected
  std::vector<int> bad_outputs;  // indices of outputs that differ in any way
  struct output_record {
    std::uint32_t key;  // the reference picture's key
    bool bad;
    bool after_fault;   // taken once the fault plan had fired
  };
  std::vector<output_record> records;
  // The decoder's picture counter when the fault plan was first seen fired
  // (-1: never): pictures started from there on were not yet being decoded.
  std::int64_t fault_counter = -1;
  std::vector<std::string> findings;        // the verifying decoder's
  std::vector<std::string> device_findings;  // the protocol checker's
  std::vector<std::string> leftovers;        // the lifetime auditor's after stop and close
};

host_result run_hardware_host(const std::vector<std::uint8_t>& stream, const reference_run& ref, soft_world& world,
                              const host_options& options = {});

// The stream's gpu_decoder, or null.
const gpu_decoder* stream_gpu_decoder(video_stream* s);

// The surface holds the reference picture as the soft processor's copy of its
// NV12 surface: "NV12" as surface_holds, "YUY2" by the rule of soft_processor.h.
bool processed_surface_holds(const SoftSurface& s, const reference_output& out);

// 1 when a picture with this key is still kept by the stream's decoder (any
// use of its picture store).
bool picture_kept(video_stream* s, std::uint32_t key);

}  // namespace vl::test::softgpu
