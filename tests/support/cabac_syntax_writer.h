// A test-only writer of CABAC syntax elements: the binarizations of ITU-T
// H.264 clause 9.3.2 with the context assignment of clause 9.3.3.1 (Table 9-39,
// 9.3.3.1.2, 9.3.3.1.3), over the test arithmetic encoder. It keeps its own
// context models, started from the decoder's initial states, and takes the
// mb_type and sub_mb_type bin strings from the standard's table data, so that
// a round trip checks the decoder's trees and context choices against an
// independent reading of the tables.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "macroblock/entropy/cabac_syntax_tables.h"
#include "support/cabac_encoder.h"
#include "support/h264_table_data.h"

namespace vl::test {

// Bin strings of cabac_bin_mb_type.txt by (table, value): prefix + suffix.
struct mb_type_bins {
  std::map<std::pair<std::string, int>, std::pair<std::string, std::string>> strings;
  bool loaded = false;
};

inline const mb_type_bins& mb_type_bin_strings() {
  static const mb_type_bins bins = [] {
    mb_type_bins b;
    const auto rows = read_h264_table("cabac_bin_mb_type.txt");
    if (!rows) return b;
    for (const auto& r : *rows) {
      if (r.size() < 4) continue;
      b.strings[{r[0], std::stoi(r[1])}] = {r[2] == "na" ? "" : r[2], r[3] == "na" ? "" : r[3]};
    }
    b.loaded = true;
    return b;
  }();
  return bins;
}

class cabac_syntax_writer {
 public:
  // `states`: the decoder's 1,024 initial state bytes.
  explicit cabac_syntax_writer(const std::uint8_t* states) : enc_(w_) {
    for (int i = 0; i < cabac_context_count; ++i) ctx_[i] = {states[i] >> 2, (states[i] >> 1) & 1};
  }

  // Raw bins, for crafted inputs.
  void decision(int ctx, int bin) { enc_.decision(ctx_[ctx], bin); }
  void bypass(int bin) { enc_.bypass(bin); }
  void terminate(int bin) { enc_.terminate(bin); }

  // end_of_slice_flag 1 and the byte alignment; answers the slice data.
  const std::vector<std::uint8_t>& finish() {
    enc_.terminate(1);
    w_.align_zero();
    return w_.data();
  }
  rbsp_writer& bits() { return w_; }
  void restart() { enc_.start(); }
  const cabac_enc_context& context(int ctx) const { return ctx_[ctx]; }

  void flag(int ctx, int bin) { decision(ctx, bin); }

  // mb_type: table "I" (inc used), "P" or "B" (inc used); values as the
  // decoder answers them (P 5.., B 23.. intra types).
  void mb_type(const std::string& table, int value, int inc) {
    const auto& s = lookup(table, value);
    if (table == "I") {
      intra_bins(s.first, ctx_mb_type_i, inc, true);
    } else if (table == "P") {
      const std::string& p = s.first;
      for (int i = 0; i < static_cast<int>(p.size()); ++i) {
        const int b1 = i >= 2 ? p[1] - '0' : 0;
        const int ctx = ctx_mb_type_p + (i < 2 ? i : (b1 != 1 ? 2 : 3));
        decision(ctx, p[i] - '0');
      }
      if (!s.second.empty()) intra_bins(s.second, ctx_mb_type_p_suffix, 0, false);
    } else {
      const std::string& p = s.first;
      for (int i = 0; i < static_cast<int>(p.size()); ++i) {
        int inc_i;
        if (i == 0)
          inc_i = inc;
        else if (i == 1)
          inc_i = 3;
        else if (i == 2)
          inc_i = p[1] != '0' ? 4 : 5;
        else
          inc_i = 5;
        decision(ctx_mb_type_b + inc_i, p[i] - '0');
      }
      if (!s.second.empty()) intra_bins(s.second, ctx_mb_type_b_suffix, 0, false);
    }
  }

  void sub_mb_type(bool b_slice, int value) {
    const std::string& p = lookup(b_slice ? "subB" : "subP", value).first;
    for (int i = 0; i < static_cast<int>(p.size()); ++i) {
      int ctx;
      if (!b_slice)
        ctx = ctx_sub_mb_type_p + i;
      else if (i < 2)
        ctx = ctx_sub_mb_type_b + i;
      else if (i == 2)
        ctx = ctx_sub_mb_type_b + (p[1] != '0' ? 2 : 3);
      else
        ctx = ctx_sub_mb_type_b + 3;
      decision(ctx, p[i] - '0');
    }
  }

  // -1: prev_intra_pred_mode_flag 1; else rem_intra_pred_mode.
  void intra_pred_mode(int rem) {
    decision(ctx_prev_intra_pred_mode_flag, rem < 0);
    if (rem >= 0)
      for (int i = 0; i < 3; ++i) decision(ctx_rem_intra_pred_mode, (rem >> i) & 1);
  }

  void intra_chroma_pred_mode(int mode, int inc) {
    for (int i = 0; i < 3 && i <= mode; ++i) decision(ctx_intra_chroma_pred_mode + (i == 0 ? inc : 3), i < mode);
  }

