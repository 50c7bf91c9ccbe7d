// Status of a picture and the information records: sequence, picture and
// stream state.
#include <cstring>

#include "api/picture_access.h"
#include "api/picture_handout.h"
#include "api/stream_messages.h"
#include "syntax/header_tables.h"
#include "syntax/nal_unit_header.h"
#include "syntax/parameter_sets.h"

namespace vl {
namespace {

// H.264 uses this aspect_ratio_idc to announce an explicitly coded sample aspect ratio.
constexpr std::int32_t extended_sar = 255;
// NAL unit type of an IDR slice in H.264.
constexpr std::int32_t nal_type_idr = 5;

// Coding type of the picture information record: I and SI 1, P and SP 2, B 3.
std::int32_t coding_type(std::int32_t slice_type) {
  switch (slice_type) {
    case SLICE_I:
    case SLICE_SI: return 1;
    case SLICE_B: return 3;
    default: return 2;
  }
}

// Words 13, 14, 20 and 22 of the picture information record by display
// structure (pic_struct 0 to 8).
struct display_words {
  std::int32_t structure, top_field_first, repeat_first_field, progressive_frame;
};
// Indexed directly by the display structure, so row order matters: row 1 is a single field with
// structure 1, and row 7 is progressive with a repeat.
constexpr display_words display_table[9] = {
    {0, 0, 0, 1}, {1, 1, 0, 0}, {2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0},
    {0, 1, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 1, 1, 1},
};

// Null means only that the decoder gave no set. The set may still be an unfilled slot, so the
// caller also tests set_id.
const seq_parameter_set* latest_sps(stream_private& p) {
  const void* sps = nullptr;
  if (!p.core->get_param(p.core, DEC_PARAM_LATEST_SPS, &sps, 0)) return nullptr;
  return static_cast<const seq_parameter_set*>(sps);
}

// Display aspect ratio: the cropped size times the sample aspect ratio, in
// lowest terms (64-bit products; a pair too large for 32 bits keeps its ratio
// approximately).
void display_aspect(const seq_parameter_set& sps, std::int32_t w, std::int32_t h, std::int32_t& out_w,
                    std::int32_t& out_h) {
  // The products are formed in 64 bits, since a 32-bit product could overflow with large aspect
  // terms.
  std::int64_t a = w, b = h;
  if (sps.vui_parameters_present_flag) {
    const std::int32_t idc = sps.vui.aspect_ratio_idc;
    if (idc == 0) {
      // counts as 1:1
    } else if (idc > 0 && idc < sample_aspect_ratio_count) {
      a *= sample_aspect_ratios[idc][0];
      b *= sample_aspect_ratios[idc][1];
    } else if (idc == extended_sar) {
      // An explicit term of 0 is treated as 1, so neither side of the ratio collapses to 0. For
      // 720x576 with 16:11 samples the products are 11520 and 6336, and dividing by 576 gives
      // 20:11.
      a *= sps.vui.sar_width > 0 ? sps.vui.sar_width : 1;
      b *= sps.vui.sar_height > 0 ? sps.vui.sar_height : 1;
    }
  }
  const std::int64_t g = euclid_gcd(a, b);
  // Skips the division for a 0x0 size, where the divisor is 0.
  if (g > 0) {
    a /= g;
    b /= g;
  }
  // Shifting both sides by the same amount keeps the proportion while bringing the larger one into
  // 32 bits.
  while (a > INT32_MAX || b > INT32_MAX) {
    a >>= 1;
    b >>= 1;
  }
  out_w = static_cast<std::int32_t>(a);
  out_h = static_cast<std::int32_t>(b);
}

// Chooses the 50 Hz default, and is consulted only when the stream carries no timing of its own. A
// height of 576 matches; 720 does not and keeps 60000/1001.
bool is_pal_height(std::int32_t h) {
  return h == 144 || h == 288 || h == 576 || h == 1152 || h == 1440 || h == 1584;
}

void fill_sequence_info(stream_private& p, const seq_parameter_set& sps, bool extended) {
  std::int32_t* w = p.sequence_info.word;
  const crop_window crop = sps_crop_window(sps);
  w[0] = crop.width;
  w[1] = crop.height;
  w[2] = sps.vui_parameters_present_flag ? sps.vui.aspect_ratio_idc : 0;
  w[3] = 0;
  w[4] = 0x3FFFF;
  w[5] = 1;
  // Packs the flags from bit 7 downwards, so set1 alone gives 0x40 and set3 alone 0x10.
  w[6] = (sps.constraint_set0_flag ? 0x80 : 0) | (sps.constraint_set1_flag ? 0x40 : 0) |
         (sps.constraint_set2_flag ? 0x20 : 0) | (sps.constraint_set3_flag ? 0x10 : 0);
  // The words from 7 on keep their earlier contents in the short form.
  if (!extended) return;
  display_aspect(sps, crop.width, crop.height, w[7], w[8]);
  std::uint32_t num = 60000, den = 1001;
  if (sps.vui_parameters_present_flag && sps.vui.timing_info_present_flag) {
    num = sps.vui.time_scale;
    den = sps.vui.num_units_in_tick;
  } else if (is_pal_height(crop.height)) {
    num = 50;
    den = 1;
  }
  // Coded timing counts fields, two to a frame. Without OPT_FIELD_RATE the rate is therefore
  // halved: 50/1 turns into 50/2, which is 25 frames per second.
  if (!(p.options_word & OPT_FIELD_RATE)) {
    // Tests the top bit of the unsigned denominator. Such a value has no room for doubling, so the
    // numerator gives way.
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

message_picture::message_picture(stream_private& p, bool next_output) {
  if (!next_output) {
    picture_ = p.current_picture;
    return;
  }
  picture_object* picture = nullptr;
  // Ownership is taken only if the call succeeded and delivered a picture, so the destructor never
  // releases a null or borrowed one.
  if (p.core->get_param(p.core, DEC_PARAM_OUTPUT_PICTURE, &picture, 0) && picture != nullptr) {
    picture_ = picture;
    owned_ = true;
  }
}

message_picture::~message_picture() {
  if (owned_) picture_release(picture_);
}

// Signs are removed first, so the remainders and the result are not negative. If a is smaller than
// b, the first round merely swaps them.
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

// A byte copy works for a host location of any alignment.
void write_address(void* pointer, const void* address) { std::memcpy(pointer, &address, sizeof address); }

// Answers -1 when no output picture is waiting, otherwise a word of status bits.
std::int32_t stream_picture_status(stream_private& p) {
  message_picture mp(p, true);
  if (mp.get() == nullptr) return -1;
  std::uint32_t status = STREAM_STATUS_EVENT | STREAM_STATUS_HEADER | STREAM_STATUS_PICTURE | STREAM_STATUS_PICTURE_INFO;
  if (query_word(mp.get(), PQ_SUSPECT) != 0) status |= STREAM_STATUS_SUSPECT;
  if (query_word(mp.get(), PQ_NOT_RECONSTRUCTED, 1) == 0) status |= STREAM_STATUS_RECONSTRUCTED;
  return static_cast<std::int32_t>(status);
}

std::int32_t stream_get_sequence_info(stream_private& p, std::int32_t value, void* pointer, bool extended) {
  if (pointer == nullptr) return -1;
  // Written ahead of the checks, so the host has the record's address even when the answer is -1.
  write_address(pointer, &p.sequence_info);
  // The parser's set answers when nothing is reconstructed. Otherwise the set must come from the
  // chosen picture, with no fallback to the parser's.
  if (stream_get_param(p, DEC_PARAM_RECONSTRUCT, 0) == 0) {
    const seq_parameter_set* sps = latest_sps(p);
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
  if (picture == nullptr || query_valid_sps(picture) == nullptr) return -1;
  std::int32_t* w = p.picture_info.word;
  // The clearing covers just the words of the requested form, and the assignments below rely on it
  // for each word they do not set.
  const int words = extended ? 29 : 8;
  std::memset(w, 0, sizeof(std::int32_t) * words);
  w[0] = query_word(picture, PQ_OUTPUT_ORDER);
  w[1] = w[2] = coding_type(query_word(picture, PQ_FIRST_SLICE_TYPE, SLICE_I));
  if (!extended) return 0;
  w[12] = 8;
  const std::int32_t display = query_word(picture, PQ_DISPLAY_STRUCTURE);
  // Other values would index outside the table, so they leave the four display words at 0.
  if (display >= 0 && display < 9) {
    w[13] = display_table[display].structure;
    w[14] = display_table[display].top_field_first;
    w[20] = display_table[display].repeat_first_field;
    w[22] = display_table[display].progressive_frame;
  }
  // Word 25 is 0 for structure 0 and 1 for any other structure.
  w[25] = query_word(picture, PQ_STRUCTURE) != 0 ? 1 : 0;
  return 0;
}

std::int32_t stream_get_stream_state(stream_private& p, void* pointer) {
  if (pointer == nullptr) return -1;
  write_address(pointer, &p.stream_state);
  std::int32_t idr = 0, slice_type = 0;
  if (stream_get_param(p, DEC_PARAM_RECONSTRUCT, 0) != 0) {
    if (p.current_picture) {
      idr = query_word(p.current_picture, PQ_IDR) != 0 ? 1 : 0;
      slice_type = query_word(p.current_picture, PQ_FIRST_SLICE_TYPE);
    }
  } else {
    const void* header = nullptr;
    if (p.core->get_param(p.core, DEC_PARAM_NAL_HEADER, &header, 0) && header) {
      idr = static_cast<const nal_unit_header*>(header)->nal_unit_type == nal_type_idr ? 1 : 0;
    }
  }
  if (slice_type != SLICE_I && !idr) return -1;
  // Clearing happens only on success, so after -1 the record still holds the last good answer.
  std::memset(&p.stream_state, 0, sizeof p.stream_state);
  p.stream_state.word[5] = idr;
  return 0;
}

}  // namespace vl
