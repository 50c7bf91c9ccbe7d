// The three sub-structures of the slice header: ref_pic_list_modification
// (clause 7.3.3.1), pred_weight_table (7.3.3.2), dec_ref_pic_marking (7.3.3.3).
#include "syntax/seq_parameter_set.h"
#include "syntax/slice_header.h"
#include "syntax/syntax_read.h"

namespace vl {

using namespace detail;

// Reads one flag per list, then pairs of code and value until code 3. Expects slice_type and the
// active reference counts in sh to be final, because they decide how many lists are read and how
// long each may get. A list whose flag is 0 leaves its arrays untouched.
int parse_ref_pic_list_modification(bit_reader& br, slice_header& sh, std::uint32_t max_pic_num) {
  const int lists = sh.slice_type == SLICE_B ? 2 : 1;
  for (int x = 0; x < lists; ++x) {
    sh.ref_pic_list_modification_flag[x] = read_flag(br);
    if (!sh.ref_pic_list_modification_flag[x]) continue;
    const std::int32_t active = x == 0 ? sh.num_ref_idx_l0_active_minus1 : sh.num_ref_idx_l1_active_minus1;
    for (int j = 0; j < max_ref_list_modifications; ++j) {
      std::int32_t idc;
      if (!read_ue_to(br, 3, idc)) return 0;
      // The codes 0, 2, 3 leave modification_of_pic_nums_idc at 0, 2, 3 with values in the first
      // two slots; the slot of the 3 gets no value.
      sh.modification_of_pic_nums_idc[x][j] = idc;
      if (idc == 3) break;
      if (j > active + 1) return 0;
      if (idc < 2) {
        if (!read_ue_to(br, max_pic_num - 1, sh.modification_value[x][j])) return 0;
      } else if (!read_ue_to(br, ue_any, sh.modification_value[x][j])) {
        return 0;
      }
    }
  }
  return bitreader_bits_left(br) >= 0;
}

namespace {

// One weight and offset pair, both in -128..127; the offset is scaled to the
// sample depth.
bool read_weight(bit_reader& br, int depth_minus8, std::int16_t& weight, std::int16_t& offset) {
  std::int32_t w, o;
  if (!read_se_to(br, -128, 127, w) || !read_se_to(br, -128, 127, o)) return false;
  weight = static_cast<std::int16_t>(w);
  // An offset of 5 at depth_minus8 = 2 is stored as 20. Even -128 at 16 bits gives -32768, which
  // still fits.
  offset = static_cast<std::int16_t>(o * (1 << depth_minus8));
  return true;
}

}  // namespace

// The counts in sh have to be at most 31 on entry, since they bound the writes into the weight
// arrays and are not checked again here.
int parse_pred_weight_table(bit_reader& br, slice_header& sh, const seq_parameter_set& sps) {
  // ChromaArrayType, not chroma_format_idc: separate colour planes carry no chroma weights.
  const bool chroma = sps_chroma_array_type(sps) != 0;
  if (!read_ue_to(br, 7, sh.luma_log2_weight_denom)) return 0;
  sh.chroma_log2_weight_denom = 5;
  if (chroma && !read_ue_to(br, 7, sh.chroma_log2_weight_denom)) return 0;
  const auto luma_default = static_cast<std::int16_t>(1 << sh.luma_log2_weight_denom);
  // Without chroma the weights become 0 and the denominator stays 5; with a denominator of 6 the
  // default weight is 64.
  const auto chroma_default = static_cast<std::int16_t>(chroma ? 1 << sh.chroma_log2_weight_denom : 0);
  const int lists = sh.slice_type == SLICE_B ? 2 : 1;
  for (int x = 0; x < lists; ++x) {
    const int count = 1 + (x == 0 ? sh.num_ref_idx_l0_active_minus1 : sh.num_ref_idx_l1_active_minus1);
    for (int i = 0; i < count; ++i) {
      sh.luma_weight_flag[x][i] = static_cast<std::int8_t>(read_flag(br));
      sh.luma_weight[x][i] = luma_default;
      sh.luma_offset[x][i] = 0;
      if (sh.luma_weight_flag[x][i] &&
          !read_weight(br, sps.bit_depth_luma_minus8, sh.luma_weight[x][i], sh.luma_offset[x][i]))
        return 0;
      sh.chroma_weight_flag[x][i] = static_cast<std::int8_t>(chroma ? read_flag(br) : 0);
      // Runs even without chroma, so the chroma entries of the used references are filled in
      // either case.
      for (int c = 0; c < 2; ++c) {
        sh.chroma_weight[x][i][c] = chroma_default;
        sh.chroma_offset[x][i][c] = 0;
        if (sh.chroma_weight_flag[x][i] &&
            !read_weight(br, sps.bit_depth_chroma_minus8, sh.chroma_weight[x][i][c], sh.chroma_offset[x][i][c]))
          return 0;
      }
    }
    if (bitreader_bits_left(br) < 0) return 0;
  }
  return 1;
}

// Fills ops from the front and stops at operation 0, which is stored as the terminator. Value
// fields that an operation does not use are left as the caller set them.
int parse_dec_ref_pic_marking(bit_reader& br, mmco_operation (&ops)[max_mmco_operations]) {
  for (mmco_operation& op : ops) {
    if (!read_ue_to(br, 6, op.memory_management_control_operation)) return 0;
    const std::int32_t mmco = op.memory_management_control_operation;
    if (mmco == 0) break;
    // The order of these two reads follows the stream: for operation 3 the difference precedes the
    // long-term index. Operation 5 takes no operand and moves straight on to the next entry.
    if ((mmco == 1 || mmco == 3) && !read_ue_to(br, ue_any, op.difference_of_pic_nums_minus1)) return 0;
    if ((mmco == 2 || mmco == 3 || mmco == 4 || mmco == 6) && !read_ue_to(br, ue_any, op.long_term_value)) return 0;
  }
  return bitreader_bits_left(br) >= 0;
}

}  // namespace vl
