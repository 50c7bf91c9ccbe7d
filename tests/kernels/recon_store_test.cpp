// Known answers of the output conversion to 8 bits in every form, and the
// catalogue's coverage of the reconstruction slots.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "kernels/dsp_function_table.h"
#include "kernels/mmx_state.h"
#include "kernels/recon/work_buffers.h"
#include "kernels/recon_catalogue.h"

namespace vl {
namespace {

// Feeds boundary samples through the luma conversion to 8 bits for depths 9 to 12 on the three
// tiers, then checks that the catalogue of kernels under test has no gaps. The conversion rounds
// before it shifts, so even the largest legal sample needs the clamp: at 9 bits, (511 + 1) >> 1 is
// 256 and must come out as 255. The catalogue test walks the function table as a flat array of
// pointers and looks each used slot up by its index.
TEST(output_conversion, bounds_and_rounding_of_each_depth) {
  const dsp_function_table& t = dsp_functions;
  for (int d = 9; d <= 12; ++d) {
    const int max = (1 << d) - 1;
    for (const luma_to_8bit_by_depth* a :
         {&t.luma_to_8bit_by_depth_plain, &t.luma_to_8bit_by_depth_mmx, &t.luma_to_8bit_by_depth_sse2}) {
      macroblock_work_buffer w{};
      auto* row = reinterpret_cast<std::uint16_t*>(w.macroblock(work_y));
      const std::uint16_t in[6] = {0, static_cast<std::uint16_t>(max), 1, 2, 65535, static_cast<std::uint16_t>(max - 1)};
      std::memcpy(row, in, sizeof in);
      alignas(16) std::uint8_t pic[16 * 16] = {};
      dsp_by_depth(*a, d)(pic, w.macroblock(work_y), 16);
      leave_mmx_state();
      EXPECT_EQ(pic[0], 0) << d;
      EXPECT_EQ(pic[1], 255) << d;
      EXPECT_EQ(pic[4], 255) << d;  // above the range still saturates
      // At 10 bits the result is (v + 2) >> 2, so 1 gives 0 and 2 gives 1, the two sides of the
      // rounding step.
      if (d == 10) {
        EXPECT_EQ(pic[2], 0);
        EXPECT_EQ(pic[3], 1);
      }
    }
  }
}

// Every non-null kernel slot of the reconstruction sub-tables is in the catalogue.
TEST(recon_catalogue, lists_every_reconstruction_slot) {
  std::set<int> listed;
  for (const auto& e : test::recon_catalogue().entries())
    for (int i : e.slot_indices) listed.insert(i);
  const dsp_function_table& t = dsp_functions;
  auto check_range = [&](const void* begin, std::size_t bytes) {
    const int first = test::dsp_entry_index(begin);
    for (int k = 0; k < static_cast<int>(bytes / sizeof(void*)); ++k) {
      const void* entry;
      // The entries are function pointers of different types, so their bytes are copied out
      // instead of being read through a cast pointer.
      std::memcpy(&entry, reinterpret_cast<const char*>(begin) + k * sizeof(void*), sizeof entry);
      if (entry) {
        EXPECT_TRUE(listed.count(first + k)) << "dsp entry " << first + k;
      }
    }
  };
  // The size of two tables is passed because the second transpose table directly follows the plain
  // one.
  check_range(&t.coeff_transpose_table_plain, 2 * sizeof(coeff_transpose_slots));
  check_range(&t.recon_table_plain, sizeof t.recon_table_plain);
  check_range(&t.luma_to_8bit_by_depth_plain, sizeof t.luma_to_8bit_by_depth_plain);
  check_range(&t.recon_table_mmx, sizeof t.recon_table_mmx);
  check_range(&t.luma_to_8bit_by_depth_mmx, sizeof t.luma_to_8bit_by_depth_mmx);
  check_range(&t.recon_table_sse2, sizeof t.recon_table_sse2);
  check_range(&t.luma_to_8bit_by_depth_sse2, sizeof t.luma_to_8bit_by_depth_sse2);
  // Only the two empty entries of each transpose table are null.
  std::size_t nulls = 0;
  // The walk ends where the inter tables begin, so empty slots beyond that point do not count.
  for (const void* p = &t; p < static_cast<const void*>(&t.inter_table_plain);
       p = static_cast<const char*>(p) + sizeof(void*)) {
    const void* entry;
    std::memcpy(&entry, p, sizeof entry);
    nulls += entry == nullptr;
  }
  EXPECT_EQ(nulls, 4u);
}

}  // namespace
}  // namespace vl
