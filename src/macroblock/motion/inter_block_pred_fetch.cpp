// Clamped copies of reference blocks.
#include "macroblock/motion/inter_block_pred.h"

#include <cstring>

namespace vl {

namespace {

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Sample type of the plane S, of the copy D; D = S << shift.
template <class S, class D>
void fetch(std::uint8_t* dst, const std::uint8_t* origin, std::ptrdiff_t pitch, int width, int height, int x, int y,
           int n, int m, int shift) {
  // Columns [lead, lead + run) of the copy come from the plane row directly.
  const int first = clamp(x, 0, width - 1);
  const int last = clamp(x + n - 1, 0, width - 1);
  // Left padding count, at most n: with width 16, x = -3 and n = 9, first = 0, last = 5, lead = 3
  // and run = 6, so nothing is left for the right edge.
  const int lead = clamp(-x, 0, n);
  // A block wholly beside the plane still has first == last, which would count one sample; run
  // must be 0 there, or a block on the left, where lead is already n, would write out[n].
  const int run = x + n <= 0 || x >= width ? 0 : last - first + 1;
  for (int j = 0; j < m; ++j) {
    const int sy = clamp(y + j, 0, height - 1);
    // pitch counts bytes, so the row is found before the cast; x and n count samples.
    const S* row = reinterpret_cast<const S*>(origin + sy * pitch);
    D* out = reinterpret_cast<D*>(dst + j * fetch_pitch);
    const D left = static_cast<D>(row[first] << shift);
    const D right = static_cast<D>(row[last] << shift);
    int i = 0;
    for (; i < lead; ++i) out[i] = left;
    if constexpr (sizeof(S) == sizeof(D)) {
      // The bytes are copied unshifted, so S and D of equal size require shift 0.
      if (run > 0) std::memcpy(out + i, row + first, static_cast<std::size_t>(run) * sizeof(S));
      i += run;
    } else {
      for (int k = 0; k < run; ++k, ++i) out[i] = static_cast<D>(row[first + k] << shift);
    }
    for (; i < n; ++i) out[i] = right;
  }
}

}  // namespace

void fetch_ref_block_clamped(std::uint8_t* dst, const std::uint8_t* origin, std::ptrdiff_t pitch, int width,
                             int height, int x, int y, int n, int m) {
  fetch<std::uint8_t, std::uint8_t>(dst, origin, pitch, width, height, x, y, n, m, 0);
}

void fetch_ref_block_clamped_16bit(std::uint8_t* dst, const std::uint8_t* origin, std::ptrdiff_t pitch, int width,
                                   int height, int x, int y, int n, int m) {
  fetch<std::uint16_t, std::uint16_t>(dst, origin, pitch, width, height, x, y, n, m, 0);
}

void fetch_ref_block_widened(std::uint8_t* dst, const std::uint8_t* origin, std::ptrdiff_t pitch, int width,
                             int height, int x, int y, int n, int m, int bit_depth) {
  // At bit_depth 10 the shift is 2 and sample 255 becomes 1020; a bit_depth below 8 would give a
  // negative shift.
  fetch<std::uint8_t, std::uint16_t>(dst, origin, pitch, width, height, x, y, n, m, bit_depth - 8);
}

}  // namespace vl
