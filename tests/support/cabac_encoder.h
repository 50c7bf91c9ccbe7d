// A test-only CABAC arithmetic encoder, written from the encoder side of ITU-T
// H.264 (9.3.4.1 to 9.3.4.6: initialisation, EncodeDecision, RenormE, PutBit,
// EncodeBypass, EncodeTerminate, EncodeFlush). It keeps its own context records
// (pStateIdx, valMPS) and shares with the decoder only rangeTabLPS and the
// transition indices, which the table tests check against the standard's data.
#pragma once

#include <cmath>
#include <cstdint>

#include "macroblock/entropy/cabac_engine.h"
#include "support/kernel_check.h"
#include "support/rbsp_writer.h"

namespace vl::test {

struct cabac_enc_context {
  int p_state;
  int val_mps;
};

inline int trans_idx_mps(int p) { return state_transition_table[4 * p + 1] >> 2; }
inline int trans_idx_lps(int p) { return state_transition_table[4 * p + 2] >> 2; }

// The context's transition after coding `bin` (9.3.3.2.1.1).
inline void cabac_enc_advance(cabac_enc_context& c, int bin) {
  if (bin != c.val_mps) {
    if (c.p_state == 0) c.val_mps = 1 - c.val_mps;
    c.p_state = trans_idx_lps(c.p_state);
  } else {
    c.p_state = trans_idx_mps(c.p_state);
  }
}

// A random bin with about the probability that the context's state models
// (pLPS = 0.5 * 0.949^pStateIdx), so that both symbols occur and MPS runs grow.
inline int cabac_model_bin(rng& r, const cabac_enc_context& c) {
  const double p_lps = 0.5 * std::pow(0.949, c.p_state);
  return (r.next() % 100000) < p_lps * 100000 ? 1 - c.val_mps : c.val_mps;
}

// The decoder's state byte for the same context.
inline std::uint8_t cabac_state_byte(const cabac_enc_context& c) {
  return static_cast<std::uint8_t>(c.p_state << 2 | c.val_mps << 1);
}

class cabac_encoder {
 public:
  explicit cabac_encoder(rbsp_writer& w) : w_(w) { start(); }

  // 9.3.4.1; also after the samples of an I_PCM macroblock.
  void start() {
    low_ = 0;
    range_ = 510;
    first_bit_ = true;
    outstanding_ = 0;
  }

  void decision(cabac_enc_context& c, int bin) {
    const std::uint32_t q = (range_ >> 6) & 3;
    const std::uint32_t rlps = range_lps_table[4 * c.p_state + q];
    range_ -= rlps;
    if (bin != c.val_mps) {
      low_ += range_;
      range_ = rlps;
    }
    cabac_enc_advance(c, bin);
    renorm();
  }

  void bypass(int bin) {
    low_ <<= 1;
    if (bin) low_ += range_;
    if (low_ >= 1024) {
      put_bit(1);
      low_ -= 1024;
    } else if (low_ < 512) {
      put_bit(0);
    } else {
      low_ -= 512;
      ++outstanding_;
    }
  }

  // A bin of 1 flushes: the last bit written is the rbsp_stop_one_bit (or, before
  // I_PCM samples, the bit that pcm_alignment_zero_bits follow).
  void terminate(int bin) {
    range_ -= 2;
    if (bin) {
      low_ += range_;
      range_ = 2;
      renorm();
      put_bit((low_ >> 9) & 1);
      w_.u(2, ((low_ >> 7) & 3) | 1);
    } else {
      renorm();
    }
  }

 private:
  void renorm() {
    while (range_ < 256) {
      if (low_ < 256) {
        put_bit(0);
      } else if (low_ >= 512) {
        low_ -= 512;
        put_bit(1);
      } else {
        low_ -= 256;
        ++outstanding_;
      }
      range_ <<= 1;
      low_ <<= 1;
    }
  }

  void put_bit(int b) {
    if (first_bit_)
      first_bit_ = false;
    else
      w_.u(1, static_cast<std::uint64_t>(b));
    for (; outstanding_ > 0; --outstanding_) w_.u(1, static_cast<std::uint64_t>(1 - b));
  }

  rbsp_writer& w_;
  std::uint32_t low_ = 0;
  std::uint32_t range_ = 510;
  bool first_bit_ = true;
  int outstanding_ = 0;
};

}  // namespace vl::test
