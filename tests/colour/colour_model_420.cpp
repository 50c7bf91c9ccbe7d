// The 4:2:0 reference model: row recipes from the closed forms of each mode's
// schedule, then every destination byte from the sample rules.
#include "colour_model_420.h"

#include <algorithm>

namespace vl::test::colour {

namespace {

using detail::make_fourcc;

// The interlaced chroma row of luma row n: each field uses its own rows.
int field_chroma(int n) { return 2 * (n / 4) + n % 2; }

// Gathers the recipes of one picture. A row at or below the picture's end is dropped and every
// source index is limited, so the schedules may run in whole groups of rows and name rows outside
// the planes.
struct recipe_builder {
  int height, luma_rows, chroma_rows;
  std::vector<row_recipe_420> out;

  // In a plane of 10 rows, row 10 becomes 8 and row 11 becomes 9, so a window never takes in the
  // other field.
  int L(int r) const { return field_clamp(r, luma_rows); }
  int C(int c) const { return field_clamp(c, chroma_rows); }
  void copy(int dst, int luma, int chroma) {
    if (dst < height) out.push_back({row_recipe_420::copy, dst, {L(luma)}, {C(chroma)}});
  }
  void blend(int dst, int l0, int l1, int c0, int c1) {
    if (dst < height) out.push_back({row_recipe_420::blend, dst, {L(l0), L(l1)}, {C(c0), C(c1)}});
  }
  void interp(int dst, const int (&l)[4], const int (&c)[4]) {
    if (dst < height)
      out.push_back({row_recipe_420::interp, dst, {L(l[0]), L(l[1]), L(l[2]), L(l[3])}, {C(c[0]), C(c[1]), C(c[2]), C(c[3])}});
  }
  void filter(int dst, int luma, const int (&c)[6]) {
    if (dst < height)
      out.push_back({row_recipe_420::filter, dst, {L(luma)}, {C(c[0]), C(c[1]), C(c[2]), C(c[3]), C(c[4]), C(c[5])}});
  }
};

// Mode 2: one field kept, the other rebuilt; windows limited at the bottom to
// the limits of the kept field's schedule.
void field_interp(recipe_builder& b, std::uint32_t field_select) {
  const int h = b.height;
  if (field_select == 0) {
    // The schedule is a first group of four rows plus n more. Height 18 gives n = 3 and 16 rows,
    // so rows 16 and 17 get no recipe.
    const int n = std::max(0, (h - 4) >> 2), lmax = std::max(4 * n + 2, 8), mmax = std::max(2 * n, 6);
    const int rows = 4 + 4 * n;
    for (int r = 0; r < rows; ++r) {
      const int g = r / 4;
      if (r % 2 == 0) {
        b.copy(r, r, 2 * g);
      } else if (r == 1) {
        // With its taps doubled, interp4 is the rounded mean of the two rows: 10 and 13 give (4 *
        // 23 + 4) >> 3 = 12.
        b.interp(r, {0, 0, 2, 2}, {0, 0, 2, 2});
      } else if (r == 3) {
        // Kept apart because the general chroma window would end on row 4 here, not on row 2.
        b.interp(r, {0, 2, 4, 6}, {0, 0, 2, 2});
      } else {
        // At height 16 (lmax 14, mmax 6), row 13 takes luma 10, 12, 14, 14 and chroma 4, 6, 6, 6.
        // In small pictures the floors 8 and 6 can lie outside the planes, and the builder's limit
        // then decides.
        auto l = [&](int k) { return std::min(r - 3 + 2 * k, lmax); };
        auto c = [&](int k) { return std::min(2 * g - 2 + 2 * k, mmax); };
        b.interp(r, {l(0), l(1), l(2), l(3)}, {c(0), c(1), c(2), c(3)});
      }
    }
    return;
  }
  // At height 24, n = 4 and lmax = 21, so luma row 23 is copied but is no tap: row 22 takes 19,
  // 21, 21, 21.
  const int n = std::max(0, (h - 8) >> 2), lmax = std::max(4 * n + 5, 11), mmax = std::max(2 * n + 1, 7);
  const int rows = 8 + 4 * n;
  for (int r = 0; r < rows; ++r) {
    const int g = r / 4;
    if (r == 0) {
      // Row 0 belongs to the other field but has no kept row above it, so it is copied rather than
      // rebuilt.
      b.copy(0, 0, 0);
    } else if (r % 2 == 1) {
      b.copy(r, r, 2 * g + 1);
    } else if (r == 2) {
      // Four equal chroma taps return the sample unchanged, since (8v + 4) >> 3 = v. Luma is the
      // mean of rows 1 and 3.
      b.interp(r, {1, 1, 3, 3}, {1, 1, 1, 1});
    } else if (r == 4) {
      b.interp(r, {1, 3, 5, 7}, {1, 1, 3, 3});
    } else if (r == 6) {
      // Same chroma window as row 4. The general rule would end it on chroma row 5.
      b.interp(r, {3, 5, 7, 9}, {1, 1, 3, 3});
    } else {
      auto l = [&](int k) { return std::min(r - 3 + 2 * k, lmax); };
      auto c = [&](int k) { return std::min(2 * g - 3 + 2 * k, mmax); };
      b.interp(r, {l(0), l(1), l(2), l(3)}, {c(0), c(1), c(2), c(3)});
    }
  }
}

}  // namespace

std::vector<row_recipe_420> single_plane_recipes_420(int mode, int height, std::uint32_t field_select) {
  recipe_builder b{height, height, height >> 1, {}};
  // field_clamp needs a plane of at least one row, and below height 2 there is no chroma row.
  if (height < 2) return {};
  const int h = height;
  switch (mode) {
    case detail::CC_MODE_PROGRESSIVE:
      // The last row of an odd height has no chroma row of its own and gets no recipe.
      for (int r = 0; r < (h & ~1); ++r) b.copy(r, r, r / 2);
      break;
    case detail::CC_MODE_INTERLACED:
    case detail::CC_MODE_FIELD_SWAP: {
      // Mode 6 writes source row s into output row s ^ 1 (and the tail row of
      // an odd height in place).
      const bool swap = mode == detail::CC_MODE_FIELD_SWAP;
      const int n = h >> 2;
      // Within a group of four, rows 4 to 7 take chroma 2, 3, 2, 3.
      for (int s = 0; s < 4 * n; ++s) b.copy(swap ? s ^ 1 : s, s, field_chroma(s));
      // Two rows left over share the last chroma row. At height 6 both rows 4 and 5 use chroma row
      // 2, where field_chroma(5) would name row 3, outside the plane.
      if ((h & 3) == 2) {
        b.copy(swap ? 4 * n + 1 : 4 * n, 4 * n, 2 * n);
        b.copy(swap ? 4 * n : 4 * n + 1, 4 * n + 1, 2 * n);
      } else if (h & 1) {
        // At height 7, row 4 is written with chroma row 1, and rows 5 and 6 stay absent.
        b.copy(4 * n, 4 * n, 2 * n - 1);
      }
      break;
    }
    case detail::CC_MODE_BLEND: {
      const int rows = h < 4 ? h : 4 * (h / 4);
      b.copy(0, 0, 0);
      // Each row is averaged with the source row above it, which belongs to the other field. Row 4
      // mixes luma 3 and 4 with chroma 1 and 2. From height 4 up, rows after the last whole group
      // are absent.
      for (int r = 1; r < rows; ++r) b.blend(r, r - 1, r, field_chroma(r - 1), field_chroma(r));
      break;
    }
    case detail::CC_MODE_FIELD_INTERP:
      field_interp(b, field_select);
      break;
    case detail::CC_MODE_CHROMA_FILTER: {
      const int k_rows = h >> 1;
      // Limits to the nearest row before the builder does: its field rule would turn row -1 into
      // row 1 instead of 0.
      auto c = [&](int k) { return std::clamp(k, 0, k_rows - 1); };
      for (int k = 0; k < k_rows; ++k) {
        // The tap order carries the weights: index 3 (227/256) is the pair's own chroma row k and
        // index 2 (67/256) the row above. The odd row mirrors the window, so there the 67 falls on
        // the row below.
        b.filter(2 * k, 2 * k, {c(k - 3), c(k - 2), c(k - 1), k, c(k + 1), c(k + 2)});
        b.filter(2 * k + 1, 2 * k + 1, {c(k + 3), c(k + 2), c(k + 1), k, c(k - 1), c(k - 2)});
      }
      break;
    }
    case detail::CC_MODE_CHROMA_FILTER_INTERLACED: {
      const int f = h >> 2;
      // j counts chroma rows within one field, so limiting j before doubling keeps each window in
      // its field. With f = 0 the loop does not run, and clamp never sees an upper bound below its
      // lower one.
      auto top = [&](int j) { return 2 * std::clamp(j, 0, f - 1); };
      auto bottom = [&](int j) { return 2 * std::clamp(j, 0, f - 1) + 1; };
      for (int g = 0; g < f; ++g) {
        const int r = 4 * g;
        b.filter(r, r, {top(g - 3), top(g - 2), top(g - 1), top(g), top(g + 1), top(g + 2)});
        b.filter(r + 1, r + 1, {bottom(g + 2), bottom(g + 1), bottom(g), bottom(g - 1), bottom(g - 2), bottom(g - 3)});
        b.filter(r + 2, r + 2, {top(g - 2), top(g - 1), top(g), top(g + 1), top(g + 2), top(g + 3)});
        b.filter(r + 3, r + 3, {bottom(g + 3), bottom(g + 2), bottom(g + 1), bottom(g), bottom(g - 1), bottom(g - 2)});
      }
      break;
    }
    default:
      break;
  }
  return b.out;
}

std::vector<plane_row_recipe> planar_field_interp_recipes(int rows, std::uint32_t field_select) {
  std::vector<plane_row_recipe> out;
  if (rows < 1) return out;
  // Runs on one plane's own row numbers, so chroma planes pass their own row count.
  auto T = [&](int r) { return field_clamp(r, rows); };
  auto copy = [&](int r) {
    if (r < rows) out.push_back({r, true, {r, r, r, r}});
  };
  auto rebuild = [&](int r, int a, int b, int c, int d) {
    if (r < rows) out.push_back({r, false, {T(a), T(b), T(c), T(d)}});
  };
  if (field_select == 0) {
    // For 10 rows n = 4 and lim = 8, so row 9 takes 6, 8, 8, 8. For 9 rows the walk ends at row 7
    // and row 8 is absent.
    const int n = std::max(0, (rows - 2) >> 1), lim = std::max(6, 2 * n);
    copy(0);
    rebuild(1, 0, 0, 2, 2);
    for (int i = 0; i < n; ++i) {
      const int r = 3 + 2 * i;
      copy(r - 1);
      rebuild(r, std::min(r - 3, lim), std::min(r - 1, lim), std::min(r + 1, lim), std::min(r + 3, lim));
    }
    return out;
  }
  const int n = std::max(0, (rows - 4) >> 1), lim = std::max(7, 2 * n + 3);
  copy(0);
  copy(1);
  // In a plane of 3 rows, row 3 is limited to row 1, so row 2 becomes a copy of row 1.
  rebuild(2, 1, 1, 3, 3);
  copy(3);
  for (int i = 0; i < n; ++i) {
    const int r = 4 + 2 * i;
    copy(r + 1);
    rebuild(r, std::min(r - 3, lim), std::min(r - 1, lim), std::min(r + 1, lim), std::min(r + 3, lim));
  }
  return out;
}

namespace {

// 8-bit samples of the source (reduced when deeper).
struct reduced_source {
  // Samples are reduced before any filter, so means and taps round in 8 bits.
  const source_picture& s;
  int Y(int r, int x) const { return to8(s.Y(r, x), s.depth); }
  int U(int r, int x) const { return to8(s.U(r, x), s.depth); }
  int V(int r, int x) const { return to8(s.V(r, x), s.depth); }
};

model_row8 make_row(const reduced_source& src, const row_recipe_420& rc, int width) {
  model_row8 row;
  const int cw = width / 2;
  row.y.resize(static_cast<std::size_t>(width));
  row.u.resize(static_cast<std::size_t>(cw));
  row.v.resize(static_cast<std::size_t>(cw));
  for (int x = 0; x < width; ++x) {
    const int* l = rc.luma;
    switch (rc.op) {
      case row_recipe_420::blend: row.y[x] = mean2(src.Y(l[0], x), src.Y(l[1], x)); break;
      case row_recipe_420::interp:
        row.y[x] = interp4(src.Y(l[0], x), src.Y(l[1], x), src.Y(l[2], x), src.Y(l[3], x));
        break;
      // The filter recipe lands here too: it changes chroma and leaves luma a plain copy.
      default: row.y[x] = src.Y(l[0], x); break;
    }
  }
  for (int x = 0; x < cw; ++x) {
    for (int plane = 0; plane < 2; ++plane) {
      auto at = [&](int r) { return plane == 0 ? src.U(r, x) : src.V(r, x); };
      const int* c = rc.chroma;
      int value;
      switch (rc.op) {
        case row_recipe_420::blend: value = mean2(at(c[0]), at(c[1])); break;
        case row_recipe_420::interp: value = interp4(at(c[0]), at(c[1]), at(c[2]), at(c[3])); break;
        case row_recipe_420::filter: {
          const int r[6] = {at(c[0]), at(c[1]), at(c[2]), at(c[3]), at(c[4]), at(c[5])};
          value = six_tap(r);
          break;
        }
        default: value = at(c[0]); break;
      }
      (plane == 0 ? row.u : row.v)[x] = value;
    }
  }
  return row;
}

// Planar 4:2:0 destinations: plane k of the destination from the source plane
// the FOURCC puts there.
void model_planar_420(const source_picture& s, const model_target& t, dest_picture& want) {
  const reduced_source src{s};
  const bool yv12 = t.dst == make_fourcc("YV12");
  for (int k = 0; k < 3; ++k) {
    const int rows = k ? s.height / 2 : s.height, count = k ? s.width / 2 : s.width;
    // Plane 1 holds V for "YV12" and U otherwise; plane 2 holds the other one.
    const bool use_u = (k == 1) != yv12;
    auto at = [&](int r, int x) { return k == 0 ? src.Y(r, x) : (use_u ? src.U(r, x) : src.V(r, x)); };
    // Values come from the source, never from rows already written in `want`, so the order of the
    // rows does not matter.
    auto put = [&](int r, auto value) {
      std::uint8_t* out = want.planes[k].row(r);
      for (int x = 0; x < count; ++x) out[x] = static_cast<std::uint8_t>(value(x));
    };
    switch (t.mode) {
      case detail::CC_MODE_FIELD_INTERP:
        for (const plane_row_recipe& p : planar_field_interp_recipes(rows, t.field_select))
          put(p.dst, [&](int x) {
            return p.copy ? at(p.taps[0], x) : interp4(at(p.taps[0], x), at(p.taps[1], x), at(p.taps[2], x), at(p.taps[3], x));
          });
        break;
      case detail::CC_MODE_BLEND:
        for (int r = 0; r < rows; ++r) put(r, [&](int x) { return r ? mean2(at(r - 1, x), at(r, x)) : at(0, x); });
        break;
      case detail::CC_MODE_FIELD_SWAP:
        for (int r = 0; r < (rows & ~1); ++r) put(r, [&](int x) { return at(r ^ 1, x); });
        break;
      // Modes 0, 1, 4 and 5 meet here: chroma keeps its 4:2:0 rows, so there is nothing to
      // interpolate.
      default:
        for (int r = 0; r < rows; ++r) put(r, [&](int x) { return at(r, x); });
        break;
    }
  }
}

// "YV16"/"I422": luma copied, each chroma row into two rows.
void model_planar_422(const source_picture& s, const model_target& t, dest_picture& want) {
  const reduced_source src{s};
  const bool yv16 = t.dst == make_fourcc("YV16");
  for (int r = 0; r < s.height; ++r)
    for (int x = 0; x < s.width; ++x) want.planes[0].row(r)[x] = static_cast<std::uint8_t>(src.Y(r, x));
  for (int k = 1; k < 3; ++k) {
    const bool use_u = (k == 1) != yv16;
    // An odd height leaves the last chroma row of the destination with its initial bytes, although
    // its luma is written.
    for (int j = 0; j < s.height / 2; ++j)
      for (int x = 0; x < s.width / 2; ++x) {
        const auto value = static_cast<std::uint8_t>(use_u ? src.U(j, x) : src.V(j, x));
        want.planes[k].row(2 * j)[x] = value;
        want.planes[k].row(2 * j + 1)[x] = value;
      }
  }
}

// "P010", "P016", "P210", "P216": the samples realigned to the top of 16-bit
// words, chroma as U, V word pairs.
void model_semi_planar(const source_picture& s, const model_target& t, dest_picture& want) {
  auto is = [&](const char(&f)[5]) { return t.dst == make_fourcc(f); };
  // Works from full-depth samples, not reduced ones: a 12-bit 0xABF becomes 0xABC0 for depth 10
  // and 0xABF0 for depth 16.
  const int d = is("P010") || is("P210") ? 10 : 16;
  const bool twice = is("P210") || is("P216");
  for (int r = 0; r < s.height; ++r)
    for (int x = 0; x < s.width; ++x) put_le16(want.planes[0].row(r) + 2 * x, realign(s.Y(r, x), s.depth, d));
  for (int j = 0; j < s.height / 2; ++j)
    for (int copy = 0; copy < (twice ? 2 : 1); ++copy) {
      std::uint8_t* out = want.planes[1].row(twice ? 2 * j + copy : j);
      for (int x = 0; x < s.width / 2; ++x) {
        put_le16(out + 4 * x, realign(s.U(j, x), s.depth, d));
        put_le16(out + 4 * x + 2, realign(s.V(j, x), s.depth, d));
      }
    }
}

// "Y210", "Y216", "v210": both rows of a pair with the pair's chroma row.
void model_deep_packed(const source_picture& s, const model_target& t, dest_picture& want) {
  const int d = t.dst == make_fourcc("Y216") ? 16 : 10;
  for (int r = 0; r < (s.height & ~1); ++r) {
    const int c = r / 2, cw = s.width / 2;
    // The source planes are indexed without row padding: width samples per luma row, width / 2 per
    // chroma row.
    model_deep_packed_row(t.dst, s.depth, d, &s.y[static_cast<std::size_t>(r) * s.width],
                          &s.u[static_cast<std::size_t>(c) * cw], &s.v[static_cast<std::size_t>(c) * cw], s.width,
                          want.planes[0].row(r));
  }
}

}  // namespace

void model_convert_420(const source_picture& s, const model_target& t, dest_picture& want) {
  auto is = [&](const char(&f)[5]) { return t.dst == make_fourcc(f); };
  if (is_planar_420(t.dst)) return model_planar_420(s, t, want);
  // This branch and the next two ignore the mode, so all seven modes must give the same bytes for
  // these destinations.
  if (is("YV16") || is("I422")) return model_planar_422(s, t, want);
  if (is("P010") || is("P016") || is("P210") || is("P216")) return model_semi_planar(s, t, want);
  if (is("Y210") || is("Y216") || is("v210")) return model_deep_packed(s, t, want);
  int mode = t.mode;
  // The 4:4:4 layouts have no filtered chroma: modes 4 and 5 are modes 0 and 1.
  if ((is("AYUV") || is("VUYA")) && (mode == detail::CC_MODE_CHROMA_FILTER || mode == detail::CC_MODE_CHROMA_FILTER_INTERLACED))
    mode -= 4;
  const reduced_source src{s};
  // Rows without a recipe keep the initial bytes of `want`, so the comparison also catches a
  // driver that writes them.
  for (const row_recipe_420& rc : single_plane_recipes_420(mode, s.height, t.field_select))
    model_single_plane_row(t.dst, t.simd_green, make_row(src, rc, s.width), s.width, want.planes[0].row(rc.dst));
}

}  // namespace vl::test::colour
