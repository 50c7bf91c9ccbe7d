// Line filter row kernels, MMX and MMX-extension forms.
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "colour/cc_line_rows.h"

namespace vl::detail {

namespace {

__m64 load8(const void* p) {
  __m64 m;
  std::memcpy(&m, p, 8);
  return m;
}

__m64 load4(const void* p) {
  std::int32_t t;
  std::memcpy(&t, p, 4);
  return _mm_cvtsi32_si64(t);
}

}  // namespace

void cc_row_blend_plane_mmx(const cc_blend_row_args* a) {
  const __m64 zero = _mm_setzero_si64(), one = _mm_set1_pi16(1);
  std::ptrdiff_t i = a->width - 4;
  do {
    const __m64 s = _mm_add_pi16(_mm_unpacklo_pi8(load4(a->a + i), zero), _mm_unpacklo_pi8(load4(a->b + i), zero));
    const __m64 m = _mm_srli_pi16(_mm_add_pi16(s, one), 1);
    const std::int32_t t = _mm_cvtsi64_si32(_mm_packs_pu16(m, m));
    std::memcpy(a->dst + i, &t, 4);
    i -= 4;
  } while (i >= 0);
}

void cc_row_blend_plane_mmxext(const cc_blend_row_args* a) {
  std::ptrdiff_t i = a->width - 8;
  do {
    _mm_stream_pi(reinterpret_cast<__m64*>(a->dst + i), _mm_avg_pu8(load8(a->a + i), load8(a->b + i)));
    i -= 4;
  } while (i >= 0);
}

}  // namespace vl::detail
