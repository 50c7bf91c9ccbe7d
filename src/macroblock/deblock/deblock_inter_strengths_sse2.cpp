// Inter boundary strengths, sixteen block pairs at a time: the four edges of
// one direction are four rows of "before" blocks against four rows of "after"
// blocks (the vertical edges on the transposed block grid), one byte lane per
// block for identities, coded flags and strengths and one 4-byte lane per
// block for vectors.
#include <emmintrin.h>

#include <bit>
#include <cstdint>

#include "macroblock/deblock/deblock_inter_strengths.h"

namespace vl {

namespace {

// A list no block uses: no identity, zero vectors.
constexpr mb_motion_record unused_list = [] {
  mb_motion_record r{};
  for (int i = 0; i < 16; ++i) r.ref[i] = r.identity[i] = mc_no_identity;
  return r;
}();

struct grid {
  __m128i mv[4];  // rows of four blocks
  __m128i id;     // identities in raster order
};

[[gnu::always_inline]] inline grid load(const mb_motion_record* r) {
  if (!r) r = &unused_list;
  grid g;
  for (int y = 0; y < 4; ++y) g.mv[y] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&r->mv[4 * y]));
  g.id = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r->identity));
  return g;
}

// Row 3 of a macroblock's blocks (the other rows left undefined).
[[gnu::always_inline]] inline grid row3(const mb_motion_record* r) {
  if (!r) r = &unused_list;
  grid g;
  g.mv[0] = g.mv[1] = g.mv[2] = _mm_setzero_si128();
  g.mv[3] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&r->mv[12]));
  g.id = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r->identity));
  return g;
}

// Column 3 of a macroblock's blocks as row 3 of the transposed grid (the other
// rows left undefined).
[[gnu::always_inline]] inline grid column3(const mb_motion_record* r) {
  if (!r) r = &unused_list;
  const auto cell = [r](int i) { return _mm_cvtsi32_si128(static_cast<int>(std::bit_cast<std::uint32_t>(r->mv[i]))); };
  grid g;
  g.mv[0] = g.mv[1] = g.mv[2] = _mm_setzero_si128();
  g.mv[3] = _mm_unpacklo_epi64(_mm_unpacklo_epi32(cell(3), cell(7)), _mm_unpacklo_epi32(cell(11), cell(15)));
  const auto id = [r](int i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(r->identity[i])); };
  g.id = _mm_cvtsi32_si128(static_cast<int>(id(3) | id(7) << 8 | id(11) << 16 | id(15) << 24));
  g.id = _mm_slli_si128(g.id, 12);
  return g;
}

// Bits 3, 7, 11, 15 of a block mask (column 3) as bits 0 to 3.
constexpr std::uint32_t column_bits(std::uint32_t m) {
  return (m >> 3 & 1) | (m >> 6 & 2) | (m >> 9 & 4) | (m >> 12 & 8);
}

// Bytes 0xFF for the set bits of a 16-bit block mask, in raster order.
[[gnu::always_inline]] inline __m128i coded_bytes(std::uint32_t coded) {
  const std::uint64_t lo = (coded & 0xFF) * 0x0101010101010101ull, hi = (coded >> 8 & 0xFF) * 0x0101010101010101ull;
  const __m128i bits = _mm_set_epi64x(static_cast<long long>(0x8040201008040201ull),
                                      static_cast<long long>(0x8040201008040201ull));
  const __m128i spread = _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
  return _mm_cmpeq_epi8(_mm_and_si128(spread, bits), bits);
}

[[gnu::always_inline]] inline __m128i transpose_bytes(__m128i x) {
  const __m128i y = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 8));
  return _mm_unpacklo_epi8(y, _mm_srli_si128(y, 8));
}

[[gnu::always_inline]] inline grid transpose(const grid& g) {
  const __m128i t0 = _mm_unpacklo_epi32(g.mv[0], g.mv[1]), t1 = _mm_unpacklo_epi32(g.mv[2], g.mv[3]);
  const __m128i t2 = _mm_unpackhi_epi32(g.mv[0], g.mv[1]), t3 = _mm_unpackhi_epi32(g.mv[2], g.mv[3]);
  return {{_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1), _mm_unpacklo_epi64(t2, t3),
           _mm_unpackhi_epi64(t2, t3)},
          transpose_bytes(g.id)};
}

