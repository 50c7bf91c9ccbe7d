// The I_PCM macroblock of the macroblock-layer tests (a luma ramp, flat Cb and
// Cr) and the check of a one-row 4:2:0 harness picture that holds it at
// address 0 followed by an Intra_16x16 macroblock with DC prediction, no
// residual and chroma DC prediction.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "support/rbsp_writer.h"
#include "support/slice_harness.h"

namespace vl::test {

inline std::uint8_t pcm_luma(int x, int y) { return static_cast<std::uint8_t>(y * 16 + x * 3); }
inline constexpr std::uint8_t pcm_cb = 0x40, pcm_cr = 0xC0;

// pcm_sample_luma and pcm_sample_chroma, after mb_type and the alignment.
inline void write_pcm_samples(rbsp_writer& w) {
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) w.u(8, pcm_luma(x, y));
  for (int i = 0; i < 64; ++i) w.u(8, pcm_cb);
  for (int i = 0; i < 64; ++i) w.u(8, pcm_cr);
}

// The samples as stored, and the second macroblock predicted from the I_PCM
// one: luma the mean of its right column, chroma its flat values.
inline void expect_pcm_then_dc_prediction(const harness_picture& p) {
  ASSERT_GE(p.decoded_mbs(), 2);
  EXPECT_EQ(p.records[0].mb_flags & MB_FLAG_I_PCM, MB_FLAG_I_PCM);
  EXPECT_EQ(p.records[0].coded_block_pattern, 47u);
  int sum = 0;
  for (int y = 0; y < 16; ++y) sum += pcm_luma(15, y);
  const std::uint8_t* luma = p.plane_origin(0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) ASSERT_EQ(luma[y * p.pitch[0] + x], pcm_luma(x, y)) << x << "," << y;
    for (int x = 16; x < 32; ++x) ASSERT_EQ(luma[y * p.pitch[0] + x], (sum + 8) >> 4) << x << "," << y;
  }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      ASSERT_EQ(p.plane_origin(1)[y * p.pitch[1] + x], pcm_cb) << x << "," << y;
      ASSERT_EQ(p.plane_origin(2)[y * p.pitch[2] + x], pcm_cr) << x << "," << y;
    }
}

}  // namespace vl::test
