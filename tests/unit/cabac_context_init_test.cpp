/*
 * Checks the starting states of the CABAC contexts against a separate, plain calculation.
 * standard_init turns an (m, n) pair and a QP into a state index and a most probable symbol, and
 * the first test compares these with the bytes cabac_init_contexts fills in. As that test takes
 * its pairs from the decoder's own tables, the last one compares the tables themselves with a data
 * file.
 */
#include "macroblock/entropy/cabac_engine.h"

#include <gtest/gtest.h>

#include <string>

#include "support/h264_table_data.h"

namespace vl {
namespace {

int clip3(int lo, int hi, int v) { return v < lo ? lo : (v > hi ? hi : v); }

// Clause 9.3.1.1 step by step, answering pStateIdx and valMPS.
void standard_init(int m, int n, int slice_qp, int& p_state, int& val_mps) {
  // For (20, -15) at QP 30: 600 >> 4 is 37, less 15 gives 22, so the state is 63 - 22 = 41 with
  // symbol 0. Values from 64 up count the other way, with symbol 1.
  const int pre = clip3(1, 126, ((m * clip3(0, 51, slice_qp)) >> 4) + n);
  if (pre <= 63) {
    p_state = 63 - pre;
    val_mps = 0;
  } else {
    p_state = pre - 64;
    val_mps = 1;
  }
}

TEST(cabac_context_init, every_context_of_every_table_and_qp) {
  struct slice_case {
    int slice_type;
    int idc;
    const cabac_init_pair* table;
  };
  const slice_case cases[] = {
      {2, 0, cabac_init_table_i},      {4, 1, cabac_init_table_i},      {0, 0, cabac_init_tables_pb[0]},
      {1, 1, cabac_init_tables_pb[1]}, {3, 2, cabac_init_tables_pb[2]}, {0, 7, cabac_init_tables_pb[0]},
  };
  std::uint8_t states[cabac_context_count];
  for (const slice_case& c : cases) {
    // Runs beyond 0..51 on both sides to cover the QP clipping.
    for (int qp = -12; qp <= 60; ++qp) {
      cabac_init_contexts(states, c.slice_type, c.idc, qp);
      for (int i = 0; i < cabac_context_count; ++i) {
        int p, v;
        standard_init(c.table[i].m, c.table[i].n, qp, p, v);
        // The index sits above bit 1, the symbol in bit 1, and bit 0 starts clear.
        ASSERT_EQ(states[i], p << 2 | v << 1) << "slice type " << c.slice_type << " qp " << qp << " ctxIdx " << i;
      }
    }
  }
}

TEST(cabac_context_init, edge_values) {
  EXPECT_EQ(cabac_init_state(0, 64, 30), 0 << 2 | 2);   // pStateIdx 0, valMPS 1
  EXPECT_EQ(cabac_init_state(0, 63, 30), 0 << 2 | 0);   // pStateIdx 0, valMPS 0
  EXPECT_EQ(cabac_init_state(0, 1, 0), 62 << 2);        // preCtxState 1
  // -1020 >> 4 is -64, far below the lower limit.
  EXPECT_EQ(cabac_init_state(-20, 0, 51), 62 << 2);     // clipped up to 1
  EXPECT_EQ(cabac_init_state(20, 127, 51), 62 << 2 | 2);  // clipped down to 126
  // Arithmetic shift of a negative product: (-1 * 1) >> 4 is -1.
  EXPECT_EQ(cabac_init_state(-1, 65, 1), 0 << 2 | 2);
  // ctxIdx 0 of I slices is (20, -15); end_of_slice_flag and ctxIdx 0..10 of P/B hold (0, 0).
  EXPECT_EQ(cabac_init_table_i[0].m, 20);
  EXPECT_EQ(cabac_init_table_i[0].n, -15);
  EXPECT_EQ(cabac_init_table_i[276].m, 0);
  EXPECT_EQ(cabac_init_tables_pb[0][5].m, 0);
}

// The (m, n) tables equal the standard's data, when it is on this machine.
TEST(cabac_context_init, tables_match_the_data) {
  const auto rows = test::read_h264_table("cabac_init_mn.txt");
  if (!rows) GTEST_SKIP() << "H.264 table data not found";
  ASSERT_EQ(rows->size(), static_cast<std::size_t>(cabac_context_count));
  for (const auto& r : *rows) {
    ASSERT_EQ(r.size(), 9u);
    const int ctx = std::stoi(r[0]);
    for (int k = 0; k < 4; ++k) {
      const std::string& m = r[1 + 2 * k];
      const std::string& n = r[2 + 2 * k];
      const cabac_init_pair& got = k == 0 ? cabac_init_table_i[ctx] : cabac_init_tables_pb[k - 1][ctx];
      // Such entries must be zero in the tables; the test also keeps std::stoi, which throws on
      // "na", from seeing that text.
      const bool unset = m == "na" || (k > 0 && ctx <= 10);
      EXPECT_EQ(got.m, unset ? 0 : std::stoi(m)) << "ctxIdx " << ctx << " set " << k;
      EXPECT_EQ(got.n, unset ? 0 : std::stoi(n)) << "ctxIdx " << ctx << " set " << k;
    }
  }
}

}  // namespace
}  // namespace vl
