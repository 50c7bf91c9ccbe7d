// Line filter row kernels, MMX and MMX-extension forms.
#include <cstddef>
#include <cstdint>

#include "colour/cc_line_rows.h"
#include "colour/cc_mmx_io.h"

namespace vl::detail {

void cc_row_blend_plane_mmx(const cc_blend_row_args* a) {
  const __m64 zero = _mm_setzero_si64(), one = _mm_set1_pi16(1);
  std::ptrdiff_t i = a->width - 4;
  do {
    const __m64 s = _mm_add_pi16(_mm_unpacklo_pi8(cc_load4(a->a + i), zero), _mm_unpacklo_pi8(cc_load4(a->b + i), zero));
    const __m64 m = _mm_srli_pi16(_mm_add_pi16(s, one), 1);
    cc_store4(a->dst + i, _mm_packs_pu16(m, m));
    i -= 4;
  } while (i >= 0);
}

void cc_row_blend_plane_mmxext(const cc_blend_row_args* a) {
  std::ptrdiff_t i = a->width - 8;
  do {
    cc_store8<true>(a->dst + i, _mm_avg_pu8(cc_load8(a->a + i), cc_load8(a->b + i)));
    i -= 4;
  } while (i >= 0);
}

}  // namespace vl::detail
