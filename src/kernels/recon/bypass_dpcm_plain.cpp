// Transform-bypass residual DPCM, plain form.
#include <cstdint>
#include <type_traits>

#include "kernels/recon/bypass_dpcm.h"

namespace vl {
namespace {

// Width and height in residuals, not in bytes or blocks.
struct shape_info {
  int w, h;
};

constexpr shape_info info(dpcm_shape s) {
  switch (s) {
    case dpcm_shape::luma16x16: return {16, 16};
    case dpcm_shape::block8x8: return {8, 8};
    case dpcm_shape::block4x4: return {4, 4};
    case dpcm_shape::chroma420: return {8, 8};
    case dpcm_shape::chroma422: return {8, 16};
  }
  // Not reached for the listed enumerators; it gives a value on the remaining path. A new shape
  // without a case would get an empty 0x0 size.
  return {0, 0};
}

// Index of residual (x, y) of the shape in its coefficient layout.
template <dpcm_shape Shape>
constexpr int index_of(int x, int y) {
  if constexpr (Shape == dpcm_shape::block8x8) return 8 * y + x;
  else if constexpr (Shape == dpcm_shape::block4x4) return 4 * y + x;
  else {
    // Chroma is two blocks wide in both formats: (5, 9) lies in block 2 * 2 + 1 = 5, so its index
    // is 80 + 4 + 1 = 85.
    int block = 2 * (y / 4) + x / 4;  // chroma: 4x4 blocks in raster order
    // Luma numbers the 8x8 quadrants first and the 4x4 blocks inside each second: (6, 9) gives 8 +
    // 0 + 0 + 1 = block 9 and index 144 + 4 + 2 = 150.
    if constexpr (Shape == dpcm_shape::luma16x16)
      block = 8 * (y / 8) + 4 * (x / 8) + 2 * ((y / 4) % 2) + (x / 4) % 2;
    return 16 * block + 4 * (y % 4) + x % 4;
  }
}

// The indices of a shape in raster order of its samples.
template <dpcm_shape Shape>
struct layout {
  static constexpr shape_info s = info(Shape);
  // The largest index is 255, from the 16x16 shape, so 16 bits are ample.
  std::uint16_t at[s.h][s.w];
  constexpr layout() : at{} {
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) at[y][x] = static_cast<std::uint16_t>(index_of<Shape>(x, y));
  }
};

template <class Coeff>
Coeff wrapping_add(Coeff a, Coeff b) {
  using U = std::make_unsigned_t<Coeff>;
  // Adding as unsigned avoids signed overflow, which is undefined, and wraps instead: with 16-bit
  // residuals 32767 + 1 gives -32768.
  return static_cast<Coeff>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}

}  // namespace

// The pointer is untyped, so the caller must pick the instantiation whose Coeff matches the
// buffer, which holds width times height residuals.
template <class Coeff, dpcm_shape Shape, bool Vertical>
void bypass_dpcm_plain::bypass_dpcm(void* coeffs) {
  auto* c = static_cast<Coeff*>(coeffs);
  // Built at compile time, so the loops just look indices up.
  static constexpr layout<Shape> l;
  constexpr shape_info s = info(Shape);
  if constexpr (Vertical) {
    // Row 0 is already its own sum. Rows must go top down, since each adds the finished sum above
    // it: a column 3, 1, -2 becomes 3, 4, 2. The sums run on across 4x4 block edges through the
    // full height.
    for (int y = 1; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) c[l.at[y][x]] = wrapping_add(c[l.at[y][x]], c[l.at[y - 1][x]]);
  } else {
    // The same along each row, left to right, with column 0 left as it is.
    for (int y = 0; y < s.h; ++y)
      for (int x = 1; x < s.w; ++x) c[l.at[y][x]] = wrapping_add(c[l.at[y][x]], c[l.at[y][x - 1]]);
  }
}

// Each shape, direction and coefficient width that make_bypass_dpcm_group points at needs its
// instantiation here, as the template body is not in the header.
template void bypass_dpcm_plain::bypass_dpcm<coeff16, dpcm_shape::luma16x16, true>(void*);
template void bypass_dpcm_plain::bypass_dpcm<coeff16, dpcm_shape::luma16x16, false>(void*);
template void bypass_dpcm_plain::bypass_dpcm<coeff16, dpcm_shape::block8x8, true>(void*);
template void bypass_dpcm_plain::bypass_dpcm<coeff16, dpcm_shape::block8x8, false>(void*);
template void bypass_dpcm_plain::bypass_dpcm<coeff16, dpcm_shape::block4x4, true>(void*);
template void bypass_dpcm_plain::bypass_dpcm<coeff16, dpcm_shape::block4x4, false>(void*);
template void bypass_dpcm_plain::bypass_dpcm<coeff16, dpcm_shape::chroma420, true>(void*);
template void bypass_dpcm_plain::bypass_dpcm<coeff16, dpcm_shape::chroma420, false>(void*);
template void bypass_dpcm_plain::bypass_dpcm<coeff16, dpcm_shape::chroma422, true>(void*);
template void bypass_dpcm_plain::bypass_dpcm<coeff16, dpcm_shape::chroma422, false>(void*);
template void bypass_dpcm_plain::bypass_dpcm<coeff32, dpcm_shape::luma16x16, true>(void*);
template void bypass_dpcm_plain::bypass_dpcm<coeff32, dpcm_shape::luma16x16, false>(void*);
template void bypass_dpcm_plain::bypass_dpcm<coeff32, dpcm_shape::block8x8, true>(void*);
template void bypass_dpcm_plain::bypass_dpcm<coeff32, dpcm_shape::block8x8, false>(void*);
template void bypass_dpcm_plain::bypass_dpcm<coeff32, dpcm_shape::block4x4, true>(void*);
template void bypass_dpcm_plain::bypass_dpcm<coeff32, dpcm_shape::block4x4, false>(void*);
template void bypass_dpcm_plain::bypass_dpcm<coeff32, dpcm_shape::chroma420, true>(void*);
template void bypass_dpcm_plain::bypass_dpcm<coeff32, dpcm_shape::chroma420, false>(void*);
template void bypass_dpcm_plain::bypass_dpcm<coeff32, dpcm_shape::chroma422, true>(void*);
template void bypass_dpcm_plain::bypass_dpcm<coeff32, dpcm_shape::chroma422, false>(void*);

}  // namespace vl