  // The neighbours' CodedBlockPatternLuma bits of the 8x8 blocks left of
  // blocks 0 and 2 and above blocks 0 and 1, and their chroma parts.
  void coded_block_pattern(int cbp, const int left_bits[2], const int above_bits[2], int left_chroma, int above_chroma,
                           bool chroma) {
    for (int b8 = 0; b8 < 4; ++b8) {
      const int bit_a = (b8 & 1) ? (cbp >> (b8 - 1)) & 1 : left_bits[b8 >> 1];
      const int bit_b = (b8 & 2) ? (cbp >> (b8 - 2)) & 1 : above_bits[b8];
      decision(ctx_cbp_luma + (bit_a == 0) + 2 * (bit_b == 0), (cbp >> b8) & 1);
    }
    if (!chroma) return;
    const int c = cbp >> 4;
    decision(ctx_cbp_chroma + (left_chroma != 0) + 2 * (above_chroma != 0), c != 0);
    if (c != 0) decision(ctx_cbp_chroma + 4 + (left_chroma == 2) + 2 * (above_chroma == 2), c == 2);
  }

  // Unary with bin 0 on `first`, bin 1 on `second`, the rest on `rest`.
  void unary(int value, int first, int second, int rest, int max_bins = 1 << 30) {
    for (int i = 0; i <= value && i < max_bins; ++i) decision(i == 0 ? first : (i == 1 ? second : rest), i < value);
  }

  void mb_qp_delta(int delta, bool prev_nonzero) {
    const int k = delta > 0 ? 2 * delta - 1 : -2 * delta;
    unary(k, ctx_mb_qp_delta + prev_nonzero, ctx_mb_qp_delta + 2, ctx_mb_qp_delta + 3);
  }

  void ref_idx(int value, int inc) { unary(value, ctx_ref_idx + inc, ctx_ref_idx + 4, ctx_ref_idx + 5); }

  // UEG3 of mvd (uCoff 9, signedValFlag 1); `inc` 0..2.
  void mvd(int comp, int value, int inc) {
    const int base = comp ? ctx_mvd_y : ctx_mvd_x;
    const int magnitude = std::abs(value);
    for (int i = 0; i < 9; ++i) {
      decision(base + (i == 0 ? inc : (i < 4 ? i + 2 : 6)), i < magnitude);
      if (i >= magnitude) break;
    }
    if (magnitude >= 9) exp_golomb(magnitude - 9, 3);
    if (magnitude != 0) bypass(value < 0);
  }

  // k-th order Exp-Golomb in bypass bins (9.3.2.3).
  void exp_golomb(int value, int k) {
    while (value >= (1 << k)) {
      bypass(1);
      value -= 1 << k;
      ++k;
    }
    bypass(0);
    while (k--) bypass((value >> k) & 1);
  }

  // The residual block syntax after coded_block_flag: `levels` holds
  // last_index + 1 levels by scan index (at least one non-zero).
  void residual_block(int cat, int last_index, int field, const std::vector<int>& levels) {
    const cabac_block_contexts& bc = cabac_block_context_table[cat];
    const bool is8x8 = cat == 5 || cat == 9 || cat == 13;
    int last = -1;
    for (int i = 0; i <= last_index; ++i)
      if (levels[i] != 0) last = i;
    if (last < 0) std::abort();
    for (int i = 0; i < last_index; ++i) {
      int sig_inc = i;
      int last_inc = i;
      if (is8x8) {
        sig_inc = sig_ctx_inc_8x8[field][i];
        last_inc = last_ctx_inc_8x8[i];
      } else if (cat == 3) {
        const int num_c8x8 = (last_index + 1) / 4;
        sig_inc = last_inc = std::min(i / num_c8x8, 2);
      }
      decision(bc.sig[field] + sig_inc, levels[i] != 0);
      if (levels[i] != 0) {
        decision(bc.last[field] + last_inc, i == last);
        if (i == last) break;
      }
    }
    int eq1 = 0;
    int gt1 = 0;
    for (int i = last; i >= 0; --i) {
      if (levels[i] == 0) continue;
      const int minus1 = std::abs(levels[i]) - 1;
      const int inc0 = gt1 != 0 ? 0 : std::min(4, 1 + eq1);
      const int inc_rest = 5 + std::min(4 - (cat == 3 ? 1 : 0), gt1);
      const int prefix = std::min(minus1, 14);
      for (int b = 0; b <= prefix && b < 14; ++b) decision(bc.abs_level + (b == 0 ? inc0 : inc_rest), b < prefix);
      if (minus1 >= 14) exp_golomb(minus1 - 14, 0);
      bypass(levels[i] < 0);
      if (minus1 == 0)
        ++eq1;
      else
        ++gt1;
    }
  }

 private:
  const std::pair<std::string, std::string>& lookup(const std::string& table, int value) {
    const auto& b = mb_type_bin_strings();
    auto it = b.strings.find({table, value});
    if (it == b.strings.end()) std::abort();
    return it->second;
  }

  // An I-type bin string: as the I-slice mb_type (offset 3, bin 0 on 3 + inc)
  // or as the P / B suffix (offset 17 / 32).
  void intra_bins(const std::string& s, int offset, int inc, bool i_slice) {
    for (int i = 0; i < static_cast<int>(s.size()); ++i) {
      const int bin = s[i] - '0';
      if (i == 1) {
        terminate(bin);
        continue;
      }
      const int b3 = i > 3 ? s[3] - '0' : 0;
      int inc_i;
      if (i_slice) {
        const int table[] = {inc, -1, 3, 4, b3 != 0 ? 5 : 6, b3 != 0 ? 6 : 7, 7};
        inc_i = table[i < 6 ? i : 6];
      } else {
        const int table[] = {0, -1, 1, 2, b3 != 0 ? 2 : 3, 3, 3};
        inc_i = table[i < 6 ? i : 6];
      }
      decision(offset + inc_i, bin);
    }
  }

  rbsp_writer w_;
  cabac_encoder enc_;
  cabac_enc_context ctx_[cabac_context_count];
};

}  // namespace vl::test
