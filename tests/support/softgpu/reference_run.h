// The software decode of a stream through the public API, as the hardware
// run's yardstick. Units are pushed one by one, each unit's start code on its
// own, so that the decoder's state can be read right after every slice is
// decoded and before the next unit begins; the outputs are taken in the order
// the options word asks for. For every structure (frame or field, in decoding
// order) it records what the accelerator must have received, and for every
// output picture the digests of its samples in the decoder's own layout and
// converted into "YV12" and "I420" host frames: a run holds no picture, so a
// long stream of large pictures costs little memory.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"
#include "vl_hb_dec_avc.h"

namespace vl::test::softgpu {

// A picture of the decoded picture buffer when a structure opened, in list
// order (DEC_PARAM_REFERENCE_INFO), with its field counts and frame_num.
struct reference_picture {
  std::uint32_t key;
  // The marking words, two bits each (top field in bit 0): the fields in use
  // for reference, and those of them that are long-term.
  std::uint32_t short_term, long_term;
  std::int32_t long_term_frame_idx;
  std::int32_t top_poc, bottom_poc;
  std::uint32_t frame_num;
};

// A frame inferred for a frame_num gap, in the decoded picture buffer and
// used for reference when a structure opened: its FrameNum and counts, and
// how many pictures of `references` stood before it.
struct reference_gap_frame {
  std::uint32_t frame_num;
  std::int32_t top_poc, bottom_poc;
  std::int32_t position;
};

struct reference_structure {
  std::uint32_t picture_key;    // the decoder's picture key (decode order number)
  int field;                    // 0 frame, 1 top, 2 bottom
  bool first_field;
  std::int32_t top_poc, bottom_poc;  // compute_poc's counts when the structure opened
  std::uint32_t frame_num;      // of the first slice header
  std::uint32_t nal_ref_idc;
  std::int32_t slice_type;      // of the first slice, 0..4
  std::int32_t bottom_field_flag;
  std::int32_t override_flag, l0_minus1, l1_minus1;  // of the first slice
  std::uint32_t slice_group_change_cycle;            // of the first slice
  slice_header first_slice;
  seq_parameter_set sps;        // the active sets (the map pointer cleared)
  pic_parameter_set pps;
  std::vector<std::uint8_t> slice_group_id;  // the type-6 map of the PPS
  std::uint8_t scaling_4x4[6][16];           // effective lists, scan order
  std::uint8_t scaling_8x8[2][64];
  std::vector<std::vector<std::uint8_t>> slices;  // NAL units as in the stream (no start code)
  std::vector<reference_picture> references;      // the DPB when the structure opened
  std::vector<reference_gap_frame> gap_frames;    // and its inferred frames
};

// A 64-bit digest of bytes, going on from `h` (the same bytes in other
// pieces give another digest).
inline constexpr std::uint64_t digest_start = 0xCBF29CE484222325ull;
std::uint64_t digest_bytes(const std::uint8_t* p, std::size_t n, std::uint64_t h = digest_start);

// An output picture by its digests, so that a run keeps no samples: of the
// cropped planes in the decoder's own layout (the Y rows, then the Cb rows,
// then the Cr rows, each packed), and of the "YV12" and "I420" host frames of
// width x height with tight strides.
struct reference_output {
  std::uint32_t picture_key;
  std::int32_t width, height;  // cropped
  std::int32_t crop_left, crop_top;  // in samples of the coded frame
  std::uint64_t planes;
  std::uint64_t yv12, i420;
  std::size_t frame_bytes;  // of each host frame; 0 when the fetch failed
};

// `reference_output::planes` of the picture a "YV12" descriptor of the
// decoder's own layout shows (planes Y, Cr, Cb).
std::uint64_t own_layout_digest(const picture_descriptor& own);

struct reference_options {
  std::uint32_t options_word = OPT_NO_DECODE_ORDER_OUTPUT;
  // Called before unit u is pushed (for a CTRL_RESET mid-stream and the like).
  std::function<void(video_stream*, std::size_t unit)> before_unit;
};

struct reference_run {
  std::vector<reference_structure> structures;
  std::vector<reference_output> outputs;
  bool ok = false;  // the stream was taken to its end
};

reference_run run_reference(const std::vector<std::uint8_t>& stream, const reference_options& options = {});

// The Annex B units of a stream: each from the first byte after its start
// code (00 00 01) to the next start code, trailing zero bytes removed.
std::vector<std::vector<std::uint8_t>> annexb_units(const std::vector<std::uint8_t>& stream);

// A host frame of `fourcc` ("YV12" or "I420") with tight strides, and its
// picture fetch by CTRL_GET_PICTURE (value 0): the frame's bytes, or empty
// when the fetch failed.
std::vector<std::uint8_t> fetch_planar_frame(video_stream* s, std::uint32_t fourcc, std::int32_t width,
                                             std::int32_t height);

}  // namespace vl::test::softgpu
