/*
 * Turns the bits that follow a coeff_token into placed coefficients. The signs and levels are read
 * first, from the highest frequency down, into a local array; total_zeros and the runs then place
 * them from the last occupied scan position backwards. Both entry points share one template and
 * differ only in the width of the stored coefficient.
 */
#include "macroblock/entropy/cavlc_residual.h"

#include "macroblock/entropy/cavlc_lookup.h"

namespace vl {

namespace {

// levelCode (9.2.2.1) of one level, from level_prefix and its suffix; -1 for an
// overlong prefix.
inline int read_level_code(bit_reader& br, int suffix_length) {
  const int prefix = read_level_prefix(br);
  if (prefix < 0) return -1;
  int code = (prefix < 15 ? prefix : 15) << suffix_length;
  if (prefix >= 15) {
    const int size = prefix - 3;  // 12..21
    code += static_cast<int>(read_bits_long(br, size));
    // Without a suffix length, prefix 14 with its 4 bits covers codes 14 to 29, so prefix 15 must
    // start at 30 (15 + 15).
    if (suffix_length == 0) code += 15;
    // Each longer prefix continues where the one before ended: prefix 16 has 13 suffix bits and
    // adds 8192 - 4096 = 4096, just past the 12-bit range of prefix 15.
    if (prefix >= 16) code += (1 << size) - 4096;
  } else if (suffix_length > 0) {
    code += static_cast<int>(read_bits(br, suffix_length));
  } else if (prefix == 14) {
    code += static_cast<int>(read_bits(br, 4));
  }
  return code;
}

const vlc_descriptor* total_zeros_table(int kind, int max_coeff, int total) {
  // The caller asks only when total is below max_coeff, which keeps the index inside the chosen
  // table.
  if (kind == cavlc_chroma_dc && max_coeff <= 8)
    return max_coeff == 4 ? &total_zeros_tables_420[total] : &total_zeros_tables_422[total];
  return &total_zeros_tables_4x4[total];
}

template <typename Coeff>
int read_block(bit_reader& br, int token, int kind, int max_coeff, int qp_div6, const std::int32_t* scan,
               const std::int32_t* level_scale, void* coeffs) {
  const int total = token & 31;
  const int trailing = (token >> 5) & 3;
  if (total == 0) return 0;
  // The token can hold a total of up to 31; these limits keep it within levels[16].
  if (total > max_coeff || max_coeff > 16 || trailing > total) return cavlc_syntax_error;

  int levels[16];
  if (trailing > 0) {
    const std::uint32_t signs = read_bits(br, trailing);
    for (int i = 0; i < trailing; ++i) levels[i] = 1 - 2 * static_cast<int>((signs >> (trailing - 1 - i)) & 1);
  }
  int suffix_length = total > 10 && trailing < 3 ? 1 : 0;
  for (int i = trailing; i < total; ++i) {
    int code = read_level_code(br, suffix_length);
    if (code < 0) return cavlc_syntax_error;
    // With fewer than three trailing ones this level cannot be 1 or -1, so the code skips those
    // two: 0 becomes 2, level 2.
    if (i == trailing && trailing < 3) code += 2;
    levels[i] = (code & 1) ? -((code + 1) >> 1) : (code + 2) >> 1;
    if (suffix_length == 0) suffix_length = 1;
    // Length 0 has already become 1 here, so a first code of 6 (level 4) exceeds 5 and gives
    // length 2.
    if (code > suffix_length_thresholds[suffix_length]) ++suffix_length;
  }

  int zeros_left = 0;
  if (total < max_coeff) {
    zeros_left = read_vlc(br, *total_zeros_table(kind, max_coeff, total)) & 15;
    if (total + zeros_left > max_coeff) return cavlc_syntax_error;
  }

  Coeff* out = static_cast<Coeff*>(coeffs);
  const int rounding = kind == cavlc_8x8_part ? 32 : 8;
  const int shift = kind == cavlc_8x8_part ? 6 : 4;
  auto put = [&](int index, int level) {
    const int pos = scan[index];
    std::int64_t v = level;
    if (level_scale) v = ((static_cast<std::int64_t>(level_scale[pos]) << qp_div6) * level + rounding) >> shift;
    out[pos] = static_cast<Coeff>(v);
  };
  // Together with the two tests above, run_before <= zerosLeft keeps the index
  // within 0 .. maxNumCoeff - 1.
  int index = total + zeros_left - 1;
  put(index, levels[0]);
  // Total 3 with 2 zeros starts at index 4; runs 1 and 0 put the others at 2 and 1. Once no zeros
  // are left, no run is read and the levels are adjacent.
  for (int i = 1; i < total; ++i) {
    if (zeros_left > 0) {
      const int run = read_vlc(br, run_before_tables[zeros_left < 7 ? zeros_left : 7]) & 15;
      if (run > zeros_left) return cavlc_syntax_error;
      zeros_left -= run;
      index -= run;
    }
    put(--index, levels[i]);
  }
  return total;
}

}  // namespace

int cavlc_residual_8bit(bit_reader& br, int token, int kind, int max_coeff, int qp_div6, const std::int32_t* scan,
                        const std::int32_t* level_scale, void* coeffs) {
  return read_block<std::int16_t>(br, token, kind, max_coeff, qp_div6, scan, level_scale, coeffs);
}

int cavlc_residual_hbd(bit_reader& br, int token, int kind, int max_coeff, int qp_div6, const std::int32_t* scan,
                       const std::int32_t* level_scale, void* coeffs) {
  return read_block<std::int32_t>(br, token, kind, max_coeff, qp_div6, scan, level_scale, coeffs);
}

}  // namespace vl
