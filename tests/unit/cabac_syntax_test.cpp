/*
 * Checks the CABAC syntax element decoders against a writer that encodes the same elements. A list
 * of elements is encoded by write, then decoded in the same order by read from identical initial
 * context states. CABAC adapts its contexts with every coded bin, so both sides must handle the
 * same elements in the same order with the same context inputs. Besides the values, the tests
 * compare the end position and the final contexts. The later tests write bins directly to reach
 * illegal lengths, or decode from empty data.
 */
#include "macroblock/entropy/cabac_syntax.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/cabac_syntax_check.h"
#include "support/kernel_check.h"

namespace vl {
namespace {

using test::cabac_fixture_states;
using test::cabac_reader;
using test::cabac_syntax_writer;

// el_kinds stays last because random_element draws from 0 to el_kinds - 1. A new kind needs a case
// in random_element, write and read_element; without one, their default branches take over
// silently.
enum element_kind {
  el_flag,
  el_mb_type_i,
  el_mb_type_p,
  el_mb_type_b,
  el_sub_p,
  el_sub_b,
  el_intra_mode,
  el_chroma_mode,
  el_cbp,
  el_qp_delta,
  el_ref_idx,
  el_mvd,
  el_mvd_pair,
  el_kinds
};

// One element: its kind, context inputs and value.
struct element {
  element_kind kind;
  int a;  // flag context / inc / component / chroma presence
  int b;  // inc of mvd, QpBdOffsetY, cbp neighbour bits
  // This is what read must return. Every generated value lies far above INT32_MIN, so that number
  // can stand for a decoding error without ambiguity.
  int value;
  int value2 = 0;  // vertical part of an mvd pair (a: its inc, b: the horizontal inc)
};

// Mixes magnitudes so that both forms of an mvd occur often: below 9 the unary prefix is enough,
// from 9 on an Exp-Golomb suffix follows. The last range spans all legal values, -32768 to 32767.
int random_mvd(test::rng& r) {
  return r.chance(60) ? r.range(-20, 20) : (r.chance(70) ? r.range(-600, 600) : r.range(-32768, 32767));
}

element random_element(test::rng& r) {
  const auto kind = static_cast<element_kind>(r.range(0, el_kinds - 1));
  switch (kind) {
    case el_flag: {
      const int ctx[] = {ctx_mb_skip_flag_p,
                         ctx_mb_skip_flag_b,
                         ctx_mb_field_decoding_flag,
                         ctx_transform_size_8x8_flag,
                         85,
                         460,
                         1012};
      return {kind, ctx[r.range(0, 6)] + r.range(0, 2), 0, r.range(0, 1)};
    }
    case el_mb_type_i:
      return {kind, r.range(0, 2), 0, r.range(0, 25)};
    case el_mb_type_p:
      // Value 4 is left out because H.264 gives that P type no CABAC bin string. Values 5 to 30
      // are the intra types 0 to 25 moved up by 5.
      return {kind, 0, 0, r.chance(50) ? r.range(0, 3) : r.range(5, 30)};
    case el_mb_type_b:
      return {kind, r.range(0, 2), 0, r.range(0, 48)};
    case el_sub_p:
      return {kind, 0, 0, r.range(0, 3)};
    case el_sub_b:
      return {kind, 0, 0, r.range(0, 12)};
    case el_intra_mode:
      return {kind, 0, 0, r.range(-1, 7)};
    case el_chroma_mode:
      return {kind, r.range(0, 2), 0, r.range(0, 3)};
    case el_cbp: {
      const int chroma = r.range(0, 1);
      // The low four bits are the luma part and the bits above them the chroma part, so the
      // largest value is 15 | 2 << 4 = 47. Without chroma the value stays within 0 to 15.
      return {kind, chroma, static_cast<int>(r.next() & 0x3FF), r.range(0, 15) | (chroma ? r.range(0, 2) << 4 : 0)};
    }
    case el_qp_delta: {
      const int offset = 6 * r.range(0, 6);
      // The legal range widens by half the offset on both sides: offset 12 gives -32 to 31. The
      // offset travels in b for the decoder's range check; the writer does not need it.
      return {kind, r.range(0, 1), offset, r.range(-(26 + offset / 2), 25 + offset / 2)};
    }
    case el_ref_idx:
      // 31 is the largest index cabac_ref_idx accepts, and small indices are favoured.
      return {kind, r.range(0, 3), 0, r.chance(80) ? r.range(0, 3) : r.range(0, 31)};
    case el_mvd:
      return {kind, r.range(0, 1), r.range(0, 2), random_mvd(r)};
    case el_mvd_pair:
      return {kind, r.range(0, 2), r.range(0, 2), random_mvd(r), random_mvd(r)};
    default:
      break;
  }
  // Not reached while every kind has a case above; it keeps the return value a valid element.
  return {el_flag, 70, 0, 0};
}

// Unpacks one number into the neighbour inputs, so that writer and decoder derive the same ones
// from b. Bits 0-1 are the left luma mask and bits 2-3 the above mask; the remainders keep the
// chroma values within 0 to 2. For example 90 gives left 2, above 2, left chroma 5 % 3 = 2 and
// above chroma 1.
cabac_cbp_neighbours cbp_neighbours(int bits) {
  return {static_cast<unsigned>(bits & 3), static_cast<unsigned>((bits >> 2) & 3), (bits >> 4) % 3, (bits >> 6) % 3};
}

// I_PCM is intra type 25. P types place the intra types after 5 others and B types after 23, hence
// 30 and 48.
bool is_pcm(const element& el) {
  return (el.kind == el_mb_type_i && el.value == 25) || (el.kind == el_mb_type_p && el.value == 30) ||
         (el.kind == el_mb_type_b && el.value == 48);
}

// After an I_PCM mb_type both sides start again at the next byte (no samples
// in between here).
void write(cabac_syntax_writer& w, const element& el) {
  if (is_pcm(el)) {
    w.mb_type(el.kind == el_mb_type_i ? "I" : (el.kind == el_mb_type_p ? "P" : "B"), el.value, el.a);
    w.bits().align_zero();
    w.restart();
    return;
  }
  switch (el.kind) {
    case el_flag:
      w.flag(el.a, el.value);
      break;
    case el_mb_type_i:
      w.mb_type("I", el.value, el.a);
      break;
    case el_mb_type_p:
      w.mb_type("P", el.value, 0);
      break;
    case el_mb_type_b:
      w.mb_type("B", el.value, el.a);
      break;
    case el_sub_p:
      w.sub_mb_type(false, el.value);
      break;
    case el_sub_b:
      w.sub_mb_type(true, el.value);
      break;
    case el_intra_mode:
      w.intra_pred_mode(el.value);
      break;
    case el_chroma_mode:
      w.intra_chroma_pred_mode(el.value, el.a);
      break;
    case el_cbp: {
      const cabac_cbp_neighbours n = cbp_neighbours(el.b);
      // The writer takes one flag per neighbouring block where the decoder takes a two-bit mask;
      // bit 0 becomes entry 0.
      const int left[2] = {static_cast<int>(n.left & 1), static_cast<int>(n.left >> 1)};
      const int above[2] = {static_cast<int>(n.above & 1), static_cast<int>(n.above >> 1)};
      w.coded_block_pattern(el.value, left, above, n.left_chroma, n.above_chroma, el.a != 0);
      break;
    }
    case el_qp_delta:
      w.mb_qp_delta(el.value, el.a != 0);
      break;
    case el_ref_idx:
      w.ref_idx(el.value, el.a);
      break;
    case el_mvd:
      w.mvd(el.a, el.value, el.b);
      break;
    case el_mvd_pair:
      // Horizontal before vertical, the order in which cabac_mvd_pair returns them. The increments
      // are crossed in the element: b belongs to the horizontal part, a to the vertical one.
      w.mvd(0, el.value, el.b);
      w.mvd(1, el.value2, el.a);
      break;
    default:
      break;
  }
}

// Declared ahead because read wraps it to add the restart after I_PCM.
int read_element(cabac_decoder& d, const element& el);

// Decodes one element; answers the value (INT32_MIN for a reported error).
int read(cabac_decoder& d, const element& el) {
  const int v = read_element(d, el);
  // Restarts only if the expected I_PCM type came back. A wrong type is returned unchanged, so the
  // caller's assertion shows the value that was really decoded.
  if (is_pcm(el) && v == el.value) {
    const std::uint8_t* at = cabac_aligned_position(d.engine);
    if (!at) return INT32_MIN;
    cabac_start_decoder(d.engine, at, d.engine.cabac_end);
  }
  return v;
}

int read_element(cabac_decoder& d, const element& el) {
  switch (el.kind) {
    case el_flag:
      return cabac_decode_flag(d, el.a);
    case el_mb_type_i:
      return cabac_mb_type_i(d, el.a);
    case el_mb_type_p:
      return cabac_mb_type_p(d);
    case el_mb_type_b:
      return cabac_mb_type_b(d, el.a);
    case el_sub_p:
      return cabac_sub_mb_type_p(d);
    case el_sub_b:
      return cabac_sub_mb_type_b(d);
    case el_intra_mode: {
      std::int8_t rem = 0;
      cabac_rem_intra_pred_modes(d, 1, &rem);
      return rem;
    }
    case el_chroma_mode:
      return cabac_intra_chroma_pred_mode(d, el.a);
    case el_cbp:
      return cabac_coded_block_pattern(d, cbp_neighbours(el.b), el.a != 0);
    case el_qp_delta: {
      int v = 0;
      return cabac_mb_qp_delta(d, el.a != 0, el.b, v) ? v : INT32_MIN;
    }
    case el_ref_idx:
      return cabac_ref_idx(d, el.a);
    case el_mvd: {
      int v = 0;
      return cabac_mvd(d, el.a, el.b, v) ? v : INT32_MIN;
    }
    case el_mvd_pair: {
      int x = 0, y = 0;
      if (!cabac_mvd_pair(d, el.b, el.a, x, y)) return INT32_MIN;
      // Only one value can be returned, so the vertical part is compared here and the horizontal
      // part by the caller. A wrong vertical part therefore appears as INT32_MIN.
      return y == el.value2 ? x : INT32_MIN;
    }
    default:
      break;
  }
  return INT32_MIN;
}

// Every element kind with random values and context inputs, interleaved, for
// each slice type's initial states: the values come back, the slice ends at
// its end, and every context model ends where the writer's did.
TEST(cabac_syntax, round_trips_every_element) {
  if (!test::mb_type_bin_strings().loaded) GTEST_SKIP() << "H.264 table data not found";
  for (int slice_type : {0, 1, 2}) {
    for (int qp : {0, 26, 51}) {
      // The qp values stay below 100, so each combination passes a different number to the seed,
      // and a failure message prints the seed in use.
      const std::uint32_t seed = test::kernel_seed(static_cast<std::uint32_t>(slice_type * 100 + qp));
      test::rng r(seed);
      const cabac_fixture_states init(slice_type, r.range(0, 2), qp);
      std::vector<element> elements;
      for (int i = 0; i < 4000; ++i) elements.push_back(random_element(r));
      cabac_syntax_writer w(init.states);
      for (const element& el : elements) write(w, el);
      cabac_reader rd(init.states, w.finish());
      // The first mismatch must stop the test: after a wrong element the arithmetic decoder is out
      // of step and later values mean nothing.
      for (std::size_t i = 0; i < elements.size(); ++i)
        ASSERT_EQ(read(rd.dec, elements[i]), elements[i].value)
            << "element " << i << " kind " << elements[i].kind << " seed " << seed;
      EXPECT_TRUE(rd.ends_cleanly());
      // Catches a decoder that returns the right values but leaves a context model in a different
      // state from the writer's.
      EXPECT_TRUE(test::same_contexts(rd.dec, w));
    }
  }
}

// Every value of each table-driven element, one after the other, and the
// neighbour increments of the first bins.
TEST(cabac_syntax, round_trips_every_type_value) {
  if (!test::mb_type_bin_strings().loaded) GTEST_SKIP() << "H.264 table data not found";
  const cabac_fixture_states init(1, 2, 30);
  std::vector<element> elements;
  for (int inc = 0; inc < 3; ++inc) {
    for (int v = 0; v <= 25; ++v) elements.push_back({el_mb_type_i, inc, 0, v});
    for (int v = 0; v <= 48; ++v) elements.push_back({el_mb_type_b, inc, 0, v});
    for (int v = 0; v <= 3; ++v) elements.push_back({el_chroma_mode, inc, 0, v});
  }
  for (int v = 0; v <= 30; ++v)
    if (v != 4) elements.push_back({el_mb_type_p, 0, 0, v});
  for (int v = 0; v <= 3; ++v) elements.push_back({el_sub_p, 0, 0, v});
  for (int v = 0; v <= 12; ++v) elements.push_back({el_sub_b, 0, 0, v});
  for (int v = -1; v <= 7; ++v) elements.push_back({el_intra_mode, 0, 0, v});
  // A stride of 7 samples the neighbour combinations, 147 of them. The patterns include empty and
  // full luma, and each chroma value: 16 is chroma 1 alone, 42 is luma 10 with chroma 2.
  for (int bits = 0; bits < 1024; bits += 7)
    for (int cbp : {0, 5, 15, 16, 42, 47}) elements.push_back({el_cbp, 1, bits, cbp});
  cabac_syntax_writer w(init.states);
  for (const element& el : elements) write(w, el);
  cabac_reader rd(init.states, w.finish());
  for (std::size_t i = 0; i < elements.size(); ++i) ASSERT_EQ(read(rd.dec, elements[i]), elements[i].value) << i;
  EXPECT_TRUE(rd.ends_cleanly());
  EXPECT_TRUE(test::same_contexts(rd.dec, w));
}

// The modes of a macroblock's 16 or 4 blocks in one call, the predicted mode
// (-1) and every remainder among them.
TEST(cabac_syntax, reads_the_modes_of_a_macroblock_at_once) {
  const cabac_fixture_states init(2, 0, 28);
  test::rng r(test::kernel_seed(7));
  for (int count : {4, 16}) {
    for (int round = 0; round < 50; ++round) {
      std::int8_t want[16];
      cabac_syntax_writer w(init.states);
      for (int i = 0; i < count; ++i) {
        want[i] = static_cast<std::int8_t>(r.range(-1, 7));
        w.intra_pred_mode(want[i]);
      }
      w.flag(ctx_transform_size_8x8_flag, 1);  // the next element starts where the modes end
      cabac_reader rd(init.states, w.finish());
      std::int8_t got[16] = {};
      cabac_rem_intra_pred_modes(rd.dec, count, got);
      for (int i = 0; i < count; ++i) ASSERT_EQ(got[i], want[i]) << count << " blocks, block " << i;
      // Fails if the batch call consumed too few or too many bins, even when all the modes
      // themselves were right.
      EXPECT_EQ(cabac_decode_flag(rd.dec, ctx_transform_size_8x8_flag), 1);
      EXPECT_TRUE(rd.ends_cleanly());
      EXPECT_TRUE(test::same_contexts(rd.dec, w));
    }
  }
}

// The edges of the bounded elements: the largest legal values decode, one bin
// more is an error (and the routine stops there).
TEST(cabac_syntax, bounds_the_unary_elements) {
  const cabac_fixture_states init(0, 0, 26);
  struct bound_case {
    const char* what;
    int ones;      // one-bins written (then a zero bin, unless `open`)
    int offset;    // QpBdOffsetY
    int expected;  // INT32_MIN: error
  };
  // An odd count k of one-bins means +(k + 1) / 2 and an even one -k / 2: 49 gives 25, 52 gives
  // -26. At 8 bits 51 is an error although 52 is legal, so the count alone cannot decide; the sign
  // matters too.
  const bound_case qp_cases[] = {
      {"+25 at 8 bits", 49, 0, 25},          {"-26 at 8 bits", 52, 0, -26},        {"+26 at 8 bits", 51, 0, INT32_MIN},
      {"-27 at 8 bits", 54, 0, INT32_MIN},   {"-32 at 10 bits", 64, 12, -32},      {"+31 at 10 bits", 61, 12, 31},
      {"+32 at 10 bits", 63, 12, INT32_MIN}, {"endless ones", 5000, 0, INT32_MIN}, {"three one-bins", 3, 0, 2},
      {"four one-bins", 4, 0, -2},
  };
  for (const bound_case& c : qp_cases) {
    cabac_syntax_writer w(init.states);
    // The three contexts serve the first bin, the second bin and all later ones. The first has
    // increment 0, matching the false passed to the decoder below.
    w.unary(c.ones, ctx_mb_qp_delta, ctx_mb_qp_delta + 2, ctx_mb_qp_delta + 3);
    cabac_reader rd(init.states, w.finish());
    int delta = 0;
    const bool ok = cabac_mb_qp_delta(rd.dec, false, c.offset, delta);
    EXPECT_EQ(ok ? delta : INT32_MIN, c.expected) << c.what;
  }
  for (int ones : {0, 1, 31, 32, 40, 3000}) {
    cabac_syntax_writer w(init.states);
    w.unary(ones, ctx_ref_idx + 1, ctx_ref_idx + 4, ctx_ref_idx + 5);
    cabac_reader rd(init.states, w.finish());
    EXPECT_EQ(cabac_ref_idx(rd.dec, 1), ones < 32 ? ones : cabac_syntax_error) << ones << " one-bins";
  }
}

// Covers the suffix from three sides: one vector spelled out bin by bin, legal values around the
// limits, and codes just beyond them.
TEST(cabac_syntax, bounds_the_mvd_suffix) {
  const cabac_fixture_states init(0, 1, 20);
  // Prefix of nine one-bins, suffix 0 and 101 (Exp-Golomb order 3): 9 + 5.
  {
    cabac_syntax_writer w(init.states);
    w.mvd(1, 14, 2);
    cabac_syntax_writer raw(init.states);
    // The context increments run 2, 3, 4, 5, then 6 for the remaining bins; the first is the
    // increment given to w.mvd.
    for (int i = 0; i < 9; ++i) raw.decision(ctx_mvd_y + (i == 0 ? 2 : (i < 4 ? i + 2 : 6)), 1);
    for (int b : {0, 1, 0, 1, 0}) raw.bypass(b);  // suffix 0 101, sign +
    const std::vector<std::uint8_t> data = raw.finish();
    // Ties the writer to a hand-made bin sequence. A round trip alone would miss a mistake made
    // identically by writer and decoder.
    EXPECT_EQ(w.finish(), data);
    cabac_reader rd(init.states, data);
    int v = 0;
    ASSERT_TRUE(cabac_mvd(rd.dec, 1, 2, v));
    EXPECT_EQ(v, 14);
  }
  // 8 is the largest magnitude without a suffix and 9 the smallest with one. For -32768 the suffix
  // is 32759: eleven one-bins cover 16376, and the remaining 16383 fills all 14 following bits.
  for (int v : {32767, -32768, 9, -9, 8, 0, 4104}) {
    cabac_syntax_writer w(init.states);
    w.mvd(0, v, 1);
    cabac_reader rd(init.states, w.finish());
    // Starts at a value not in the list, so a call that succeeds without storing a result fails,
    // even for 0.
    int got = 1;
    ASSERT_TRUE(cabac_mvd(rd.dec, 0, 1, got)) << v;
    EXPECT_EQ(got, v);
    EXPECT_TRUE(rd.ends_cleanly()) << v;
  }
  // +32768 and a suffix prefix of twelve one-bins lie beyond every legal mvd;
  // endless one-bins stop there too.
  for (int ones : {-1, 12, 4000}) {
    cabac_syntax_writer raw(init.states);
    for (int i = 0; i < 9; ++i) raw.decision(ctx_mvd_x + (i == 0 ? 0 : (i < 4 ? i + 2 : 6)), 1);
    if (ones < 0) {
      // The same suffix as for -32768; only the positive sign bit that follows makes the value
      // illegal, so the range check has to take the sign into account.
      raw.exp_golomb(32768 - 9, 3);
      raw.bypass(0);
    } else {
      for (int i = 0; i < ones; ++i) raw.bypass(1);
      raw.bypass(0);
    }
    cabac_reader rd(init.states, raw.finish());
    int got = 0;
    EXPECT_FALSE(cabac_mvd(rd.dec, 0, 0, got)) << ones;
  }
}

// Past the end of the data every decision is its most probable symbol; the
// unary elements still end (at their bound, or at the first zero).
TEST(cabac_syntax, ends_on_exhausted_data) {
  for (int qp : {0, 51}) {
    const cabac_fixture_states init(0, 0, qp);
    const std::vector<std::uint8_t> empty;
    cabac_reader rd(init.states, empty);
    // The same reader is used throughout, so calls also continue after errors. The results are
    // ignored: what counts is that every call returns while the context inputs vary.
    for (int i = 0; i < 2000; ++i) {
      int v = 0;
      (void)cabac_mb_qp_delta(rd.dec, i & 1, 0, v);
      (void)cabac_ref_idx(rd.dec, i & 3);
      (void)cabac_mvd(rd.dec, i & 1, i % 3, v);
      (void)cabac_mb_type_b(rd.dec, i % 3);
    }
    EXPECT_GT(cabac_bits_past_end(rd.dec.engine), 0);
  }
}

}  // namespace
}  // namespace vl
