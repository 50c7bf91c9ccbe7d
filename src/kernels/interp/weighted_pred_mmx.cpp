// Weighted sample prediction, MMX form, 8-bit samples.
//
// As the SSE2 form on four lanes: (p, 0) or (p0, p1) word pairs multiplied and
// added with (w, 0) or (w0, w1) into exact 32-bit products, the rounding term R
// added in 32 bits, an arithmetic shift, signed packing to 16 bits and unsigned
// packing to bytes (the clip to 0 .. 255). Rows are done one at a time in groups
// of up to 4 samples, and exactly W samples of each row are stored.
//
// The kernels leave the MMX state in use; the caller runs leave_mmx_state.
#include <mmintrin.h>

#include <cstring>

#include "kernels/interp/inter_entry_points.h"
#include "kernels/interp/simd_access.h"

namespace vl {
namespace {

constexpr std::ptrdiff_t pitch = 64;

using detail::mmx::load;
using detail::mmx::store;

struct weigher {
  __m64 w, round, shift;
  __m64 apply(__m64 pairs_lo, __m64 pairs_hi) const {
    const __m64 lo = _mm_sra_pi32(_mm_add_pi32(_mm_madd_pi16(pairs_lo, w), round), shift);
    const __m64 hi = _mm_sra_pi32(_mm_add_pi32(_mm_madd_pi16(pairs_hi, w), round), shift);
    const __m64 v = _mm_packs_pi32(lo, hi);
    return _mm_packs_pu16(v, v);
  }
};

}  // namespace

template <int BitDepth>
struct wpred_mmx {
  static_assert(BitDepth == 8, "no MMX form for 16-bit samples");

  template <int W>
  static void single(std::uint8_t* block, int log_wd, int w, int o, int rows) {
    const int round = static_cast<int>((static_cast<unsigned>(o) << log_wd) + ((1u << log_wd) >> 1));
    const weigher k{_mm_set1_pi32(static_cast<std::uint16_t>(w)), _mm_set1_pi32(round), _mm_cvtsi32_si64(log_wd)};
    const __m64 z = _mm_setzero_si64();
    constexpr int n = W < 4 ? W : 4;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < W; x += n) {
        std::uint8_t* p = block + y * pitch + x;
        const __m64 s = _mm_unpacklo_pi8(load<n>(p), z);
        store<n>(p, k.apply(_mm_unpacklo_pi16(s, z), _mm_unpackhi_pi16(s, z)));
      }
  }

  template <int W>
  static void bi(std::uint8_t* block0, const std::uint8_t* block1, int log_wd, int w0, int w1, int o, int rows) {
    const int round = static_cast<int>(((static_cast<unsigned>(o) + 1u) | 1u) << log_wd);
    const int pair = static_cast<int>(static_cast<std::uint16_t>(w0) | (static_cast<unsigned>(w1) << 16));
    const weigher k{_mm_set1_pi32(pair), _mm_set1_pi32(round), _mm_cvtsi32_si64(log_wd + 1)};
    const __m64 z = _mm_setzero_si64();
    constexpr int n = W < 4 ? W : 4;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < W; x += n) {
        std::uint8_t* p = block0 + y * pitch + x;
        const __m64 s0 = _mm_unpacklo_pi8(load<n>(p), z);
        const __m64 s1 = _mm_unpacklo_pi8(load<n>(block1 + y * pitch + x), z);
        store<n>(p, k.apply(_mm_unpacklo_pi16(s0, s1), _mm_unpackhi_pi16(s0, s1)));
      }
  }
};

template struct wpred_single_entries<wpred_mmx<8>>;
template struct wpred_bi_entries<wpred_mmx<8>>;

}  // namespace vl