// Byte rows of the blocks before each edge: row 3 of `neighbour` for edge 0,
// then rows 0 to 2 of `g`.
[[gnu::always_inline]] inline __m128i before_bytes(__m128i g, __m128i neighbour) {
  return _mm_or_si128(_mm_slli_si128(g, 4), _mm_srli_si128(neighbour, 12));
}

[[gnu::always_inline]] inline grid before(const grid& g, const grid& neighbour) {
  return {{neighbour.mv[3], g.mv[0], g.mv[1], g.mv[2]}, before_bytes(g.id, neighbour.id)};
}

// Bytes 0xFF where the vectors of p and q are close (every block pair of the
// sixteen), whatever their 16-bit values.
[[gnu::always_inline]] inline __m128i close_bytes(const __m128i (&p)[4], const __m128i (&q)[4], __m128i limit) {
  __m128i far[4];
  for (int r = 0; r < 4; ++r) {
    const __m128i d = _mm_subs_epi16(p[r], q[r]);
    const __m128i a = _mm_max_epi16(d, _mm_subs_epi16(_mm_setzero_si128(), d));
    far[r] = _mm_cmpgt_epi16(a, limit);
  }
  const __m128i words = _mm_packs_epi16(_mm_packs_epi32(far[0], far[1]), _mm_packs_epi32(far[2], far[3]));
  return _mm_cmpeq_epi8(words, _mm_setzero_si128());
}

// Bytes 0xFF where list a of p and list b of q name the same picture with close
// vectors (both unused counts as close).
[[gnu::always_inline]] inline __m128i match(const grid (&p)[2], const grid (&q)[2], int a, int b, __m128i limit) {
  const __m128i unused = _mm_cmpeq_epi8(p[a].id, _mm_set1_epi8(static_cast<char>(mc_no_identity)));
  const __m128i same = _mm_cmpeq_epi8(p[a].id, q[b].id);
  return _mm_and_si128(same, _mm_or_si128(unused, close_bytes(p[a].mv, q[b].mv, limit)));
}

// Bytes 0xFF where block k of row e of q is predicted as block k of row e of p;
// with one list, list 1 is unused everywhere and always matches.
[[gnu::always_inline]] inline __m128i same_bytes(const grid (&p)[2], const grid (&q)[2], bool two_lists,
                                                 __m128i limit) {
  if (!two_lists) return match(p, q, 0, 0, limit);
  const __m128i same = _mm_and_si128(match(p, q, 0, 0, limit), match(p, q, 1, 1, limit));
  return _mm_or_si128(same, _mm_and_si128(match(p, q, 0, 1, limit), match(p, q, 1, 0, limit)));
}

// Bytes 0xFF where p and q are close in each of the eight block pairs held by
// two rows of vectors (lanes 8-15 repeat them).
[[gnu::always_inline]] inline __m128i close_bytes2(__m128i p0, __m128i p1, __m128i q, __m128i limit) {
  __m128i far[2];
  const __m128i p[2] = {p0, p1};
  for (int r = 0; r < 2; ++r) {
    const __m128i d = _mm_subs_epi16(p[r], q);
    const __m128i a = _mm_max_epi16(d, _mm_subs_epi16(_mm_setzero_si128(), d));
    far[r] = _mm_cmpgt_epi16(a, limit);
  }
  const __m128i words = _mm_packs_epi32(far[0], far[1]);
  return _mm_cmpeq_epi8(_mm_packs_epi16(words, words), _mm_setzero_si128());
}

// A macroblock of one motion per list: its vector (in every lane) and identity
// (in every byte).
struct whole {
  __m128i mv, id;
};

// The motion of the current macroblock when all its blocks share it in every
// list it uses (`lists` of them loaded in g).
[[gnu::always_inline]] inline bool whole_motion(const grid (&g)[2], int lists, whole (&w)[2]) {
  __m128i all = _mm_set1_epi8(-1);
  for (int i = 0; i < lists; ++i) {
    w[i].mv = _mm_shuffle_epi32(g[i].mv[0], 0);
    const __m128i id2 = _mm_unpacklo_epi8(g[i].id, g[i].id);
    w[i].id = _mm_shuffle_epi32(_mm_shufflelo_epi16(id2, 0), 0);
    const __m128i mv = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(g[i].mv[0], w[i].mv), _mm_cmpeq_epi32(g[i].mv[1], w[i].mv)),
                                     _mm_and_si128(_mm_cmpeq_epi32(g[i].mv[2], w[i].mv), _mm_cmpeq_epi32(g[i].mv[3], w[i].mv)));
    all = _mm_and_si128(all, _mm_and_si128(mv, _mm_cmpeq_epi8(g[i].id, w[i].id)));
  }
  return _mm_movemask_epi8(all) == 0xFFFF;
}

