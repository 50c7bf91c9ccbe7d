// Pieces shared by the plain intra predictors: sample access inside a
// macroblock_work_buffer region (rows 64 bytes apart, the row above and the
// left column around the block, see intra_pred.h) and the directional modes of
// clauses 8.3.1.2.4-9 and 8.3.2.2.5-10, which are the same formulas for 4x4
// blocks on the neighbours and for 8x8 blocks on the filtered neighbours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace vl::detail {

template <class Sample>
class intra_block {
 public:
  static constexpr std::ptrdiff_t stride = 64 / sizeof(Sample);

  explicit intra_block(std::uint8_t* block) : p_(reinterpret_cast<Sample*>(block)) {}

  int top(int x) const { return p_[x - stride]; }
  int left(int y) const { return p_[y * stride - 1]; }
  int corner() const { return p_[-stride - 1]; }

  // Writes value(x, y) to the W x H block (W up to 16), row by row from a
  // local row, so that the byte stores cannot alias what the values are made of.
  // Unrolled: with every position known the value's branches and neighbour
  // taps fold into a few loads per sample.
  template <int W, int H, class Value>
  [[gnu::always_inline]] void write(Value value) const {
    [&]<int... Y>(std::integer_sequence<int, Y...>) __attribute__((always_inline)) {
      (write_row<W>(Y, value), ...);
    }(std::make_integer_sequence<int, H>{});
  }

  void store_row(int y, const Sample* row, int w) const { std::memcpy(p_ + y * stride, row, w * sizeof(Sample)); }

  template <int W, class Value>
  [[gnu::always_inline]] void write_row(int y, Value& value) const {
    Sample row[W];
    [&]<int... X>(std::integer_sequence<int, X...>) __attribute__((always_inline)) {
      ((row[X] = static_cast<Sample>(value(X, y))), ...);
    }(std::make_integer_sequence<int, W>{});
    store_row(y, row, W);
  }

  // Value v in every sample of a row word (4 samples of 8 bits, 2 of 16).
  static std::uint32_t splat(int v) {
    return static_cast<std::uint32_t>(v) * (sizeof(Sample) == 1 ? 0x01010101u : 0x10001u);
  }

  // Rows y0 .. y0 + h - 1, samples x0 .. x0 + w - 1 (w a multiple of the
  // samples per word) filled with a row word.
  void fill(int x0, int y0, int w, int h, std::uint32_t word) const {
    const int words = w * static_cast<int>(sizeof(Sample)) / 4;
    for (int y = y0; y < y0 + h; ++y) {
      auto* row = reinterpret_cast<std::uint8_t*>(p_ + y * stride + x0);
      for (int i = 0; i < words; ++i) std::memcpy(row + 4 * i, &word, 4);
    }
  }

  // Copies the row above into rows 0 .. h - 1, w samples wide.
  void copy_top_down(int w, int h) const {
    const auto* above = reinterpret_cast<const std::uint8_t*>(p_ - stride);
    for (int y = 0; y < h; ++y)
      std::memcpy(reinterpret_cast<std::uint8_t*>(p_ + y * stride), above, w * sizeof(Sample));
  }

  // Fills row y with its left neighbour, w samples wide.
  void spread_left(int w, int h) const {
    for (int y = 0; y < h; ++y) fill(0, y, w, 1, splat(left(y)));
  }

 private:
  Sample* p_;
};

// Three-tap and two-tap reference filters of clause 8.3.
constexpr int filter3(int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; }
constexpr int average2(int a, int b) { return (a + b + 1) >> 1; }

// The neighbours of an N x N block on one line: e[N] is p[-1, -1],
// e[N + 1 + i] is p[i, -1] (i < 2N), e[N - 1 - i] is p[-1, i] (i < N), and
// e[3N + 1] repeats p[2N - 1, -1] so that diagonal down-left's last sample is
// a three-tap filter like the others. Diagonal steps on the block are steps
// along this line.
template <int N>
struct edge_line {
  static constexpr int c = N;
  int e[3 * N + 2];

  int& top(int i) { return e[c + 1 + i]; }
  int& left(int i) { return e[c - 1 - i]; }
  int& corner() { return e[c]; }
  int top(int i) const { return e[c + 1 + i]; }
  int left(int i) const { return e[c - 1 - i]; }
  int tap3(int k) const { return filter3(e[k - 1], e[k], e[k + 1]); }
  int tap2(int k) const { return average2(e[k], e[k + 1]); }
};

// Each writer needs: diagonal down-left top(0 .. 2N-1); diagonal down-right,
// vertical-right and horizontal-down corner(), left(0 .. N-1) and
// top(0 .. N-1); vertical-left top(0 .. N+N/2); horizontal-up left(0 .. N-1).
template <class Sample, int N>
void write_diag_down_left(const intra_block<Sample>& b, edge_line<N>& l) {
  constexpr int c = edge_line<N>::c;
  l.e[3 * N + 1] = l.top(2 * N - 1);
  b.template write<N, N>([&](int x, int y) __attribute__((always_inline)) { return l.tap3(c + 2 + x + y); });
}

template <class Sample, int N>
void write_diag_down_right(const intra_block<Sample>& b, const edge_line<N>& l) {
  constexpr int c = edge_line<N>::c;
  b.template write<N, N>([&](int x, int y) __attribute__((always_inline)) { return l.tap3(c + x - y); });
}

template <class Sample, int N>
void write_vertical_right(const intra_block<Sample>& b, const edge_line<N>& l) {
  constexpr int c = edge_line<N>::c;
  b.template write<N, N>([&](int x, int y) __attribute__((always_inline)) {
    const int z = 2 * x - y, m = x - (y >> 1);
    if (z >= 0 && (z & 1) == 0) return l.tap2(c + m);
    if (z >= -1) return l.tap3(c + m);
    return l.tap3(c + 1 - (y - 2 * x));
  });
}

template <class Sample, int N>
void write_horizontal_down(const intra_block<Sample>& b, const edge_line<N>& l) {
  constexpr int c = edge_line<N>::c;
  b.template write<N, N>([&](int x, int y) __attribute__((always_inline)) {
    const int z = 2 * y - x, n = y - (x >> 1);
    if (z >= 0 && (z & 1) == 0) return l.tap2(c - 1 - n);
    if (z >= -1) return l.tap3(c - n);
    return l.tap3(c - 1 + (x - 2 * y));
  });
}

template <class Sample, int N>
void write_vertical_left(const intra_block<Sample>& b, const edge_line<N>& l) {
  constexpr int c = edge_line<N>::c;
  b.template write<N, N>([&](int x, int y) __attribute__((always_inline)) {
    const int m = x + (y >> 1);
    return (y & 1) == 0 ? l.tap2(c + 1 + m) : l.tap3(c + 2 + m);
  });
}

template <class Sample, int N>
void write_horizontal_up(const intra_block<Sample>& b, const edge_line<N>& l) {
  constexpr int c = edge_line<N>::c;
  const int last = l.left(N - 1);
  const int before_last = (l.left(N - 2) + 3 * last + 2) >> 2;
  b.template write<N, N>([&](int x, int y) __attribute__((always_inline)) {
    const int z = x + 2 * y, n = y + (x >> 1);
    if (z > 2 * N - 3) return last;
    if (z == 2 * N - 3) return before_last;
    return (z & 1) == 0 ? l.tap2(c - 2 - n) : l.tap3(c - 2 - n);
  });
}

}  // namespace vl::detail
