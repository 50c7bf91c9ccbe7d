// What avcdec asks the library about the stream and its pictures, through the
// public control messages only.
#pragma once

#include <cstdint>
#include <string>

#include "vl_hb_dec_avc.h"

namespace avcdec {

// The sequence of the current picture, from its sequence parameter set and
// the sequence information.
struct sequence_facts {
  int chroma_format_idc = -1;     // 0 to 3; -1 when the library answered no parameter set
  bool frame_mbs_only = true;     // no field or MBAFF pictures
  bool pic_struct_present = false;  // picture timing SEI carries each picture's structure
  int sar_num = 0, sar_den = 0;   // sample aspect ratio from the VUI; 0:0 unknown
  int chroma_loc = 0;             // chroma_sample_loc_type_top_field, 0 (left) when absent
  int rate_num = 25, rate_den = 1;  // frame rate (VUI timing, else the library's guess)
  int full_range = -1;            // video_full_range_flag of the VUI's video signal type; -1 without one
};

// One picture: its status word and the display words of its information.
// The field order of a field pair whose fields have equal order counts is
// their decoding order (the library's information answers bottom first for
// it, as for a pair whose bottom field has the lower count).
struct picture_facts {
  bool reconstructed = true;
  bool suspect = false;
  bool interlaced = false;        // a field pair, a single field or an MBAFF frame
  bool progressive_frame = true;  // displayed as a frame (no field order)
  bool top_field_first = true;
  bool repeat_first_field = false;
};

// The library's version text ("8.8.0.37132"), or "unknown".
std::string library_version();

// Reads the facts of the current picture's sequence; answers false (leaving
// the defaults) when the library answers no parameter set.
bool read_sequence_facts(video_stream* s, sequence_facts& f);
// The facts of the current picture, whose event carried `status`. The field
// order of equal order counts needs CTRL_GET_PICTURE_ACCEL_DATA, which a
// non-zero CTRL_SET_INPUT_OPTIONS enables; without it such a pair counts as
// bottom first.
picture_facts read_picture_facts(video_stream* s, std::int32_t status);
// Why the library did not reconstruct the current picture, from its sequence
// parameter set, as "pictures wider than 256 macroblocks", with its cropped
// size ("4160x64"); "" without a parameter set.
std::string not_reconstructed_reason(video_stream* s, std::string& size);

}  // namespace avcdec
