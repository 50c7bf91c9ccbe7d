// Boundary strengths and edge thresholds of every macroblock of random frame,
// field and MBAFF pictures against the sample-by-sample evaluation of
// clauses 8.7.2.1 and 8.7.2.2 (support/deblock_reference.h), line by line;
// and the driver's filtering of whole pictures against the reference filter,
// for every chroma format, bit depth and tier.
#include <gtest/gtest.h>

#include <string>

#include "kernels/dsp_function_table.h"
#include "macroblock/deblock/deblock_macroblock.h"
#include "slice/deblock_pass.h"
#include "support/deblock_reference.h"

namespace vl::test {
namespace {

// Depth 8 has its own slot table per tier, while deeper samples go through dsp_by_depth. The
// deeper sets are picked as SSE2 or plain, so mmx with depth 10 would get the plain set; cases()
// pairs mmx with depth 8 only.
const deblock_edge_fn* luma_set(kernel_tier tier, int depth) {
  const dsp_function_table& t = dsp_functions;
  if (depth == 8) {
    if (tier == kernel_tier::mmx) return t.deblock_table_mmx.luma_8bit.data();
    return (tier == kernel_tier::sse2 ? t.deblock_table_sse2 : t.deblock_table_plain).luma_8bit.data();
  }
  return dsp_by_depth(tier == kernel_tier::sse2 ? t.deblock_luma_set_by_depth_sse2 : t.deblock_luma_set_by_depth_plain,
                      depth);
}

// 4:4:4 chroma is filtered with the luma functions, chosen by the chroma depth that set_up passes.
// Otherwise cf 2 takes the 4:2:2 set and the rest, monochrome included, the 4:2:0 set, so a set is
// returned even without chroma planes.
const deblock_edge_fn* chroma_set(kernel_tier tier, int depth, int cf) {
  const dsp_function_table& t = dsp_functions;
  if (cf == 3) return luma_set(tier, depth);
  if (depth == 8) {
    if (tier == kernel_tier::mmx)
      return (cf == 2 ? t.deblock_table_mmx.chroma422_8bit : t.deblock_table_mmx.chroma420_8bit).data();
    const deblock_slots& s = tier == kernel_tier::sse2 ? t.deblock_table_sse2 : t.deblock_table_plain;
    return (cf == 2 ? s.chroma422_8bit : s.chroma420_8bit).data();
  }
  const deblock_chroma_set_by_depth& c =
      tier == kernel_tier::sse2 ? t.deblock_chroma_set_by_depth_sse2 : t.deblock_chroma_set_by_depth_plain;
  return dsp_by_depth(cf == 2 ? c.chroma422 : c.chroma420, depth);
}

// The model with its planes in the decoder's layout, and the slice set-up of
// its slices.
struct model_picture {
  // Held by reference, and set_up hands out pointers into its records and motion, so the model
  // must outlive this object and keep those vectors in place.
  deblock_model& m;
  kernel_tier tier;
  seq_parameter_set sps{};
  pic_parameter_set pps{};
  std::vector<slice_header> headers;
  std::vector<std::uint8_t> plane[3];
  std::int32_t pitch[3] = {};

  model_picture(deblock_model& model, kernel_tier t) : m(model), tier(t) {
    sps.chroma_format_idc = m.chroma_format;
    sps.bit_depth_luma_minus8 = m.luma_depth - 8;
    sps.bit_depth_chroma_minus8 = m.chroma_depth - 8;
    sps.qpprime_y_zero_transform_bypass_flag = m.qpprime;
    pps.chroma_qp_index_offset = m.cb_offset;
    pps.second_chroma_qp_index_offset = m.cr_offset;
    // One header per model slice, in order, so that a slice number indexes this vector. Later
    // changes to m.slices are not seen here.
    for (const model_slice& s : m.slices) {
      slice_header h{};
      h.disable_deblocking_filter_idc = s.mode == DEBLOCK_MODE_ALL_EDGES ? 0 : 2;
      // The header carries half the offset: 6 in the model becomes 3. Only even offsets survive
      // the round trip.
      h.slice_alpha_c0_offset_div2 = s.offset_a / 2;
      h.slice_beta_offset_div2 = s.offset_b / 2;
      headers.push_back(h);
    }
  }

  int bytes(int p) const { return m.depth(p) > 8 ? 2 : 1; }

