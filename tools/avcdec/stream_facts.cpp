/*
 * Turns the library's answers to control messages into plain facts about a sequence or a picture,
 * and words the reason when a picture was not reconstructed. Each control call is checked for both
 * its result and a null pointer, and a missing answer leaves defaults in place or ends the
 * reading. Parameter set values are picked by word index, while the accelerator record is read
 * through structs laid over it. The answers concern the current picture, so they must be read
 * before the stream moves on.
 */
#include "stream_facts.h"

#include <algorithm>
#include <numeric>

namespace avcdec {
namespace {

// Words of the sequence parameter set record that CTRL_GET_ACTIVE_SPS hands
// out (the public header lists them).
enum sps_word {
  // These are indexes into an array of 32-bit words, not byte offsets.
  sps_chroma_format_idc = 24,
  sps_separate_colour_plane_flag = 25,
  sps_bit_depth_luma_minus8 = 26,
  sps_bit_depth_chroma_minus8 = 27,
  sps_pic_width_in_mbs_minus1 = 539,
  sps_pic_height_in_map_units_minus1 = 540,
  sps_frame_mbs_only_flag = 541,
  sps_vui_parameters_present_flag = 549,
  sps_aspect_ratio_info_present_flag = 550,
  sps_aspect_ratio_idc = 551,
  sps_sar_width = 552,
  sps_sar_height = 553,
  sps_video_signal_type_present_flag = 556,
  sps_video_full_range_flag = 558,
  sps_chroma_loc_info_present_flag = 563,
  sps_chroma_sample_loc_type_top_field = 564,
  sps_pic_struct_present_flag = 779,
};

// Sample aspect ratios of aspect_ratio_idc 1 to 16; 255 gives its own pair.
constexpr int sample_aspect[17][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11},  {16, 11}, {40, 33},
                                      {24, 11}, {20, 11}, {32, 11}, {80, 33},  {18, 11}, {15, 11},
                                      {64, 33}, {160, 99}, {4, 3},  {3, 2},    {2, 1}};
constexpr int extended_sar = 255;

// The picture's accelerator record and its passes (CTRL_GET_PICTURE_ACCEL_DATA;
// the public header lists their words).
struct accelerator_pass {
  // The library's memory is read directly through these two structs, so the order and width of
  // their members must match its records; a member added in between would shift every later one.
  const void* pps;
  const void* timing_list;
  const void* slice_descriptors;
  std::int32_t decode_order, timing_records, slice_count, order_count, first_field;
};
struct accelerator_record {
  const void* sps;
  const accelerator_pass* pass[2];  // field picture: top, bottom
  std::int32_t decode_order, field_picture, frame_num, top_order_count, bottom_order_count;
};

// Display structure 4 (bottom, top) of a field pair also stands for equal
// order counts: then the field decoded first is shown first. Answers whether
// the top field comes first, or `otherwise` when the pair's counts differ.
bool top_first_of_equal_counts(video_stream* s, bool otherwise) {
  const accelerator_record* a = nullptr;
  if (s->control(s, 0, CTRL_GET_PICTURE_ACCEL_DATA, &a, sizeof a) != 0 || a == nullptr) return otherwise;
  if (a->field_picture == 0 || a->top_order_count != a->bottom_order_count || a->pass[0] == nullptr) return otherwise;
  // pass[0] is the top field, so its flag alone settles which field was decoded first.
  return a->pass[0]->first_field != 0;
}

// What the library reconstructs (the README's "What it does not do").
constexpr std::int64_t max_reconstructed_mbs = 256;
constexpr std::int32_t max_reconstructed_depth = 10;

void reduce(int& num, int& den) {
  const int g = std::gcd(num, den);
  // Testing for more than 1 also keeps 0:0, whose divisor is 0, from being divided. 60000/2002 has
  // the divisor 2 and becomes 30000/1001.
  if (g > 1) {
    num /= g;
    den /= g;
  }
}

}  // namespace

std::string library_version() {
  const api_ext_query query = v264uz_Video_GetAPIExt(1);
  char text[11];
  if (query == nullptr || query(4, text) != 0) return "unknown";
  // The length is given explicitly, so the 11 characters need no terminating zero.
  return std::string(text, sizeof text);
}