// Edge 0 of both directions against a current macroblock of one motion: bytes
// 0xFF where block k of the top macroblock's row 3 (lanes 0-3) or of the left
// one's column 3 (lanes 4-7) is predicted as the current macroblock.
[[gnu::always_inline]] inline __m128i same_edges0(const grid (&t)[2], const grid (&l)[2], const whole (&c)[2],
                                                 bool two_lists, __m128i limit) {
  __m128i id[2];
  for (int i = 0; i < (two_lists ? 2 : 1); ++i)
    id[i] = _mm_unpacklo_epi32(_mm_srli_si128(t[i].id, 12), _mm_srli_si128(l[i].id, 12));
  const auto match = [&](int a, int b) {
    const __m128i unused = _mm_cmpeq_epi8(id[a], _mm_set1_epi8(static_cast<char>(mc_no_identity)));
    const __m128i same = _mm_cmpeq_epi8(id[a], c[b].id);
    return _mm_and_si128(same, _mm_or_si128(unused, close_bytes2(t[a].mv[3], l[a].mv[3], c[b].mv, limit)));
  };
  if (!two_lists) return match(0, 0);
  return _mm_or_si128(_mm_and_si128(match(0, 0), match(1, 1)), _mm_and_si128(match(0, 1), match(1, 0)));
}

// 2 where `coded` (of the blocks on either side), else 1 where not `same`.
[[gnu::always_inline]] inline void store_strengths(std::uint8_t* out, __m128i coded, __m128i same) {
  const __m128i two = _mm_and_si128(coded, _mm_set1_epi8(2));
  const __m128i one = _mm_andnot_si128(_mm_or_si128(coded, same), _mm_set1_epi8(1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(two, one));
}

}  // namespace

void deblock_inter_strengths_sse2(const deblock_inter_mb& cur, const deblock_inter_mb& left,
                                  const deblock_inter_mb& top, int limit_y, std::uint8_t* vertical,
                                  std::uint8_t* horizontal) {
  // Vector differences above (3, limit_y - 1) are far.
  const __m128i limit = _mm_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(limit_y - 1) << 16) | 3));
  const bool two_lists = cur.list[1] || left.list[1] || top.list[1];
  grid c[2], l[2], t[2];
  for (int i = 0; i < (two_lists ? 2 : 1); ++i) {
    c[i] = load(cur.list[i]);
    t[i] = row3(top.list[i]);
    l[i] = column3(left.list[i]);
  }
  const __m128i coded = coded_bytes(cur.coded);
  whole w[2];
  if (whole_motion(c, two_lists ? 2 : 1, w)) {
    // Internal edges lie between blocks of one motion: only coefficients count.
    const __m128i same0 = same_edges0(t, l, w, two_lists, limit);
    const __m128i internal = _mm_set_epi32(-1, -1, -1, 0);
    const __m128i across = _mm_or_si128(coded, before_bytes(coded, coded_bytes(top.coded)));
    store_strengths(horizontal, across, _mm_or_si128(same0, internal));
    const __m128i coded_t = transpose_bytes(coded);
    const __m128i left_coded = coded_bytes(column_bits(left.coded) << 12);
    const __m128i across_t = _mm_or_si128(coded_t, before_bytes(coded_t, left_coded));
    store_strengths(vertical, across_t, _mm_or_si128(_mm_srli_si128(same0, 4), internal));
    return;
  }
  {
    grid p[2];
    for (int i = 0; i < (two_lists ? 2 : 1); ++i) p[i] = before(c[i], t[i]);
    const __m128i across = _mm_or_si128(coded, before_bytes(coded, coded_bytes(top.coded)));
    store_strengths(horizontal, across, same_bytes(p, c, two_lists, limit));
  }
  grid ct[2], p[2];
  for (int i = 0; i < (two_lists ? 2 : 1); ++i) {
    ct[i] = transpose(c[i]);
    p[i] = before(ct[i], l[i]);
  }
  const __m128i coded_t = transpose_bytes(coded);
  const __m128i left_coded = coded_bytes(column_bits(left.coded) << 12);
  const __m128i across = _mm_or_si128(coded_t, before_bytes(coded_t, left_coded));
  store_strengths(vertical, across, same_bytes(p, ct, two_lists, limit));
}

}  // namespace vl
