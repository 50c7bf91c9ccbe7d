// Plain intra predictors of luma 4x4 and 16x16 blocks and of 4:2:0 and 4:2:2
// chroma blocks (H.264 clauses 8.3.1, 8.3.3, 8.3.4).
#include "kernels/recon/intra_pred.h"
#include "kernels/recon/intra_pred_common.h"

namespace vl::detail {
namespace {

// Predicts a block in place from the samples just above and to the left of it, which the caller
// must have filled first. Each predictor wraps the raw pointer in an intra_block and gathers the
// neighbours it needs, as sums for the DC modes, as an edge_line for the diagonal ones and as
// weighted differences for plane. It then fills the block, or hands over to a writer of the common
// header or to write_plane. Nothing is kept between calls, and no predictor checks that neighbours
// exist, so the caller picks the variant that fits what is available.
template <class Sample>
int sum_top(const intra_block<Sample>& b, int x0, int n) {
  int s = 0;
  for (int x = x0; x < x0 + n; ++x) s += b.top(x);
  return s;
}

template <class Sample>
int sum_left(const intra_block<Sample>& b, int y0, int n) {
  int s = 0;
  for (int y = y0; y < y0 + n; ++y) s += b.left(y);
  return s;
}

// Fills only top(0 .. count - 1); the other entries stay uninitialised. The count must therefore
// cover what the writer called next reads: 4 for the down-right family, 7 for vertical-left, 8 for
// diagonal down-left.
template <class Sample, int N>
void load_top(const intra_block<Sample>& b, edge_line<N>& l, int count) {
  for (int i = 0; i < count; ++i) l.top(i) = b.top(i);
}

// Left samples go in at falling indices, so left(0) ends up beside the corner and the line runs
// without a break from the lowest left sample up to the corner and on to the right.
template <class Sample, int N>
void load_left(const intra_block<Sample>& b, edge_line<N>& l) {
  for (int i = 0; i < N; ++i) l.left(i) = b.left(i);
}

// The neighbours of diagonal down-right, vertical-right and horizontal-down.
template <class Sample>
edge_line<4> load_around(const intra_block<Sample>& b) {
  // Only e[0 .. 8] get values here. That is enough for the three writers, whose taps stay within
  // the left column, the corner and the first four samples above.
  edge_line<4> l;
  load_top(b, l, 4);
  load_left(b, l);
  l.corner() = b.corner();
  return l;
}

// v is already shifted down by 5. The table has no bounds check, so v plus the bias must stay
// inside it; the 8-bit chroma planes that come here give values from about -350 to 604.
template <int BitDepth>
int clip_plane(int v) {
  if constexpr (BitDepth == 8)
    return clip_to_u8_table[v + clip_to_u8_bias];
  else
    return clip_sample<BitDepth>(v);
}

// Plane prediction of a W x h block from the coefficients of clause 8.3.3.4
// or 8.3.4.4, evaluated incrementally: (0, 0) starts at a + 16 - xc b - yc c,
// each step right adds b and each row down adds c.
template <int BitDepth, int W>
void write_plane(std::uint8_t* block, int h, int a, int b, int c, int xc, int yc) {
  const intra_block<typename depth_traits<BitDepth>::sample_t> blk(block);
  using sample_t = typename depth_traits<BitDepth>::sample_t;
  // The 16 rounds the later >> 5. With all neighbours at 100, a is 3200 and b = c = 0, so each
  // sample is 3216 >> 5 = 100.
  int row_start = a + 16 - xc * b - yc * c;
  if constexpr (BitDepth == 8 && W == 16) {
    // At 8 bits every sum of a 16x16 block lies within 16 bits (|a + 16| <=
    // 8176, |b|, |c| <= 717, at most 8 steps from the centre each way), so a
    // row runs in 16-bit lanes, clipped by comparisons instead of a table.
    for (int y = 0; y < h; ++y, row_start += c) {
      std::uint8_t row[W];
      for (int x = 0; x < W; ++x) {
        // The sum is formed in int and then cut to 16 bits, which loses nothing because its
        // magnitude is at most 8176 + 8 * 717 + 8 * 717 = 19648. Other widths or depths would need
        // that bound worked out again.
        const auto v = static_cast<std::int16_t>(static_cast<std::int16_t>(row_start + x * b) >> 5);
        row[x] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
      blk.store_row(y, row, W);
    }
    return;
  }
  // Chroma and the deeper formats accumulate in int: at 12 bits a alone can reach 16 * (4095 +
  // 4095) = 131040, far beyond a 16-bit lane.
  for (int y = 0; y < h; ++y, row_start += c) {
    sample_t row[W];
    int v = row_start;
    for (int x = 0; x < W; ++x, v += b) row[x] = static_cast<sample_t>(clip_plane<BitDepth>(v >> 5));
    blk.store_row(y, row, W);
  }
}

// Chroma DC of the 4x4 block at column xo, row yo from the sums of its
// neighbours above (sum_t) and left (sum_l), with both available (clause 8.3.4.1-3).
inline int chroma_dc_both(int sum_t, int sum_l, int xo, int yo) {
  // Blocks on the diagonal average eight samples, the others only the edge they touch. With sum_t
  // = 400 and sum_l = 200, (0, 0) gives 604 >> 3 = 75, (4, 0) gives 402 >> 2 = 100, (0, 4) gives
  // 202 >> 2 = 50 and (4, 4) gives 75 again. The lower rows of a 16-high block follow the yo > 0
  // cases with their own sum_l.
  if (xo == 0 && yo == 0) return (sum_t + sum_l + 4) >> 3;
  if (yo == 0) return (sum_t + 2) >> 2;
  if (xo == 0) return (sum_l + 2) >> 2;
  return (sum_t + sum_l + 4) >> 3;
}

// Both branches yield the same word, one by lookup and one by multiplication. The lookup requires
// v in 0 .. 255, which an average of 8-bit samples meets.
template <class Sample, int Height>
std::uint32_t chroma_row_word(int v) {
  if constexpr (sizeof(Sample) == 1 && Height == 16)
    return replicate_u8_table[v];
  else
    return intra_block<Sample>::splat(v);
}

// Tells chroma_dc_plane which neighbour sums may influence the result. The case without neighbours
// is absent because its value depends on the bit depth, which dc_none knows and chroma_dc_plane
// does not.
enum class chroma_dc_kind { both, left, top };

// The neighbour sums of each block column and row are taken once.
template <class Sample, int Height>
void chroma_dc_plane(std::uint8_t* block, chroma_dc_kind kind) {
  const intra_block<Sample> b(block);
  // Both edges are summed whatever the kind, so both must be readable memory; the sum of an edge
  // that the kind excludes is dropped.
  const int sum_t[2] = {sum_top(b, 0, 4), sum_top(b, 4, 4)};
  int sum_l[Height / 4];
  for (int r = 0; r < Height / 4; ++r) sum_l[r] = sum_left(b, 4 * r, 4);
  for (int yo = 0; yo < Height; yo += 4) {
    for (int xo = 0; xo < 8; xo += 4) {
      int v;
      switch (kind) {
        case chroma_dc_kind::both: v = chroma_dc_both(sum_t[xo / 4], sum_l[yo / 4], xo, yo); break;
        case chroma_dc_kind::left: v = (sum_l[yo / 4] + 2) >> 2; break;
        // The default stands for top, so v is set on each path before the fill.
        default: v = (sum_t[xo / 4] + 2) >> 2; break;
      }
      b.fill(xo, yo, 4, 4, chroma_row_word<Sample, Height>(v));
    }
  }
}

}  // namespace

// Luma 4x4 (clause 8.3.1.2).

template <class Sample>
void intra_pred4x4_common_plain<Sample>::vertical(std::uint8_t* block) {
  intra_block<Sample>(block).copy_top_down(4, 4);
}

template <class Sample>
void intra_pred4x4_common_plain<Sample>::horizontal(std::uint8_t* block) {
  // Each row takes its value from column -1, which the fill never writes, so the rows do not
  // depend on each other.
  intra_block<Sample>(block).spread_left(4, 4);
}

template <class Sample>
void intra_pred4x4_common_plain<Sample>::dc(std::uint8_t* block) {
  const intra_block<Sample> b(block);
  // Eight neighbours, so 4 is half the divisor and halves round up: four 10s above and four 13s on
  // the left give (40 + 52 + 4) >> 3 = 12 for a mean of 11.5.
  b.fill(0, 0, 4, 4, b.splat((sum_top(b, 0, 4) + sum_left(b, 0, 4) + 4) >> 3));
}

template <class Sample>
void intra_pred4x4_common_plain<Sample>::dc_left(std::uint8_t* block) {
  const intra_block<Sample> b(block);
  // With one edge only four samples count, hence + 2 and >> 2 instead of + 4 and >> 3.
  b.fill(0, 0, 4, 4, b.splat((sum_left(b, 0, 4) + 2) >> 2));
}

template <class Sample>
void intra_pred4x4_common_plain<Sample>::dc_top(std::uint8_t* block) {
  const intra_block<Sample> b(block);
  b.fill(0, 0, 4, 4, b.splat((sum_top(b, 0, 4) + 2) >> 2));
}

template <class Sample>
void intra_pred4x4_common_plain<Sample>::diag_down_left(std::uint8_t* block) {
  const intra_block<Sample> b(block);
  edge_line<4> l;
  // Samples 4 .. 7 lie above and to the right of the block and must be filled as well. The line is
  // not const because the writer adds a copy of top(7) behind it: sample (3, 3) filters top(6),
  // top(7), top(7).
  load_top(b, l, 8);
  write_diag_down_left(b, l);
}

template <class Sample>
void intra_pred4x4_common_plain<Sample>::diag_down_right(std::uint8_t* block) {
  const intra_block<Sample> b(block);
  // Samples with equal x - y share one filtered value; those on the main diagonal are centred on
  // the corner. The temporary line lives until the writer returns.
  write_diag_down_right(b, load_around(b));
}

template <class Sample>
void intra_pred4x4_common_plain<Sample>::vertical_right(std::uint8_t* block) {
  const intra_block<Sample> b(block);
  // Sample (0, 0) averages the corner with top(0), while the lower part of column 0 comes from the
  // left neighbours, so both edges are needed.
  write_vertical_right(b, load_around(b));
}

template <class Sample>
void intra_pred4x4_common_plain<Sample>::horizontal_down(std::uint8_t* block) {
  const intra_block<Sample> b(block);
  // Mirrors vertical-right with the edges swapped: sample (0, 0) averages left(0) with the corner.
  write_horizontal_down(b, load_around(b));
}

template <class Sample>
void intra_pred4x4_common_plain<Sample>::vertical_left(std::uint8_t* block) {
  const intra_block<Sample> b(block);
  edge_line<4> l;
  // Seven samples suffice: the farthest tap belongs to sample (3, 3), which filters top(4), top(5)
  // and top(6).
  load_top(b, l, 7);
  write_vertical_left(b, l);
}

template <class Sample>
void intra_pred4x4_common_plain<Sample>::horizontal_up(std::uint8_t* block) {
  const intra_block<Sample> b(block);
  edge_line<4> l;
  // Neither the row above nor the corner is read. Samples whose x + 2y exceeds 5 lie past the end
  // of the left column and repeat left(3).
  load_left(b, l);
  write_horizontal_up(b, l);
}

template <int BitDepth>
void intra_pred4x4_plain<BitDepth>::dc_none(std::uint8_t* block) {
  using sample_t = typename depth_traits<BitDepth>::sample_t;
  // Mid-grey, 128 at 8 bits and 512 at 10. It depends on the bit depth and not just on the sample
  // type, which is why this method sits in the per-depth struct.
  intra_block<sample_t>(block).fill(0, 0, 4, 4, intra_block<sample_t>::splat(1 << (BitDepth - 1)));
}

// Luma 16x16 (clause 8.3.3).

template <class Sample>
void intra_pred16x16_common_plain<Sample>::vertical(std::uint8_t* block) {
  intra_block<Sample>(block).copy_top_down(16, 16);
}

template <class Sample>
void intra_pred16x16_common_plain<Sample>::horizontal(std::uint8_t* block) {
  intra_block<Sample>(block).spread_left(16, 16);
}

template <class Sample>
void intra_pred16x16_common_plain<Sample>::dc(std::uint8_t* block) {
  const intra_block<Sample> b(block);
  // The 32 neighbours sum to at most 32 * 4095 at 12 bits, well within int; 16 is half the
  // divisor.
  b.fill(0, 0, 16, 16, b.splat((sum_top(b, 0, 16) + sum_left(b, 0, 16) + 16) >> 5));
}

template <class Sample>
void intra_pred16x16_common_plain<Sample>::dc_left(std::uint8_t* block) {
  const intra_block<Sample> b(block);
  b.fill(0, 0, 16, 16, b.splat((sum_left(b, 0, 16) + 8) >> 4));
}

template <class Sample>
void intra_pred16x16_common_plain<Sample>::dc_top(std::uint8_t* block) {
  const intra_block<Sample> b(block);
  b.fill(0, 0, 16, 16, b.splat((sum_top(b, 0, 16) + 8) >> 4));
}

template <int BitDepth>
void intra_pred16x16_plain<BitDepth>::dc_none(std::uint8_t* block) {
  using sample_t = typename depth_traits<BitDepth>::sample_t;
  intra_block<sample_t>(block).fill(0, 0, 16, 16, intra_block<sample_t>::splat(1 << (BitDepth - 1)));
}

template <int BitDepth>
void intra_pred16x16_plain<BitDepth>::plane(std::uint8_t* block) {
  const intra_block<typename depth_traits<BitDepth>::sample_t> b(block);
  // top(-1) and left(-1) are both the corner p[-1, -1].
  int h = 0, v = 0;
  // Differences are taken between samples equally far from position 7 and weighted by that
  // distance. For a row above of 10 + 2x with corner 8, h is 4 * (1 + 4 + ... + 64) = 816, so b
  // becomes (5 * 816 + 32) >> 6 = 64, that is 2 per column after the final >> 5.
  for (int i = 0; i < 8; ++i) {
    h += (i + 1) * (b.top(8 + i) - b.top(6 - i));
    v += (i + 1) * (b.left(8 + i) - b.left(6 - i));
  }
  const int a = 16 * (b.left(15) + b.top(15));
  // The centre 7, 7 must match the pairing 8 + i with 6 - i above, or the plane would be shifted
  // against its neighbours.
  write_plane<BitDepth, 16>(block, 16, a, (5 * h + 32) >> 6, (5 * v + 32) >> 6, 7, 7);
}

// Chroma 4:2:0 and 4:2:2 (clause 8.3.4): each call predicts Cb, then Cr.

template <class Sample, int Height>
void intra_pred_chroma_common_plain<Sample, Height>::dc(std::uint8_t* cb, std::uint8_t* cr) {
  // The two planes share no sums; each is predicted from its own edges.
  chroma_dc_plane<Sample, Height>(cb, chroma_dc_kind::both);
  chroma_dc_plane<Sample, Height>(cr, chroma_dc_kind::both);
}

template <class Sample, int Height>
void intra_pred_chroma_common_plain<Sample, Height>::dc_left(std::uint8_t* cb, std::uint8_t* cr) {
  chroma_dc_plane<Sample, Height>(cb, chroma_dc_kind::left);
  chroma_dc_plane<Sample, Height>(cr, chroma_dc_kind::left);
}

template <class Sample, int Height>
void intra_pred_chroma_common_plain<Sample, Height>::dc_top(std::uint8_t* cb, std::uint8_t* cr) {
  chroma_dc_plane<Sample, Height>(cb, chroma_dc_kind::top);
  chroma_dc_plane<Sample, Height>(cr, chroma_dc_kind::top);
}

template <class Sample, int Height>
void intra_pred_chroma_common_plain<Sample, Height>::horizontal(std::uint8_t* cb, std::uint8_t* cr) {
  intra_block<Sample>(cb).spread_left(8, Height);
  intra_block<Sample>(cr).spread_left(8, Height);
}

template <class Sample, int Height>
void intra_pred_chroma_common_plain<Sample, Height>::vertical(std::uint8_t* cb, std::uint8_t* cr) {
  intra_block<Sample>(cb).copy_top_down(8, Height);
  intra_block<Sample>(cr).copy_top_down(8, Height);
}

template <int BitDepth, int Height>
void intra_pred_chroma_plain<BitDepth, Height>::dc_none(std::uint8_t* cb, std::uint8_t* cr) {
  using sample_t = typename depth_traits<BitDepth>::sample_t;
  // The word depends only on depth and height, so one serves both planes.
  const std::uint32_t word = chroma_row_word<sample_t, Height>(1 << (BitDepth - 1));
  intra_block<sample_t>(cb).fill(0, 0, 8, Height, word);
  intra_block<sample_t>(cr).fill(0, 0, 8, Height, word);
}

template <int BitDepth, int Height>
void intra_pred_chroma_plain<BitDepth, Height>::plane(std::uint8_t* cb, std::uint8_t* cr) {
  // xCF = 0 in both formats; yCF = 4 in 4:2:2.
  constexpr int ycf = Height == 16 ? 4 : 0;
  for (std::uint8_t* block : {cb, cr}) {
    const intra_block<typename depth_traits<BitDepth>::sample_t> b(block);
    int h = 0, v = 0;
    // The pairs 4 + i and 2 - i are centred on column 3, the xc passed below; at i = 3 the second
    // one is the corner.
    for (int i = 0; i < 4; ++i) h += (i + 1) * (b.top(4 + i) - b.top(2 - i));
    // With height 16 there are eight pairs centred on row 7, with height 8 four centred on row 3.
    // The last pair reaches left(-1), the corner.
    for (int j = 0; j < 4 + ycf; ++j) v += (j + 1) * (b.left(4 + ycf + j) - b.left(2 + ycf - j));
    const int a = 16 * (b.left(Height - 1) + b.top(7));
    // The factor offsets the number of pairs. A slope of one per row gives v = 60 with four pairs
    // and 408 with eight, and 34 * 60 = 5 * 408 = 2040, which rounds to 32 after >> 6 in both
    // cases.
    const int c = ((ycf ? 5 : 34) * v + 32) >> 6;
    write_plane<BitDepth, 8>(block, Height, a, (34 * h + 32) >> 6, c, 3, 3 + ycf);
  }
}

// The member bodies exist only in this source file, so a sample type or height used elsewhere must
// be listed here or linking fails.
template struct intra_pred4x4_common_plain<std::uint8_t>;
template struct intra_pred4x4_common_plain<std::uint16_t>;
template struct intra_pred16x16_common_plain<std::uint8_t>;
template struct intra_pred16x16_common_plain<std::uint16_t>;
template struct intra_pred_chroma_common_plain<std::uint8_t, 8>;
template struct intra_pred_chroma_common_plain<std::uint8_t, 16>;
template struct intra_pred_chroma_common_plain<std::uint16_t, 8>;
template struct intra_pred_chroma_common_plain<std::uint16_t, 16>;

// These members depend on the exact depth, through the mid-grey value or the clipping limit, so
// each depth needs its own instance.
template struct intra_pred4x4_plain<8>;
template struct intra_pred4x4_plain<9>;
template struct intra_pred4x4_plain<10>;
template struct intra_pred4x4_plain<11>;
template struct intra_pred4x4_plain<12>;
template struct intra_pred16x16_plain<8>;
template struct intra_pred16x16_plain<9>;
template struct intra_pred16x16_plain<10>;
template struct intra_pred16x16_plain<11>;
template struct intra_pred16x16_plain<12>;
template struct intra_pred_chroma_plain<8, 8>;
template struct intra_pred_chroma_plain<9, 8>;
template struct intra_pred_chroma_plain<10, 8>;
template struct intra_pred_chroma_plain<11, 8>;
template struct intra_pred_chroma_plain<12, 8>;
template struct intra_pred_chroma_plain<8, 16>;
template struct intra_pred_chroma_plain<9, 16>;
template struct intra_pred_chroma_plain<10, 16>;
template struct intra_pred_chroma_plain<11, 16>;
template struct intra_pred_chroma_plain<12, 16>;

}  // namespace vl::detail