bool read_sequence_facts(video_stream* s, sequence_facts& f) {
  sequence_info_record* info = nullptr;
  // The rate comes from a different message than the parameter set, so it is stored even when the
  // function then answers false. Both words must be positive, or the rate already in f stays.
  if (s->control(s, 0, CTRL_GET_SEQUENCE_INFO_EX, &info, sizeof info) == 0 && info != nullptr &&
      info->word[9] > 0 && info->word[10] > 0) {
    f.rate_num = info->word[9];
    f.rate_den = info->word[10];
    reduce(f.rate_num, f.rate_den);
  }
  const std::int32_t* sps = nullptr;
  if (s->control(s, 0, CTRL_GET_ACTIVE_SPS, &sps, sizeof sps) != 0 || sps == nullptr) return false;
  const std::int32_t cf = sps[sps_chroma_format_idc];
  f.chroma_format_idc = cf >= 0 && cf <= 3 ? cf : -1;
  f.frame_mbs_only = sps[sps_frame_mbs_only_flag] != 0;
  // Without VUI the remaining words are not consulted and f keeps what it held, so the caller must
  // pass a fresh f for the aspect ratio to read as unknown (0:0) and the range as -1.
  if (sps[sps_vui_parameters_present_flag] == 0) return true;
  if (sps[sps_aspect_ratio_info_present_flag] != 0) {
    const std::int32_t idc = sps[sps_aspect_ratio_idc];
    // Index 14 gives 4:3 from the table, whose pairs are already in lowest terms. Index 0 and the
    // values 17 to 254 leave the ratio as it was.
    if (idc > 0 && idc <= 16) {
      f.sar_num = sample_aspect[idc][0];
      f.sar_den = sample_aspect[idc][1];
    } else if (idc == extended_sar && sps[sps_sar_width] > 0 && sps[sps_sar_height] > 0) {
      f.sar_num = sps[sps_sar_width];
      f.sar_den = sps[sps_sar_height];
      reduce(f.sar_num, f.sar_den);
    }
  }
  if (sps[sps_chroma_loc_info_present_flag] != 0) {
    const std::int32_t loc = sps[sps_chroma_sample_loc_type_top_field];
    f.chroma_loc = loc >= 0 && loc <= 5 ? loc : 0;
  }
  f.pic_struct_present = sps[sps_pic_struct_present_flag] != 0;
  if (sps[sps_video_signal_type_present_flag] != 0) f.full_range = sps[sps_video_full_range_flag] != 0 ? 1 : 0;
  return true;
}

std::string not_reconstructed_reason(video_stream* s, std::string& size) {
  sequence_info_record* info = nullptr;
  if (s->control(s, 0, CTRL_GET_SEQUENCE_INFO, &info, sizeof info) == 0 && info != nullptr) {
    size = std::to_string(info->word[0]) + "x" + std::to_string(info->word[1]);
  }
  const std::int32_t* sps = nullptr;
  if (s->control(s, 0, CTRL_GET_ACTIVE_SPS, &sps, sizeof sps) != 0 || sps == nullptr) return "";
  const std::int64_t width_mbs = std::int64_t{sps[sps_pic_width_in_mbs_minus1]} + 1;
  // When field or MBAFF pictures are allowed, a map unit covers two macroblock rows: a stored 33
  // means 34 units and 68 macroblocks, or 1088 rows. Widening to 64 bits comes before the
  // addition, so it cannot overflow.
  const std::int64_t height_mbs =
      (std::int64_t{sps[sps_pic_height_in_map_units_minus1]} + 1) * (sps[sps_frame_mbs_only_flag] ? 1 : 2);
  // The first limit exceeded gives the answer. Exactly 256 macroblocks (4096 pixels) pass, while a
  // width of 4160 pixels is 260 macroblocks and is reported. The last answer is reached by
  // elimination, so it holds only for a picture that really was not reconstructed.
  if (width_mbs > max_reconstructed_mbs) return "pictures wider than 256 macroblocks";
  if (height_mbs > max_reconstructed_mbs) return "pictures taller than 256 macroblocks";
  if (std::max(sps[sps_bit_depth_luma_minus8], sps[sps_bit_depth_chroma_minus8]) + 8 > max_reconstructed_depth) {
    return "pictures deeper than 10 bits";
  }
  if (sps[sps_separate_colour_plane_flag] != 0) return "pictures with separate colour planes";
  // What is left of the library's reasons is the picture's first slice.
  return "pictures whose first slice is an SP or SI slice";
}

picture_facts read_picture_facts(video_stream* s, std::int32_t status) {
  picture_facts p;
  p.reconstructed = (status & STREAM_STATUS_RECONSTRUCTED) != 0;
  p.suspect = (status & STREAM_STATUS_SUSPECT) != 0;
  picture_info_record* info = nullptr;
  if (s->control(s, 0, CTRL_GET_PICTURE_INFO_EX, &info, sizeof info) == 0 && info != nullptr) {
    p.top_field_first = info->word[14] != 0;
    p.repeat_first_field = info->word[20] != 0;
    p.progressive_frame = info->word[22] != 0;
    p.interlaced = info->word[25] != 0;
    const bool both_fields = info->word[13] == 0;
    // These flags together mean bottom field first, which the library also answers for equal order
    // counts. Only then is the accelerator record asked, and passing false keeps bottom first when
    // that record is absent or the counts differ.
    if (p.interlaced && both_fields && !p.progressive_frame && !p.top_field_first && !p.repeat_first_field) {
      p.top_field_first = top_first_of_equal_counts(s, false);
    }
  }
  return p;
}

}  // namespace avcdec