  void store() {
    for (int p = 0; p < (m.chroma_format ? 3 : 1); ++p) {
      // A field's rows lie on every second row of a frame buffer, so its pitch is doubled: 80
      // samples of 2 bytes give 160 bytes for a frame and 320 for a field.
      pitch[p] = m.plane_width[p] * bytes(p) * (m.field_picture ? 2 : 1);
      plane[p].assign(static_cast<std::size_t>(pitch[p] * m.plane_height[p]) + 64, 0);
      for (int y = 0; y < m.plane_height[p]; ++y)
        for (int x = 0; x < m.plane_width[p]; ++x) {
          std::uint8_t* s = plane[p].data() + y * pitch[p] + x * bytes(p);
          const int v = m.at(p, x, y);
          if (bytes(p) == 1) {
            *s = static_cast<std::uint8_t>(v);
          } else {
            // Samples deeper than 8 bits are stored as 16-bit words in native byte order; memcpy
            // avoids an aliased access through the byte buffer.
            const std::uint16_t w = static_cast<std::uint16_t>(v);
            std::memcpy(s, &w, 2);
          }
        }
    }
  }

  int sample(int p, int x, int y) const {
    const std::uint8_t* s = plane[p].data() + y * pitch[p] + x * bytes(p);
    if (bytes(p) == 1) return *s;
    std::uint16_t w;
    std::memcpy(&w, s, 2);
    return w;
  }

