// The deferred deblocking pass filters each slice of a picture with its own
// header, through the slice harness: a picture of two slices, the first with
// the loop filter on and the second with it off, gives the same samples in the
// macroblock loop and in the pass over the finished picture.
#include <gtest/gtest.h>

#include <vector>

#include "macroblock/entropy/cavlc_lookup.h"
#include "support/cavlc_writer.h"
#include "support/header_writer.h"
#include "support/slice_harness.h"

namespace vl::test {
namespace {

// 4 x 1 macroblocks at QP 36: slice 0 holds macroblocks 0 and 1 (filtered),
// slice 1 macroblocks 2 and 3 (disable_deblocking_filter_idc 1). Each
// macroblock is Intra_16x16 DC prediction with one DC level, alternately 3 and
// -3 (8 and -7 samples at this QP), so that every macroblock edge steps.
harness_picture two_slices(bool deferred) {
  sps_fields sps;
  sps.width_mbs_minus1 = 3;
  sps.height_map_units_minus1 = 0;
  sps.max_num_ref_frames = 1;
  pps_fields pps;
  slice_fields filtered = slice_fields_for(sps, pps);
  filtered.idr = true;
  filtered.slice_type = 7;
  filtered.qp_delta = 10;
  slice_harness h;
  h.deferred_deblocking = deferred;
  harness_picture out;
  h.on_picture = [&](const harness_picture& p) { out = p; };
  h.push_sets(sps, pps);
  for (int s = 0; s < 2; ++s) {
    rbsp_writer w = s == 0 ? slice_header_bits(filtered) : idr_slice_header(sps, pps, 2, 10);
    for (int mb = 0; mb < 2; ++mb) {
      const int dc[16] = {mb == 0 ? 3 : -3};
      w.ue(3).ue(0).se(0);  // I_16x16_2_0_0, chroma DC prediction, no QP change
      write_cavlc_block(w, coeff_token_table(0), dc, 16, false);
    }
    h.push_slice(w.trailing().data());
  }
  h.finish();
  return out;
}

TEST(deferred_slices, each_slice_keeps_its_own_filter_setting) {
  const harness_picture loop = two_slices(false);
  const harness_picture pass = two_slices(true);
  ASSERT_EQ(loop.decoded_mbs(), 4);
  ASSERT_EQ(pass.decoded_mbs(), 4);
  const std::uint8_t* y = loop.plane_origin(0);
  // Slice 0 filtered the edge between its macroblocks; slice 1 left its
  // samples as predicted (136 from 128 with no left neighbour in the slice,
  // then 129).
  EXPECT_NE(y[15], 136);
  EXPECT_NE(y[16], 129);
  for (int x = 32; x < 64; ++x) ASSERT_EQ(y[x], x < 48 ? 136 : 129) << x;
  const std::vector<std::uint8_t> in_loop = loop.cropped(), deferred = pass.cropped();
  ASSERT_EQ(deferred.size(), in_loop.size());
  int differing = 0;
  for (std::size_t i = 0; i < in_loop.size(); ++i) differing += deferred[i] != in_loop[i];
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace vl::test
