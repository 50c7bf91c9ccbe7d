// The 4:2:2 reference model: row recipes from the published row mappings,
// then every destination byte from the sample rules.
#include "colour_model_422.h"

#include <algorithm>

namespace vl::test::colour {

namespace {

using detail::make_fourcc;

// Mode 2. Kept rows keep their numbers (with field 1 also row 0, of the other
// field); the first rebuilt row is the mean of the first two kept rows, every
// later one the filter over the kept rows r - 3, r - 1, r + 1, r + 3, limited
// at the bottom.
void field_interp(std::vector<row_recipe_422>& out, int height, std::uint32_t fs) {
  const int h = height & ~1, f = static_cast<int>(fs);
  const int last_kept = f ? h - 1 : h - 2;
  const int limit = f ? std::min(std::max(h - 3, 7), last_kept) : last_kept;
  for (int r = 0; r < h; ++r) {
    if ((r & 1) == f || r == 0) {
      out.push_back({row_recipe_422::copy, r, {r}});
      continue;
    }
    row_recipe_422 rc{row_recipe_422::interp, r, {r - 3, r - 1, r + 1, r + 3}};
    if (r == f + 1) rc = {row_recipe_422::interp, r, {r - 1, r - 1, r + 1, r + 1}};
    for (int& t : rc.rows) t = std::min(t, limit);
    out.push_back(rc);
  }
}

// The 8-bit samples of one plane row: k 0 luma, 1 and 2 the chroma planes in
// the destination's order.
struct reduced_422 {
  const source_picture& s;
  bool v_first;
  int at(int k, int r, int x) const {
    const int v = k == 0 ? s.Y(r, x) : ((k == 1) != v_first ? s.U(r, x) : s.V(r, x));
    return to8(v, s.depth);
  }
  int apply(const row_recipe_422& rc, int k, int x) const {
    const int* t = rc.rows;
    switch (rc.op) {
      case row_recipe_422::blend: return mean2(at(k, t[0], x), at(k, t[1], x));
      case row_recipe_422::interp: return interp4(at(k, t[0], x), at(k, t[1], x), at(k, t[2], x), at(k, t[3], x));
      default: return at(k, t[0], x);
    }
  }
};

void model_planar(const source_picture& s, const model_target& t, dest_picture& want) {
  const bool to_420 = is_planar_420(t.dst);
  const reduced_422 src{s, t.dst == make_fourcc("YV12") || t.dst == make_fourcc("YV16")};
  // The luma of every planar mode: copies, pairs exchanged (6) or blended (3,
  // "YV12"/"I420" only); the 4:2:2 chroma follows the luma rows.
  int luma_mode = detail::CC_MODE_PROGRESSIVE;
  if (t.mode == detail::CC_MODE_FIELD_SWAP || (to_420 && t.mode == detail::CC_MODE_BLEND)) luma_mode = t.mode;
  const std::vector<row_recipe_422> luma = single_plane_recipes_422(luma_mode, s.height, 0);
  for (int k = 0; k < (to_420 ? 1 : 3); ++k)
    for (const row_recipe_422& rc : luma)
      for (int x = 0; x < (k ? s.width / 2 : s.width); ++x)
        want.planes[k].row(rc.dst)[x] = static_cast<std::uint8_t>(src.apply(rc, k, x));
  if (!to_420) return;
  for (const halving_recipe& hr : planar_420_chroma_recipes_422(t.mode, s.height))
    for (int k = 1; k < 3; ++k)
      for (int x = 0; x < s.width / 2; ++x) {
        int c = mean2(src.at(k, hr.first[0], x), src.at(k, hr.first[1], x));
        if (hr.blended) c = mean2(c, mean2(src.at(k, hr.second[0], x), src.at(k, hr.second[1], x)));
        want.planes[k].row(hr.dst)[x] = static_cast<std::uint8_t>(c);
      }
}

// "P210"/"P216": every row's luma and chroma words; "P010"/"P016": the luma
// words and, per row pair, the mean of the two rows' 8-bit chroma as the top
// byte.
void model_semi_planar(const source_picture& s, const model_target& t, dest_picture& want) {
  auto is = [&](const char(&f)[5]) { return t.dst == make_fourcc(f); };
  const int d = is("P210") || is("P010") ? 10 : 16, n = s.depth, cw = s.width / 2;
  const bool halved = is("P010") || is("P016");
  for (int r = 0; r < s.height; ++r)
    for (int x = 0; x < s.width; ++x) put_le16(want.planes[0].row(r) + 2 * x, realign(s.Y(r, x), n, d));
  for (int r = 0; r < (halved ? s.height / 2 : s.height); ++r)
    for (int x = 0; x < cw; ++x) {
      std::uint8_t* o = want.planes[1].row(r) + 4 * x;
      if (halved) {
        put_le16(o, mean2(to8(s.U(2 * r, x), n), to8(s.U(2 * r + 1, x), n)) << 8);
        put_le16(o + 2, mean2(to8(s.V(2 * r, x), n), to8(s.V(2 * r + 1, x), n)) << 8);
      } else {
        put_le16(o, realign(s.U(r, x), n, d));
        put_le16(o + 2, realign(s.V(r, x), n, d));
      }
    }
}

}  // namespace

std::vector<row_recipe_422> single_plane_recipes_422(int mode, int height, std::uint32_t field_select) {
  std::vector<row_recipe_422> out;
  switch (mode) {
    case detail::CC_MODE_FIELD_SWAP:
      for (int r = 0; r < (height & ~1); ++r) out.push_back({row_recipe_422::copy, r, {r ^ 1}});
      break;
    case detail::CC_MODE_BLEND:
      for (int r = 0; r < height; ++r)
        out.push_back(r == 0 ? row_recipe_422{row_recipe_422::copy, 0, {0}}
                             : row_recipe_422{row_recipe_422::blend, r, {r - 1, r}});
      break;
    case detail::CC_MODE_FIELD_INTERP:
      field_interp(out, height, field_select);
      break;
    default:
      for (int r = 0; r < height; ++r) out.push_back({row_recipe_422::copy, r, {r}});
  }
  return out;
}

std::vector<halving_recipe> planar_420_chroma_recipes_422(int mode, int height) {
  std::vector<halving_recipe> out;
  if (mode == detail::CC_MODE_PROGRESSIVE || mode == detail::CC_MODE_CHROMA_FILTER) {
    for (int k = 0; k < height / 2; ++k) out.push_back({k, {2 * k, 2 * k + 1}, false, {}});
    return out;
  }
  // c(j): row j of field-wise halving, from rows 4g + f and 4g + f + 2.
  auto c = [](int j, int (&rows)[2]) {
    rows[0] = 4 * (j / 2) + (j & 1);
    rows[1] = rows[0] + 2;
  };
  for (int j = 0; j < 2 * (height / 4); ++j) {
    halving_recipe hr{j, {}, false, {}};
    if (mode == detail::CC_MODE_FIELD_SWAP) {
      c(j ^ 1, hr.first);
    } else if (mode == detail::CC_MODE_BLEND && j > 0) {
      c(j - 1, hr.first);
      c(j, hr.second);
      hr.blended = true;
    } else {
      c(j, hr.first);
    }
    out.push_back(hr);
  }
  return out;
}

void model_convert_422(const source_picture& s, const model_target& t, dest_picture& want) {
  auto is = [&](const char(&f)[5]) { return t.dst == make_fourcc(f); };
  if (is_planar_420(t.dst) || is("YV16") || is("I422")) return model_planar(s, t, want);
  if (is("P010") || is("P016") || is("P210") || is("P216")) return model_semi_planar(s, t, want);
  if (is("Y210") || is("Y216") || is("v210")) {
    const int d = is("Y216") ? 16 : 10;
    for (int r = 0; r < s.height; ++r)
      model_deep_packed_row(t.dst, s.depth, d, &s.y[static_cast<std::size_t>(r) * s.width],
                            &s.u[static_cast<std::size_t>(r) * (s.width / 2)],
                            &s.v[static_cast<std::size_t>(r) * (s.width / 2)], s.width, want.planes[0].row(r));
    return;
  }
  const reduced_422 src{s, false};
  for (const row_recipe_422& rc : single_plane_recipes_422(t.mode, s.height, t.field_select)) {
    model_row8 row;
    for (int x = 0; x < s.width; ++x) row.y.push_back(src.apply(rc, 0, x));
    for (int x = 0; x < s.width / 2; ++x) row.u.push_back(src.apply(rc, 1, x)), row.v.push_back(src.apply(rc, 2, x));
    model_single_plane_row(t.dst, t.simd_green, row, s.width, want.planes[0].row(rc.dst));
  }
}

}  // namespace vl::test::colour
