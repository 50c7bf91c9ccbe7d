// The inverse-quantisation buffer: fall-back rules A and B in scan and raster
// order.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "syntax/parameter_sets.h"
#include "hwaccel/gpu_iq_matrix.h"
#include "syntax/header_tables.h"

namespace vl {
namespace {

// Each test sets scaling-list flags and entries in a fresh pair of parameter sets, has
// gpu_fill_iq_matrix turn them into a 224-byte buffer, and compares slices of that buffer with
// entries worked out by hand. The vendor id selects the order of the entries inside each list:
// 0x1002 gets raster order, and 0x10de stands for the vendors that get the coded scan order. The
// place of each list in the buffer is the same for both. Fall-back is checked mostly in scan
// order, where a list can be compared entry by entry with its source.
constexpr std::uint32_t amd = 0x1002, other = 0x10de;

// The parameter sets sit behind unique_ptr, so a sets object can be moved but not copied, and the
// moved-from object must not be filled again.
struct sets {
  std::unique_ptr<seq_parameter_set> sps = std::make_unique<seq_parameter_set>();
  std::unique_ptr<pic_parameter_set> pps = std::make_unique<pic_parameter_set>();
  sets() {
    *sps = seq_parameter_set{};
    *pps = pic_parameter_set{};
  }
  std::vector<std::uint8_t> fill(std::uint32_t vendor) const {
    // 224 bytes are six 4x4 lists of 16 plus two 8x8 lists of 64. The 0xCC prefill makes a byte
    // that the call leaves unwritten show up as 204.
    std::vector<std::uint8_t> out(224, 0xCC);
    gpu_fill_iq_matrix(out.data(), *sps, *pps, vendor);
    return out;
  }
};

std::vector<std::uint8_t> bytes(const std::vector<std::uint8_t>& m, int at, int n) {
  return std::vector<std::uint8_t>(m.begin() + at, m.begin() + at + n);
}
std::vector<std::uint8_t> list4(const std::vector<std::uint8_t>& m, int i) { return bytes(m, 16 * i, 16); }
// The 8x8 lists follow the six 4x4 lists, so they start at 6 * 16 = 96: list 0 at 96 and list 1 at
// 160.
std::vector<std::uint8_t> list8(const std::vector<std::uint8_t>& m, int j) { return bytes(m, 96 + 64 * j, 64); }
std::vector<std::uint8_t> from(const std::int32_t* p, int n) { return std::vector<std::uint8_t>(p, p + n); }
// A default list in raster order.
template <int N>
std::vector<std::uint8_t> raster_of(const std::int32_t (&list)[N], const std::uint8_t* scan) {
  std::vector<std::uint8_t> out(N);
  // scan[k] is the raster position of coded entry k, so the write is scattered and the read is
  // sequential.
  for (int k = 0; k < N; ++k) out[scan[k]] = static_cast<std::uint8_t>(list[k]);
  return out;
}

// Consecutive values let a result byte tell which entry it came from. base + n - 1 must stay
// within 255, since the buffer holds bytes.
void explicit_list(std::int32_t* list, int n, int base) {
  for (int k = 0; k < n; ++k) list[k] = base + k;
}

TEST(hw_iq_matrix, no_matrices_give_16_everywhere_for_every_vendor) {
  sets s;
  for (std::uint32_t vendor : {other, amd}) {
    const auto m = s.fill(vendor);
    EXPECT_TRUE(std::all_of(m.begin(), m.end(), [](std::uint8_t v) { return v == 16; }));
  }
}

TEST(hw_iq_matrix, sequence_matrix_without_lists_takes_the_defaults_in_either_order) {
  sets s;
  s.sps->seq_scaling_matrix_present_flag = 1;
  const auto scan = s.fill(other), raster = s.fill(amd);
  EXPECT_EQ(bytes(scan, 0, 4), (std::vector<std::uint8_t>{6, 13, 13, 20}));
  // Raster positions 0 to 3 hold coded entries 0, 1, 5 and 6, hence 20 and 28 where scan order has
  // 13 and 20.
  EXPECT_EQ(bytes(raster, 0, 4), (std::vector<std::uint8_t>{6, 13, 20, 28}));
  // Lists 0 to 2 share the first 4x4 default and lists 3 to 5 the second, which i / 3 selects.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(list4(scan, i), from(default_scaling_4x4[i / 3], 16)) << i;
  EXPECT_EQ(list8(scan, 0), from(default_scaling_8x8[0], 64));
  EXPECT_EQ(list8(scan, 1), from(default_scaling_8x8[1], 64));
  EXPECT_EQ(list8(raster, 1), raster_of(default_scaling_8x8[1], gpu_scan8x8_raster));
}

TEST(hw_iq_matrix, explicit_lists_follow_the_entry_order) {
  sets s;
  s.sps->seq_scaling_matrix_present_flag = 1;
  s.sps->scaling_list_flags[0] = SCALING_LIST_PRESENT;
  explicit_list(s.sps->scaling_lists_4x4[0], 16, 1);
  // Flags 0 to 5 belong to the 4x4 lists, 6 and 7 to the two 8x8 lists.
  s.sps->scaling_list_flags[6] = SCALING_LIST_PRESENT;
  explicit_list(s.sps->scaling_lists_8x8[0], 64, 100);
  const auto scan = s.fill(other), raster = s.fill(amd);
  std::vector<std::uint8_t> one_to_16(16);
  std::iota(one_to_16.begin(), one_to_16.end(), 1);
  EXPECT_EQ(list4(scan, 0), one_to_16);
  EXPECT_EQ(list4(scan, 1), one_to_16) << "rule A copies the list before";
  // The first row takes entries 0, 1, 5 and 6 and the second row starts with entry 2; with base 1
  // these read 1, 2, 6, 7, 3.
  EXPECT_EQ(bytes(raster, 0, 5), (std::vector<std::uint8_t>{1, 2, 6, 7, 3}));
  EXPECT_EQ(raster[96 + 8], 102) << "8x8 entry 2 lies at raster position 8";
  EXPECT_EQ(raster[96 + 63], 163);
}

// For vendor 0x1002 the lists go in raster order: at each raster position of
// the 4x4 and 8x8 blocks, the coded (zig-zag) entry written literally here,
// so that a fault in the scan tables shows without the corpus.
TEST(hw_iq_matrix, vendor_0x1002_lists_lie_in_raster_order) {
  // Indexed by raster position and giving the coded index, the opposite direction to
  // gpu_scan8x8_raster.
  static const std::uint8_t entry_at_4x4[16] = {0, 1, 5, 6, 2, 4, 7, 12, 3, 8, 11, 13, 9, 10, 14, 15};
  static const std::uint8_t entry_at_8x8[64] = {
      0,  1,  5,  6,  14, 15, 27, 28,  //
      2,  4,  7,  13, 16, 26, 29, 42,  //
      3,  8,  12, 17, 25, 30, 41, 43,  //
      9,  11, 18, 24, 31, 40, 44, 53,  //
      10, 19, 23, 32, 39, 45, 52, 54,  //
      20, 22, 33, 38, 46, 51, 55, 60,  //
      21, 34, 37, 47, 50, 56, 59, 61,  //
      35, 36, 48, 49, 57, 58, 62, 63,
  };
  sets s;
  s.sps->seq_scaling_matrix_present_flag = 1;
  for (int i = 0; i < 8; ++i) s.sps->scaling_list_flags[i] = SCALING_LIST_PRESENT;
  // The bases keep the value ranges of all eight lists apart (0-15, 20-35, up to 190-253), so a
  // byte from the wrong list cannot match. In list 3, raster position 2 holds entry 5, that is 65.
  for (int i = 0; i < 6; ++i) explicit_list(s.sps->scaling_lists_4x4[i], 16, 20 * i);
  explicit_list(s.sps->scaling_lists_8x8[0], 64, 120);
  explicit_list(s.sps->scaling_lists_8x8[1], 64, 190);
  const auto m = s.fill(amd);
  for (int i = 0; i < 6; ++i)
    for (int r = 0; r < 16; ++r) EXPECT_EQ(list4(m, i)[r], 20 * i + entry_at_4x4[r]) << "4x4 list " << i << " at " << r;
  for (int j = 0; j < 2; ++j)
    for (int r = 0; r < 64; ++r)
      EXPECT_EQ(list8(m, j)[r], (j ? 190 : 120) + entry_at_8x8[r]) << "8x8 list " << j << " at " << r;
}

TEST(hw_iq_matrix, picture_lists_fall_back_by_rule_a_or_b) {
  sets a;  // rule A: the sequence has no matrix
  a.pps->pic_scaling_matrix_present_flag = 1;
  a.pps->scaling_list_flags[1] = SCALING_LIST_PRESENT;
  explicit_list(a.pps->scaling_lists_4x4[1], 16, 50);
  const auto ma = a.fill(other);
  EXPECT_EQ(list4(ma, 0), from(default_scaling_4x4[0], 16));
  EXPECT_EQ(list4(ma, 1)[0], 50);
  EXPECT_EQ(list4(ma, 2), list4(ma, 1));
  // List 3 starts a new group: it takes its own default instead of copying list 2, which holds the
  // picture's entries from 50.
  EXPECT_EQ(list4(ma, 3), from(default_scaling_4x4[1], 16));
  EXPECT_EQ(list4(ma, 4), list4(ma, 3));
  EXPECT_EQ(list4(ma, 5), list4(ma, 3));
  EXPECT_EQ(list8(ma, 0), from(default_scaling_8x8[0], 64));
  EXPECT_EQ(list8(ma, 1), from(default_scaling_8x8[1], 64));

  // The move carries over the picture list starting at 50, so only the sequence side changes
  // between the two halves.
  sets b = std::move(a);  // rule B: the same picture list over explicit sequence lists
  b.sps->seq_scaling_matrix_present_flag = 1;
  for (int i = 0; i < 8; ++i) b.sps->scaling_list_flags[i] = SCALING_LIST_PRESENT;
  for (int i = 0; i < 6; ++i) explicit_list(b.sps->scaling_lists_4x4[i], 16, 10 * i + 1);
  explicit_list(b.sps->scaling_lists_8x8[0], 64, 70);
  explicit_list(b.sps->scaling_lists_8x8[1], 64, 140);
  const auto mb = b.fill(other);
  EXPECT_EQ(list4(mb, 0)[0], 1) << "the sequence's list 0";
  EXPECT_EQ(list4(mb, 1)[0], 50);
  EXPECT_EQ(list4(mb, 2), list4(mb, 1));
  EXPECT_EQ(list4(mb, 3)[0], 31) << "the sequence's list 3";
  // The sequence has its own lists 4 and 5, starting at 41 and 51, but only lists 0 and 3 fall
  // back to the sequence here; the others copy the list before.
  EXPECT_EQ(list4(mb, 4), list4(mb, 3));
  EXPECT_EQ(list4(mb, 5), list4(mb, 3));
  EXPECT_EQ(list8(mb, 0)[0], 70);
  EXPECT_EQ(list8(mb, 1)[0], 140);
}

TEST(hw_iq_matrix, a_list_marked_default_takes_the_default_over_stored_entries) {
  sets s;
  s.sps->seq_scaling_matrix_present_flag = 1;
  // Both bits are set and entries are stored as well, so the default mark has to win over the
  // presence bit.
  s.sps->scaling_list_flags[4] = SCALING_LIST_PRESENT | SCALING_LIST_USE_DEFAULT;
  explicit_list(s.sps->scaling_lists_4x4[4], 16, 1);
  s.pps->pic_scaling_matrix_present_flag = 1;
  s.pps->scaling_list_flags[7] = SCALING_LIST_PRESENT | SCALING_LIST_USE_DEFAULT;
  explicit_list(s.pps->scaling_lists_8x8[1], 64, 1);
  s.pps->scaling_list_flags[0] = SCALING_LIST_PRESENT;
  explicit_list(s.pps->scaling_lists_4x4[0], 16, 9);
  const auto m = s.fill(other);
  EXPECT_EQ(list4(m, 4), from(default_scaling_4x4[1], 16));
  EXPECT_EQ(list8(m, 1), from(default_scaling_8x8[1], 64));
  EXPECT_EQ(list4(m, 0)[0], 9);
  EXPECT_EQ(list4(m, 1), list4(m, 0)) << "rule B: list 1 copies the picture's list 0";
}

}  // namespace
}  // namespace vl
