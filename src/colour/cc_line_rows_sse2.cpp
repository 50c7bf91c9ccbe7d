// Line filter row kernels, SSE2 form.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "colour/cc_line_rows.h"

namespace vl::detail {

void cc_row_blend_plane_sse2(const cc_blend_row_args* a) {
  std::ptrdiff_t i = a->width - 16;
  do {
    const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(a->a + i));
    const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(a->b + i));
    _mm_store_si128(reinterpret_cast<__m128i*>(a->dst + i), _mm_avg_epu8(x, y));
    i -= 16;
  } while (i >= 0);
}

}  // namespace vl::detail