  // Fills the slice input from the model and these planes and sets up st; returns false when the
  // slice is not to be filtered. The plane pointers are taken here, so store() has to run first if
  // samples are to be filtered.
  bool set_up(deblock_slice_state& st, int slice) {
    deblock_slice_input in{};
    in.sps = &sps;
    in.pps = &pps;
    in.header = &headers[static_cast<std::size_t>(slice)];
    in.slice_number = slice;
    in.deblock = 1;
    in.luma_set = luma_set(tier, m.luma_depth);
    in.chroma_set = chroma_set(tier, m.chroma_depth, m.chroma_format);
    // There are two choices here, so the mmx tier runs with the plain strength function.
    in.inter_strengths = tier == kernel_tier::sse2 ? deblock_inter_strengths_sse2 : deblock_inter_strengths_plain;
    deblock_picture_view& v = in.picture;
    for (int p = 0; p < 3; ++p) {
      // The strengths test never calls store(), so its planes are empty and go in as null with
      // pitch 0.
      v.plane[p] = plane[p].empty() ? nullptr : plane[p].data();
      v.pitch[p] = pitch[p];
    }
    v.records = m.records.data();
    for (int l = 0; l < 2; ++l) v.motion[l] = m.motion[l].data();
    v.width_mbs = m.width;
    v.height_mbs = m.height;
    v.size_mbs = m.count();
    v.mbaff_frame = m.mbaff;
    v.field_picture = m.field_picture;
    return deblock_setup_slice(st, in) != DEBLOCK_MODE_OFF;
  }
};

struct picture_case {
  int kind;  // 0 frame, 1 field, 2 MBAFF frame
  int cf, luma_depth, chroma_depth;
  bool bypass;
  kernel_tier tier;
};

// Builds names such as frame_420_9_8_bypass_plain or mbaff_444_8_8_sse2. The tier is cast to an
// index, so the tiers array must follow the order of the kernel_tier values; names must also stay
// unique within a suite.
std::string case_name(const ::testing::TestParamInfo<picture_case>& info) {
  const picture_case& c = info.param;
  static const char* const kinds[] = {"frame", "field", "mbaff"};
  static const char* const formats[] = {"400", "420", "422", "444"};
  static const char* const tiers[] = {"plain", "mmx", "sse2"};
  return std::string(kinds[c.kind]) + "_" + formats[c.cf] + "_" + std::to_string(c.luma_depth) + "_" +
         std::to_string(c.chroma_depth) + (c.bypass ? "_bypass_" : "_") + tiers[static_cast<int>(c.tier)];
}

// The generator is seeded here, so a case and a seed always rebuild the same picture and a
// reported seed can be rerun.
deblock_model random_model(const picture_case& c, unsigned seed) {
  std::mt19937 rng(seed);
  deblock_model m;
  m.build(rng, 5, c.kind == 2 ? 6 : 4, c.kind, c.cf, c.luma_depth, c.chroma_depth, c.bypass);
  return m;
}

class boundary_strengths : public ::testing::TestWithParam<picture_case> {};

// Compares one macroblock's strengths and edge records with the reference.
void check_macroblock(deblock_model& m, const deblock_slice_state& st, int a) {
  const deblock_model::origin o = m.origin_of(0, a);
  const vl::deblock_strengths& s = st.strengths;
  // Indexed like the strengths: direction (0 vertical edges, 1 horizontal), edge entry, and
  // segment of four. Entry 4 is the second set of a macroblock edge, used by a mixed left edge or
  // a doubled top edge.
  bool touched[2][5][4] = {};
  const auto expect_edge = [&](int dir, int entry, int segment, int index, int px, int py, int qx, int qy,
                               const char* what, int line) {
    const int want = m.bs(px, py, qx, qy, dir == 0);
    touched[dir][entry][segment] = true;
    EXPECT_EQ(s.bs[dir][entry][segment], want) << what << " line " << line;
    // Entries 0 and 4 lie on the macroblock boundary, where thresholds depend on both sides.
    // Internal edges use the macroblock's own parameters, checked once at the end.
    if (entry == 0 || entry == 4) {
      // Looked up per sample, because along one MBAFF edge the neighbour can change from line to
      // line.
      const int p = m.locate(0, px, py).address;
      const deblock_params* const* e = st.edge_params.p[index];
      // The mean of both QPs, rounded up: 27 and 30 give (27 + 30 + 1) >> 1 = 29. Slot 0 of the
      // edge is luma, slots 1 and 2 the chroma planes.
      EXPECT_EQ(e[0]->qp, (m.qp_luma(p) + m.qp_luma(a) + 1) >> 1) << what << " luma QP, line " << line;
      for (int c = 0; c < 2; ++c)
        EXPECT_EQ(e[1 + c]->qp, (m.qp_chroma(p, c) + m.qp_chroma(a, c) + 1) >> 1) << what << " chroma QP " << c;
      EXPECT_EQ(st.edge_lossless[index], m.lossless(p)) << what << " line " << line;
    }
  };

  // Left edge.
  bool mixed = false;
  if (o.x > 0) {
    // In MBAFF the low address bit is cleared to reach the top macroblock of the left pair (7
    // becomes 6); otherwise the mask changes nothing.
    const int left_top = m.locate(0, o.x - 1, o.y).address & ~(m.mbaff ? 1 : 0);
    mixed = m.mbaff && m.field(left_top) != m.field(a) && m.available(a, left_top);
    for (int k = 0; k < 16; ++k) {
      const int y = o.y + o.dy * k;
      // A skipped line leaves its entry untouched, so the final loop expects strength 0 there.
      if (!m.available(a, m.locate(0, o.x - 1, y).address)) continue;
      if (mixed) {
        const int half = m.field(a) ? k / 8 : k % 2, in_half = m.field(a) ? k % 8 : k / 2;
        expect_edge(0, half ? 4 : 0, in_half / 2, half ? deblock_edge_left_lower : deblock_edge_left, o.x - 1, y, o.x,
                    y, "mixed left", k);
      } else {
        expect_edge(0, 0, k / 4, deblock_edge_left, o.x - 1, y, o.x, y, "left", k);
      }
    }
  }
  EXPECT_EQ(st.mixed_left, mixed);

  // Top edge.
  const bool double_top = m.mbaff && !m.field(a) && !(a & 1) && o.y > 0 && m.field(m.locate(0, o.x, o.y - 1).address) &&
                          m.available(a, m.locate(0, o.x, o.y - 1).address);
  // The top frame macroblock of a pair below a field pair has its top edge filtered twice, once
  // against each field of the pair above.
  EXPECT_EQ(st.double_top, double_top);
  for (int k = 0; k < 16; ++k) {
    const int x = o.x + k;
    if (double_top) {
      if (m.available(a, m.locate(0, x, o.y - 2).address))
        expect_edge(1, 4, k / 4, deblock_edge_top_extra, x, o.y - 2, x, o.y, "top (top field)", k);
      // The bottom field's last row is o.y - 1 and meets row o.y + 1, the current macroblock's
      // first row of that parity. Availability was already part of double_top.
      expect_edge(1, 0, k / 4, deblock_edge_top, x, o.y - 1, x, o.y + 1, "top (bottom field)", k);
    } else if (o.y - o.dy >= 0 && m.available(a, m.locate(0, x, o.y - o.dy).address)) {
      // Stepping by dy stays within the same field for a field macroblock. In the first pair row
      // the bottom field macroblock starts at row 1, and 1 - 2 is negative, so it has no top edge.
      expect_edge(1, 0, k / 4, deblock_edge_top, x, o.y - o.dy, x, o.y, "top", k);
    }
  }

  // Internal edges.
  for (int e = 1; e < 4; ++e)
    for (int k = 0; k < 16; ++k) {
      const int y = o.y + o.dy * k;
      // The index 0 passed here is not read, since entries 1 to 3 skip the parameter checks.
      expect_edge(0, e, k / 4, 0, o.x + 4 * e - 1, y, o.x + 4 * e, y, "vertical internal", k);
      expect_edge(1, e, k / 4, 0, o.x + k, o.y + o.dy * (4 * e - 1), o.x + k, o.y + o.dy * 4 * e, "horizontal internal",
                  k);
    }
  for (int d = 0; d < 2; ++d)
    for (int e = 0; e < 5; ++e)
      for (int k = 0; k < 4; ++k)
        if (!touched[d][e][k]) {
          // Catches strengths left at picture borders, at unavailable neighbours, or in entry 4
          // when the edge is neither mixed nor doubled.
          EXPECT_EQ(s.bs[d][e][k], 0) << "unused entry " << d << "," << e << "," << k;
        }
  EXPECT_EQ(st.edge_params.p[0][0]->qp, m.qp_luma(a));
  EXPECT_EQ(st.edge_lossless[0], m.lossless(a));
}

TEST_P(boundary_strengths, match_the_standard_line_by_line) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    deblock_model m = random_model(GetParam(), seed);
    model_picture pic(m, GetParam().tier);
    for (int a = 0; a < m.count(); ++a) {
      if (m.records[a].slice_number < 0) continue;
      SCOPED_TRACE("seed " + std::to_string(seed) + " macroblock " + std::to_string(a));
      // A fresh state per macroblock, so nothing left by the previous one can hide a missing
      // write.
      deblock_slice_state st{};
      ASSERT_TRUE(pic.set_up(st, m.records[a].slice_number));
      // The call gets a copy, so what it writes to the record cannot reach the model that the
      // reference reads.
      macroblock_record r = m.records[a];
      deblock_macroblock_strengths(st, a, r);
      check_macroblock(m, st, a);
      if (m.pcm(a)) {
        EXPECT_EQ(r.qp_y, 0);
      }
      // Stops at the first failing macroblock, as one error could otherwise repeat over the whole
      // run.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

class deblock_pictures : public ::testing::TestWithParam<picture_case> {};

TEST_P(deblock_pictures, match_the_reference_filter) {
  std::size_t changed = 0, total = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    deblock_model m = random_model(GetParam(), 100 + seed);
    model_picture pic(m, GetParam().tier);
    pic.store();
    // Address order matters: each macroblock's edges work on samples that earlier macroblocks have
    // already changed.
    for (int a = 0; a < m.count(); ++a) {
      if (m.records[a].slice_number < 0) continue;
      deblock_slice_state st{};
      ASSERT_TRUE(pic.set_up(st, m.records[a].slice_number));
      macroblock_record r = m.records[a];
      deblock_filter_macroblock(st, a, r);
    }
    // Kept before the reference filters the model in place. The decoder side worked on the bytes
    // that store() had copied.
    const std::vector<int> before = m.samples[0];
    m.filter_picture();
    for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != m.samples[0][i];
    total += before.size();
    for (int p = 0; p < (m.chroma_format ? 3 : 1); ++p) {
      int wrong = 0;
      for (int y = 0; y < m.plane_height[p]; ++y)
        for (int x = 0; x < m.plane_width[p]; ++x) {
          if (pic.sample(p, x, y) == m.at(p, x, y)) continue;
          // Reports up to five samples of a plane, then gives up on the test after that plane.
          if (++wrong <= 5) {
            const deblock_model::place at = m.locate(p, x, y);
            ADD_FAILURE() << "seed " << seed << " plane " << p << " (" << x << ", " << y << ") macroblock "
                          << at.address << " (" << at.x << ", " << at.y << "): " << pic.sample(p, x, y)
                          << " != " << m.at(p, x, y);
          }
        }
      if (wrong) return;
    }
  }
  // Guards against an empty comparison: more than 5% of the luma samples must have been changed.
  EXPECT_GT(changed, total / 20) << "the reference filtered few luma samples";
}

// Without every_tier this gives 24 plain cases plus 9 bypass cases; with it, 12 mmx and 24 SSE2
// cases come on top, 69 in all.
std::vector<picture_case> cases(bool every_tier) {
  std::vector<picture_case> out;
  for (int kind = 0; kind < 3; ++kind)
    for (int cf = 0; cf < 4; ++cf)
      for (const int depth : {8, 10}) {
        out.push_back({kind, cf, depth, depth, false, kernel_tier::plain});
        if (every_tier) {
          if (depth == 8) out.push_back({kind, cf, 8, 8, false, kernel_tier::mmx});
          out.push_back({kind, cf, depth, depth, false, kernel_tier::sse2});
        }
      }
  for (int kind = 0; kind < 3; ++kind) {
    // Unequal depths check that luma and chroma choose separately: here luma takes 2 bytes per
    // sample and chroma 1.
    out.push_back({kind, 1, 9, 8, true, kernel_tier::plain});
    out.push_back({kind, 3, 8, 8, true, kernel_tier::sse2});
    out.push_back({kind, 2, 10, 9, true, kernel_tier::plain});
  }
  return out;
}

// Even with false, the strengths run meets the SSE2 strength function through the 4:4:4 bypass
// cases.
INSTANTIATE_TEST_SUITE_P(random, boundary_strengths, ::testing::ValuesIn(cases(false)), case_name);
INSTANTIATE_TEST_SUITE_P(random, deblock_pictures, ::testing::ValuesIn(cases(true)), case_name);

}  // namespace
}  // namespace vl::test

