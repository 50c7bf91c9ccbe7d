// Every shared conformance stream pushed in random piece sizes (fixed seeds)
// splits into exactly the units of pushing it whole.
#include <gtest/gtest.h>

#include "support/conformance_streams.h"
#include "support/nal_units.h"

namespace vl {
namespace {

TEST(nal_split_streams, random_pieces_give_the_units_of_the_whole_stream) {
  const auto streams = test::conformance_streams();
  if (streams.empty()) GTEST_SKIP() << test::corpus_skip_message();
  struct piece_plan {
    std::uint32_t seed;
    std::uint32_t max_piece;
  };
  const piece_plan plans[] = {{1, 1}, {2, 7}, {3, 300}, {4, 70000}, {5, 1u << 20}};
  std::size_t total_units = 0;
  for (const auto& path : streams) {
    const auto stream = test::read_file(path);
    const test::unit_list whole = test::split_whole(stream);
    ASSERT_GT(whole.size(), 2u) << path;
    const test::unit_list reference = test::reference_units(stream);
    ASSERT_EQ(test::without_trailing_zeros(test::unit_list(whole.begin() + 1, whole.end())),
              test::without_trailing_zeros(reference))
        << path;
    total_units += whole.size();
    for (const auto& plan : plans) {
      // Single-byte pieces on the largest streams only cost time; every stream
      // still gets pieces of 1 to 7 bytes.
      if (plan.max_piece == 1 && stream.size() > 600000) continue;
      const test::unit_list pieces = test::split_random(stream, plan.seed, plan.max_piece);
      ASSERT_EQ(pieces.size(), whole.size()) << path << " seed " << plan.seed;
      for (std::size_t i = 0; i < whole.size(); ++i)
        ASSERT_EQ(pieces[i], whole[i]) << path << " unit " << i << " seed " << plan.seed;
    }
  }
  EXPECT_GT(total_units, 1000u);
}

}  // namespace
}  // namespace vl
