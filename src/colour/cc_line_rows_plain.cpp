// Line filter row kernels, plain form.
#include <cstddef>
#include <cstdint>

#include "colour/cc_line_rows.h"

namespace vl::detail {

void cc_row_blend_plane_plain(const cc_blend_row_args* a) {
  for (std::ptrdiff_t i = a->width - 1; i >= 0; --i)
    a->dst[i] = static_cast<std::uint8_t>((a->a[i] + a->b[i] + 1) >> 1);
}

}  // namespace vl::detail