namespace vl::test {
namespace {

// Slice groups that interleave a slice with idc 2 (even columns) and one with
// idc 0 (odd columns): the corner samples where an idc 0 left edge and an
// idc 2 top edge meet come out right only when every macroblock is filtered
// in address order (which is why such pictures defer every slice), not when
// the idc 2 slice is filtered in the loop before the deferred idc 0 slice.
TEST(deblock_order, interleaved_idc_0_and_2_slices_need_address_order) {
  int out_of_order_differs = 0;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    deblock_model m = random_model({0, 1, 8, 8, false, kernel_tier::plain}, 300 + seed);
    // Must precede the model_picture constructions below, which copy the slice modes into their
    // headers.
    m.slices = {{DEBLOCK_MODE_SLICE_EDGES_OFF, 0, 0}, {DEBLOCK_MODE_ALL_EDGES, 0, 0}};
    for (int a = 0; a < m.count(); ++a) m.records[a].slice_number = static_cast<std::int16_t>((a % m.width) & 1);
    const auto filter = [&](bool slice_zero_first) {
      model_picture pic(m, kernel_tier::plain);
      pic.store();
      for (int pass = 0; pass < 2; ++pass)
        for (int a = 0; a < m.count(); ++a) {
          const int s = m.records[a].slice_number;
          // With slice_zero_first, pass 0 filters slice 0 and pass 1 slice 1. Otherwise pass 0
          // takes every macroblock in address order and pass 1 does nothing.
          if (slice_zero_first ? s != pass : pass == 1) continue;
          deblock_slice_state st{};
          if (!pic.set_up(st, s)) continue;
          macroblock_record r = m.records[a];
          deblock_filter_macroblock(st, a, r);
        }
      return pic.plane[0];
    };
    // Both runs have to finish before filter_picture(), since each one stores the model's
    // unfiltered samples anew.
    const std::vector<std::uint8_t> in_order = filter(false), split = filter(true);
    model_picture ref(m, kernel_tier::plain);
    m.filter_picture();
    ref.store();
    EXPECT_EQ(in_order, ref.plane[0]) << "seed " << seed;
    // Not every random picture has to expose the order, so the test only asks for one that does.
    out_of_order_differs += split != in_order;
  }
  EXPECT_GT(out_of_order_differs, 0);
}

}  // namespace
}  // namespace vl::test
