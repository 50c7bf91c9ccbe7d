// Reading the macroblock information export through the public API, and the
// rules every exported structure keeps: each entry at its own address, its
// counts within the room of its macroblock, every block inside the macroblock,
// every index inside the macroblock's part of its area.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vl_hb_dec_avc.h"

namespace vl::test {

inline constexpr std::uint32_t all_exports = 0x3F;

inline void set_export(video_stream* s, std::uint32_t bits) {
  std::uint32_t words[4] = {0, 0, bits, 0};
  s->control(s, 0, CTRL_SET_EXPORT_OPTIONS, words, 0);
}

// The current picture's list, or an empty one when the message fails.
inline std::vector<mbinfo_descriptor> descriptors(video_stream* s) {
  list_record r{};
  if (s->control(s, 0, CTRL_GET_MACROBLOCK_INFO, &r, 0) != 0) return {};
  const auto* d = static_cast<const mbinfo_descriptor*>(r.entries);
  return std::vector<mbinfo_descriptor>(d, d + r.count);
}

inline const mbinfo_descriptor* find(const std::vector<mbinfo_descriptor>& list, std::uint32_t type, int nth = 0) {
  for (const mbinfo_descriptor& d : list)
    if (d.type == type && nth-- == 0) return &d;
  return nullptr;
}

template <class T>
const T* at(const mbinfo_descriptor* d) {
  return d ? static_cast<const T*>(d->pointer) : nullptr;
}

inline int residual_entries_per_mb(int cf) { return cf == 3 ? 48 : cf == 2 ? 32 : 24; }
inline int values_per_mb(int cf) { return 256 + (cf == 0 ? 0 : 2 * (64 << (cf - 1))); }

// Checks one structure's areas against the rules every decoded picture keeps;
// answers the number of macroblocks checked.
inline int check_structure(const std::vector<mbinfo_descriptor>& list, int k, int cf, bool every_mb_decoded) {
  const mbinfo_descriptor* md = find(list, MBINFO_MACROBLOCKS, k);
  const auto* mbs = at<mbinfo_macroblock_entry>(md);
  const auto* pred = at<mbinfo_block_entry>(find(list, MBINFO_PREDICTION_BLOCKS, k));
  const auto* res = at<mbinfo_block_entry>(find(list, MBINFO_RESIDUAL_BLOCKS, k));
  const auto* modes = at<std::uint8_t>(find(list, MBINFO_PRED_MODES, k));
  if (!mbs || !pred || !res || !modes) {
    ADD_FAILURE() << "areas missing in structure " << k;
    return 0;
  }
  const int per_mb = residual_entries_per_mb(cf), v = values_per_mb(cf);
  for (std::uint32_t i = 0; i < md->count; ++i) {
    const mbinfo_macroblock_entry& e = mbs[i];
    SCOPED_TRACE("structure " + std::to_string(k) + " macroblock " + std::to_string(i));
    EXPECT_EQ(e.mb_address, static_cast<std::int32_t>(i));
    if (e.slice_number < 0) {
      EXPECT_FALSE(every_mb_decoded);
      EXPECT_EQ(e.prediction_blocks, 0);
      continue;
    }
    EXPECT_EQ(e.first_prediction_block, 18 * i);
    EXPECT_EQ(e.first_residual_block, per_mb * i);
    // Damaged streams: a macroblock whose motion could not be derived has none.
    if (every_mb_decoded) {
      EXPECT_GE(e.prediction_blocks, 1);
    }
    EXPECT_LE(e.prediction_blocks, 18);
    EXPECT_LE(e.residual_blocks, per_mb);
    for (int b = 0; b < e.prediction_blocks; ++b) {
      const mbinfo_block_entry& p = pred[e.first_prediction_block + b];
      EXPECT_LE(p.x + p.width, 16);
      if (p.kind == 0) {
        EXPECT_EQ(p.index, e.first_prediction_block + b);
        if (p.width < 16) {
          EXPECT_LE(modes[p.index], 8);
        }
      } else if (p.kind != 2) {
        EXPECT_TRUE(p.kind == 0x8 || p.kind == 0x10 || p.kind == 0x18) << p.kind;
        EXPECT_GE(p.index, 32 * i);
        EXPECT_LT(p.index, 32 * i + 32);
      }
    }
    for (int b = 0; b < e.residual_blocks; ++b) {
      const mbinfo_block_entry& r = res[e.first_residual_block + b];
      EXPECT_TRUE(r.width == 4 || r.width == 8);
      EXPECT_LE(r.kind, 2u);
      EXPECT_GE(r.index, v * i);
      EXPECT_LE(r.index + r.width * r.height, v * (i + 1));
    }
  }
  return static_cast<int>(md->count);
}

}  // namespace vl::test
