// Every MMX and SSE2 edge filter of the dsp_function_table against the plain filter of
// the same slot and depth, on random edges within the ranges the driver produces
// (thresholds up to the table maxima, per-line tc0 values negative or up to 25 scaled,
// samples near the thresholds and at both ends of the range), with guard bands; and
// every filter of every form on an allocation that holds exactly its documented read
// footprint, so that AddressSanitizer reports any access beyond it.
#include <gtest/gtest.h>

#include <set>

#include "kernels/mmx_state.h"
#include "support/deblock_check.h"

namespace vl::test {
namespace {

std::vector<deblock_kernel> distinct_simd_kernels() {
  std::vector<deblock_kernel> out;
  std::set<deblock_edge_fn> seen;
  for (const deblock_kernel& k : deblock_slots({kernel_tier::mmx, kernel_tier::sse2}))
    if (seen.insert(k.fn).second) out.push_back(k);
  return out;
}

std::string kernel_name(const testing::TestParamInfo<deblock_kernel>& info) {
  return info.param.name + "_" + form_name(info.param.form);
}

// Per-line values as any caller may pass them: negative (any negative value, not only
// the driver's) or 0 .. 25 x 2^(depth - 8), independently per entry.
tc0_array random_tc0(rng& r, int depth) {
  tc0_array t;
  const int scale = 1 << (depth - 8);
  for (int j = 0; j < 16; ++j) {
    int v = r.range(0, 25 * scale);
    if (r.chance(20)) v = r.chance(50) ? -scale : -r.range(1, 128);
    t.set(j, v);
  }
  return t;
}

void run(const deblock_kernel& k, std::uint8_t* q0, std::ptrdiff_t pitch, int alpha, int beta, const void* tc0) {
  k.fn(q0, pitch, alpha, beta, tc0);
  if (k.form == kernel_tier::mmx) leave_mmx_state();
}

class deblock_simd_vs_plain : public testing::TestWithParam<deblock_kernel> {};

TEST_P(deblock_simd_vs_plain, random_edges_match_plain) {
  const deblock_kernel& k = GetParam();
  const deblock_edge_fn plain = deblock_set(kernel_tier::plain, k.depth, k.plane)[k.slot];
  const deblock_edge_shape shape = deblock_shape(k.plane, k.slot);
  const int scale = 1 << (k.depth - 8);
  const std::uint32_t seed = kernel_seed(static_cast<std::uint32_t>(
      k.slot + 8 * k.depth + 128 * static_cast<int>(k.plane) + 1024 * static_cast<int>(k.form)));
  rng r(seed);
  for (int iter = 0; iter < 3000; ++iter) {
    int alpha = r.range(0, 255 * scale), beta = r.range(0, 18 * scale);
    if (r.chance(3)) alpha = 0;
    if (r.chance(3)) beta = 0;
    if (r.chance(10)) alpha = 255 * scale;
    const tc0_array tc0 = random_tc0(r, k.depth);
    const int extra_pitch = 16 * r.range(0, 2);
    edge_canvas expected(shape, k.depth, extra_pitch);
    expected.fill(r, std::max(alpha, 1), std::max(beta, 1));
    const std::vector<std::uint8_t> input = expected.snapshot();
    plain(expected.q0(), expected.pitch(), alpha, beta, tc0.for_depth(k.depth));

    edge_canvas actual(shape, k.depth, extra_pitch);
    std::copy(input.begin(), input.end(), actual.data());
    run(k, actual.q0(), actual.pitch(), alpha, beta, tc0.for_depth(k.depth));

    ASSERT_TRUE(actual.guards_intact()) << "seed " << seed << " iteration " << iter;
    const std::string diff = diff_blocks(expected.data(), actual.data(), expected.width(), expected.height(),
                                         expected.pitch(), expected.bytes_per_sample());
    ASSERT_TRUE(diff.empty()) << "seed " << seed << " iteration " << iter << " alpha " << alpha << " beta "
                              << beta << "\n"
                              << diff;
  }
}

INSTANTIATE_TEST_SUITE_P(all, deblock_simd_vs_plain, testing::ValuesIn(distinct_simd_kernels()), kernel_name);

// 4:2:0 chroma filters read only the even per-line values: whatever the odd ones hold,
// the result is that of the driver's array, in every form.
TEST(deblock_chroma420, odd_tc0_values_have_no_effect) {
  rng r(kernel_seed(77));
  for (const deblock_kernel& k : deblock_slots({kernel_tier::plain, kernel_tier::mmx, kernel_tier::sse2})) {
    if (k.plane != deblock_plane::chroma420) continue;
    const deblock_edge_shape shape = deblock_shape(k.plane, k.slot);
    for (int iter = 0; iter < 50; ++iter) {
      const int scale = 1 << (k.depth - 8);
      const int alpha = r.range(1, 255) * scale, beta = r.range(1, 18) * scale;
      tc0_array even = random_tc0(r, k.depth), odd = even;
      for (int j = 1; j < 16; j += 2) {
        even.set(j, -1);
        odd.set(j, r.range(0, 25 * scale));
      }
      edge_canvas a(shape, k.depth), b(shape, k.depth);
      a.fill(r, alpha, beta);
      const std::vector<std::uint8_t> input = a.snapshot();
      std::copy(input.begin(), input.end(), b.data());
      run(k, a.q0(), a.pitch(), alpha, beta, even.for_depth(k.depth));
      run(k, b.q0(), b.pitch(), alpha, beta, odd.for_depth(k.depth));
      ASSERT_EQ(a.snapshot(), b.snapshot()) << k.name << " " << form_name(k.form);
    }
  }
}

// Each filter on a heap block that spans exactly its read footprint: p3 .. q3 (luma) or
// p1 .. q1 (chroma) of the edge's lines and nothing more, with the tc0 array of exactly
// the entries the slot documents. Results are compared with plain on the same data.
TEST(deblock_footprint, no_access_beyond_the_documented_samples) {
  rng r(kernel_seed(99));
  for (const deblock_kernel& k : deblock_slots({kernel_tier::plain, kernel_tier::mmx, kernel_tier::sse2})) {
    const deblock_edge_shape shape = deblock_shape(k.plane, k.slot);
    const deblock_edge_fn plain = deblock_set(kernel_tier::plain, k.depth, k.plane)[k.slot];
    const int bps = k.depth == 8 ? 1 : 2, max = (1 << k.depth) - 1;
    const int across = k.plane == deblock_plane::luma ? 8 : 4;  // samples read per line
    const std::ptrdiff_t pitch = shape.vertical ? across * bps : shape.lines * bps;
    const std::size_t size = shape.vertical ? static_cast<std::size_t>((shape.lines - 1) * pitch + across * bps)
                                            : static_cast<std::size_t>(across * pitch);
    const std::ptrdiff_t q0 = shape.vertical ? across / 2 * bps : across / 2 * pitch;
    const std::size_t tc0_entries = k.slot >= deblock_mixed_normal ? 8 : 16;
    for (int iter = 0; iter < 20; ++iter) {
      std::vector<std::uint8_t> data(size), reference;
      for (std::size_t i = 0; i < size; i += bps) {
        const int v = r.range(max / 2 - 8, max / 2 + 8);  // smooth, so that most lines are filtered
        std::memcpy(&data[i], &v, bps);
      }
      reference = data;
      const tc0_array t = random_tc0(r, k.depth);
      std::vector<std::uint8_t> tc0(tc0_entries * bps);
      std::memcpy(tc0.data(), t.for_depth(k.depth), tc0.size());
      const int alpha = 40 * (1 << (k.depth - 8)), beta = 12 * (1 << (k.depth - 8));
      run(k, data.data() + q0, pitch, alpha, beta, tc0.data());
      plain(reference.data() + q0, pitch, alpha, beta, tc0.data());
      ASSERT_EQ(data, reference) << k.name << " " << form_name(k.form);
    }
  }
}

// The SSE2 pairs of the 8-bit 4:2:0 chroma set filter Cb and Cr as the plain
// single-plane filter of the slot filters each: on guarded canvases with random edges,
// and on two heap blocks that span exactly each plane's read footprint.
TEST(deblock_chroma420_pair, both_planes_match_plain_per_plane) {
  const deblock_edge_fn* plain = deblock_set(kernel_tier::plain, 8, deblock_plane::chroma420);
  for (int slot = 0; slot < 4; ++slot) {
    const deblock_chroma_pair_fn pair = deblock_chroma420_pair_8bit_sse2[slot];
    const deblock_edge_shape shape = deblock_shape(deblock_plane::chroma420, slot);
    const std::uint32_t seed = kernel_seed(static_cast<std::uint32_t>(5000 + slot));
    rng r(seed);
    for (int iter = 0; iter < 2000; ++iter) {
      int alpha = r.range(0, 255), beta = r.range(0, 18);
      if (r.chance(3)) alpha = 0;
      if (r.chance(3)) beta = 0;
      const tc0_array tc0 = random_tc0(r, 8);
      const int extra_pitch = 16 * r.range(0, 2);
      edge_canvas expected[2] = {{shape, 8, extra_pitch}, {shape, 8, extra_pitch}};
      edge_canvas actual[2] = {{shape, 8, extra_pitch}, {shape, 8, extra_pitch}};
      for (int c = 0; c < 2; ++c) {
        expected[c].fill(r, std::max(alpha, 1), std::max(beta, 1));
        const std::vector<std::uint8_t> input = expected[c].snapshot();
        std::copy(input.begin(), input.end(), actual[c].data());
        plain[slot](expected[c].q0(), expected[c].pitch(), alpha, beta, tc0.for_depth(8));
      }
      pair(actual[0].q0(), actual[1].q0(), actual[0].pitch(), alpha, beta, tc0.for_depth(8));
      for (int c = 0; c < 2; ++c) {
        ASSERT_TRUE(actual[c].guards_intact()) << "seed " << seed << " iteration " << iter;
        const std::string diff = diff_blocks(expected[c].data(), actual[c].data(), expected[c].width(),
                                             expected[c].height(), expected[c].pitch(), 1);
        ASSERT_TRUE(diff.empty()) << slot_name(slot) << " plane " << c << " seed " << seed << " iteration " << iter
                                  << "\n"
                                  << diff;
      }
    }
    // Footprint: p1 .. q1 of the edge's lines in each plane, and nothing more.
    const std::ptrdiff_t pitch = shape.vertical ? 4 : shape.lines;
    const std::size_t size = shape.vertical ? static_cast<std::size_t>((shape.lines - 1) * pitch + 4)
                                            : static_cast<std::size_t>(4 * pitch);
    const std::ptrdiff_t q0 = shape.vertical ? 2 : 2 * pitch;
    for (int iter = 0; iter < 20; ++iter) {
      std::vector<std::uint8_t> planes[2], reference[2];
      for (int c = 0; c < 2; ++c) {
        planes[c].resize(size);
        for (std::uint8_t& v : planes[c]) v = static_cast<std::uint8_t>(r.range(120, 136));
        reference[c] = planes[c];
      }
      const tc0_array t = random_tc0(r, 8);
      std::vector<std::uint8_t> tc0(16);
      std::memcpy(tc0.data(), t.for_depth(8), tc0.size());
      pair(planes[0].data() + q0, planes[1].data() + q0, pitch, 40, 12, tc0.data());
      for (int c = 0; c < 2; ++c) {
        plain[slot](reference[c].data() + q0, pitch, 40, 12, tc0.data());
        ASSERT_EQ(planes[c], reference[c]) << slot_name(slot) << " plane " << c;
      }
    }
  }
}

}  // namespace
}  // namespace vl::test
