// What every picture driver shares: row addressing, the staging of 9- to
// 12-bit source rows into 8-bit scratch rows before a kernel reads them, and
// the row steps built on that staging.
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

// Whether the source holds 9- to 12-bit samples in 16-bit words (else 8-bit
// samples in bytes).
inline bool cc_deep_source(const conversion_params* p) { return p->src_bit_depth != 8; }

// The 8-bit form of each source row a kernel is about to read: an 8-bit row
// as it is; a deeper row reduced into the next wide scratch row (0, 1, ... in
// the order the rows are staged; one stage serves one kernel call). The
// caller's record keeps the source rows.
//
// The stage and the shared row steps of the drivers are forced inline, so
// that a driver's row loop stays one function with no call per row but the
// kernels' own.
template <cc_shift_row_fn Shift>
struct cc_row_stage {
  const conversion_params* p;
  int next = 0;

  [[gnu::always_inline]] const std::uint8_t* operator()(const std::uint8_t* src, std::int32_t count) {
    if (!cc_deep_source(p)) return src;
    const cc_shift_row_args s{src, p->scratch_wide_row[next++], count};
    Shift(&s, p->src_bit_depth);
    return s.dst;
  }
};

// Converts one Y/U/V row. With deeper samples the luma row (width samples)
// goes to wide scratch row 0 and the chroma rows (width / 2 each) to rows 1
// and 2 before the kernel reads them.
template <cc_yuv_row_fn Row, cc_shift_row_fn Shift>
void emit_yuv_row(const conversion_params* p, const cc_yuv_row_args& a) {
  if (!cc_deep_source(p)) {
    Row(&a);
    return;
  }
  cc_row_stage<Shift> stage{p};
  const cc_yuv_row_args staged{stage(a.y, a.width), stage(a.u, a.width >> 1), stage(a.v, a.width >> 1), a.dst,
                               a.width};
  Row(&staged);
}

// Moves one row of `count` samples of a plane into an 8-bit destination row:
// a copy, or a reduction into wide scratch row 0 and a copy from there.
template <cc_copy_row_fn Copy, cc_shift_row_fn Shift>
void transfer_row(const conversion_params* p, const std::uint8_t* src, std::uint8_t* dst, std::int32_t count) {
  cc_row_stage<Shift> stage{p};
  const cc_copy_row_args c{stage(src, count), dst, count};
  Copy(&c);
}

// The rounded mean `Mean` (a plane blend or a chroma halving) of rows `a` and
// `b` of one plane, `count` samples into `out`; deeper rows are reduced into
// wide scratch rows 0 and 1 first.
template <cc_blend_row_fn Mean, cc_shift_row_fn Shift>
[[gnu::always_inline]] inline void mean_of_rows(const conversion_params* p, const std::uint8_t* a,
                                                const std::uint8_t* b, std::uint8_t* out, std::int32_t count) {
  cc_row_stage<Shift> stage{p};
  const cc_blend_row_args m{stage(a, count), stage(b, count), out, count};
  Mean(&m);
}

}  // namespace vl::detail
