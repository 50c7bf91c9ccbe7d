// Plain intra predictors of luma 8x8 blocks (H.264 clause 8.3.2). Every kernel
// first applies the reference sample filter of clause 8.3.2.2.1 to the
// neighbours its mode reads, steered by the top-left and top-right flags.
#include "kernels/recon/intra_pred.h"
#include "kernels/recon/intra_pred_common.h"

namespace vl::detail {
namespace {

// p'[0 .. Count-1, -1]. Without top-right, p[8..15, -1] count as p[7, -1] and
// are not read; p'[15, -1] repeats p[15, -1] as its right tap.
template <int Count, class Sample>
void filter_top(const intra_block<Sample>& b, edge_line<8>& l, int top_left, int top_right) {
  // The last filtered sample, Count - 1, has its right tap at index Count, so one more raw sample
  // is needed: 9 for Count 8, 14 for Count 13. Count 16 stops at the 16 samples there are and gets
  // its last tap from the copy in r[16].
  constexpr int raw = Count < 16 ? Count + 1 : 16;
  int r[17];
  for (int i = 0; i < raw && i < 8; ++i) r[i] = b.top(i);
  // Count 8 also enters this loop, for r[8], the right tap of p'[7, -1]. The top-right flag
  // therefore changes even modes that use only the eight samples straight above.
  for (int i = 8; i < raw; ++i) r[i] = top_right ? b.top(i) : r[7];
  if constexpr (Count == 16) r[16] = r[15];
  // The corner is read only when top_left is set. Otherwise r[0] stands in for it, giving weights
  // 3 and 1: r[0] = 10 and r[1] = 20 yield (30 + 20 + 2) >> 2 = 13.
  l.top(0) = top_left ? filter3(b.corner(), r[0], r[1]) : (3 * r[0] + r[1] + 2) >> 2;
  for (int i = 1; i < Count; ++i) l.top(i) = filter3(r[i - 1], r[i], r[i + 1]);
}

// p'[-1, 0..7].
template <class Sample>
void filter_left(const intra_block<Sample>& b, edge_line<8>& l, int top_left) {
  int r[9];
  for (int i = 0; i < 8; ++i) r[i] = b.left(i);
  // Repeating the last sample gives p'[-1, 7] its second tap without reading below the block.
  r[8] = r[7];
  l.left(0) = top_left ? filter3(b.corner(), r[0], r[1]) : (3 * r[0] + r[1] + 2) >> 2;
  for (int i = 1; i < 8; ++i) l.left(i) = filter3(r[i - 1], r[i], r[i + 1]);
}

// The filtered neighbours of diagonal down-right, vertical-right and
// horizontal-down, which the standard allows only with every neighbour
// available: their corner is always the two-sided p'[-1, -1].
template <int TopCount, class Sample>
edge_line<8> filter_around(const intra_block<Sample>& b, int top_left, int top_right) {
  edge_line<8> l;
  filter_top<TopCount>(b, l, top_left, top_right);
  filter_left(b, l, top_left);
  // Taken from the raw samples in b, because l.top(0) and l.left(0) are already filtered by now.
  // The corner is read here whatever top_left says.
  l.corner() = filter3(b.top(0), b.corner(), b.left(0));
  return l;
}

int sum_top8(const edge_line<8>& l) {
  int s = 0;
  for (int i = 0; i < 8; ++i) s += l.top(i);
  return s;
}

int sum_left8(const edge_line<8>& l) {
  int s = 0;
  for (int i = 0; i < 8; ++i) s += l.left(i);
  return s;
}

}  // namespace

template <class Sample>
void intra_pred8x8_common_plain<Sample>::vertical(std::uint8_t* block, int top_left, int top_right) {
  const intra_block<Sample> b(block);
  edge_line<8> l;
  filter_top<8>(b, l, top_left, top_right);
  b.template write<8, 8>([&](int x, int) __attribute__((always_inline)) { return l.top(x); });
}

template <class Sample>
void intra_pred8x8_common_plain<Sample>::horizontal(std::uint8_t* block, int top_left, int) {
  const intra_block<Sample> b(block);
  edge_line<8> l;
  filter_left(b, l, top_left);
  // Each row has its own value, so the block is filled one row at a time.
  for (int y = 0; y < 8; ++y) b.fill(0, y, 8, 1, b.splat(l.left(y)));
}

template <class Sample>
void intra_pred8x8_common_plain<Sample>::dc(std::uint8_t* block, int top_left, int top_right) {
  const intra_block<Sample> b(block);
  edge_line<8> l;
  filter_top<8>(b, l, top_left, top_right);
  filter_left(b, l, top_left);
  // Rounded mean of 16 filtered samples: a sum of 1,000 gives 1,008 >> 4 = 63.
  b.fill(0, 0, 8, 8, b.splat((sum_top8(l) + sum_left8(l) + 8) >> 4));
}

template <class Sample>
void intra_pred8x8_common_plain<Sample>::dc_left(std::uint8_t* block, int top_left, int) {
  const intra_block<Sample> b(block);
  edge_line<8> l;
  filter_left(b, l, top_left);
  // With eight samples the rounding term and the shift drop to 4 and 3; the row above is not read
  // at all.
  b.fill(0, 0, 8, 8, b.splat((sum_left8(l) + 4) >> 3));
}

template <class Sample>
void intra_pred8x8_common_plain<Sample>::dc_top(std::uint8_t* block, int top_left, int top_right) {
  const intra_block<Sample> b(block);
  edge_line<8> l;
  filter_top<8>(b, l, top_left, top_right);
  b.fill(0, 0, 8, 8, b.splat((sum_top8(l) + 4) >> 3));
}

template <class Sample>
void intra_pred8x8_common_plain<Sample>::diag_down_left(std::uint8_t* block, int top_left, int top_right) {
  const intra_block<Sample> b(block);
  edge_line<8> l;
  // The down-left diagonals run as far as p'[15, -1], so the whole filtered top row is prepared.
  filter_top<16>(b, l, top_left, top_right);
  write_diag_down_left(b, l);
}

template <class Sample>
void intra_pred8x8_common_plain<Sample>::diag_down_right(std::uint8_t* block, int top_left, int top_right) {
  const intra_block<Sample> b(block);
  write_diag_down_right(b, filter_around<8>(b, top_left, top_right));
}

template <class Sample>
void intra_pred8x8_common_plain<Sample>::vertical_right(std::uint8_t* block, int top_left, int top_right) {
  const intra_block<Sample> b(block);
  write_vertical_right(b, filter_around<8>(b, top_left, top_right));
}

template <class Sample>
void intra_pred8x8_common_plain<Sample>::horizontal_down(std::uint8_t* block, int top_left, int) {
  // Reads p'[0..6, -1] only, which do not depend on p[8, -1].
  const intra_block<Sample> b(block);
  // With Count 7 only eight raw samples are fetched and the top-right loop never runs, so the 0
  // passed as the flag has no effect.
  write_horizontal_down(b, filter_around<7>(b, top_left, 0));
}

template <class Sample>
void intra_pred8x8_common_plain<Sample>::vertical_left(std::uint8_t* block, int top_left, int top_right) {
  const intra_block<Sample> b(block);
  edge_line<8> l;
  // The farthest sample used is p'[12, -1], at the lower right of the block (7 + 3 + 2), hence 13
  // filtered samples.
  filter_top<13>(b, l, top_left, top_right);
  write_vertical_left(b, l);
}

template <class Sample>
void intra_pred8x8_common_plain<Sample>::horizontal_up(std::uint8_t* block, int top_left, int) {
  const intra_block<Sample> b(block);
  edge_line<8> l;
  // Only the left column is filtered, since this mode takes nothing from the row above.
  filter_left(b, l, top_left);
  write_horizontal_up(b, l);
}

template <int BitDepth>
void intra_pred_8x8_plain<BitDepth>::dc_none(std::uint8_t* block, int, int) {
  using sample_t = typename depth_traits<BitDepth>::sample_t;
  // Mid-grey of the depth, 128 for 8 bits and 2,048 for 12; no neighbour is read, so both flags
  // are ignored.
  intra_block<sample_t>(block).fill(0, 0, 8, 8, intra_block<sample_t>::splat(1 << (BitDepth - 1)));
}

template struct intra_pred8x8_common_plain<std::uint8_t>;
template struct intra_pred8x8_common_plain<std::uint16_t>;
// The tables in the header take the addresses of these members, whose bodies are visible only
// here, so a depth without its line would fail to link.
template struct intra_pred_8x8_plain<8>;
template struct intra_pred_8x8_plain<9>;
template struct intra_pred_8x8_plain<10>;
template struct intra_pred_8x8_plain<11>;
template struct intra_pred_8x8_plain<12>;

}  // namespace vl::detail
