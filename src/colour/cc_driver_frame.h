// What every picture driver shares: row addressing and the staging of 9- to
// 12-bit source rows into 8-bit scratch rows before a kernel reads them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/cc_row_args.h"
#include "colour/conversion_params.h"

namespace vl::detail {

// Row r of a plane. Only rows inside the plane are ever formed.
template <typename T>
T* row_at(T* base, std::int32_t stride, std::ptrdiff_t r) {
  return base + r * static_cast<std::ptrdiff_t>(stride);
}

// Row r of a plane of n rows (n >= 1) as a schedule names it: r itself, or,
// outside the plane, the nearest row of the same parity (field), or the
// nearest row when the plane has none of that parity.
constexpr std::int32_t cc_field_row(std::int32_t r, std::int32_t n) {
  if (r >= 0 && r < n) return r;
  const std::int32_t parity = r & 1;
  if (r < 0) return parity < n ? parity : 0;
  const std::int32_t last = ((n - 1) & 1) == parity ? n - 1 : n - 2;
  return last >= 0 ? last : n - 1;
}

// Converts one Y/U/V row. With deeper samples the luma row (width samples)
// goes to wide scratch row 0 and the chroma rows (width / 2 each) to rows 1
// and 2 before the kernel reads them; the caller's record keeps the source rows.
template <cc_yuv_row_fn Row, cc_shift_row_fn Shift>
void emit_yuv_row(const conversion_params* p, const cc_yuv_row_args& a) {
  if (p->src_bit_depth == 8) {
    Row(&a);
    return;
  }
  const std::uint32_t depth = p->src_bit_depth;
  const cc_shift_row_args sy{a.y, p->scratch_wide_row[0], a.width};
  const cc_shift_row_args su{a.u, p->scratch_wide_row[1], a.width >> 1};
  const cc_shift_row_args sv{a.v, p->scratch_wide_row[2], a.width >> 1};
  Shift(&sy, depth);
  Shift(&su, depth);
  Shift(&sv, depth);
  const cc_yuv_row_args staged{sy.dst, su.dst, sv.dst, a.dst, a.width};
  Row(&staged);
}

// Moves one row of `count` samples of a plane into an 8-bit destination row:
// a copy, or a reduction into wide scratch row 0 and a copy from there.
template <cc_copy_row_fn Copy, cc_shift_row_fn Shift>
void transfer_row(const conversion_params* p, const std::uint8_t* src, std::uint8_t* dst, std::int32_t count) {
  if (p->src_bit_depth == 8) {
    const cc_copy_row_args c{src, dst, count};
    Copy(&c);
    return;
  }
  const cc_shift_row_args s{src, p->scratch_wide_row[0], count};
  Shift(&s, p->src_bit_depth);
  const cc_copy_row_args c{s.dst, dst, count};
  Copy(&c);
}

}  // namespace vl::detail
