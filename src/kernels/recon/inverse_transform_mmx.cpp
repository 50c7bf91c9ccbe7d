// Inverse transforms, MMX form: 4 lanes of 16 bits or 2 lanes of 32 bits per
// register, 8-byte block accesses. Leaves the MMX state to the caller.
#include <mmintrin.h>

#include <type_traits>

#include "kernels/recon/inverse_transform.h"
#include "kernels/recon/transform_passes.h"

namespace vl {
namespace {

// Wraps MMX registers in two small lane types, one for 16-bit and one for 32-bit coefficients,
// that offer the same operations under the same names. The public methods pick the type through
// mvec and pass it to the shared block templates, which can thus be written once for different
// register widths. The work is done in place on the caller's block.
template <class Coeff>
__m64 load64(const Coeff* p) { return *reinterpret_cast<const __m64*>(p); }
template <class Coeff>
void store64(Coeff* p, __m64 v) { *reinterpret_cast<__m64*>(p) = v; }

// Four 16-bit lanes.
struct m16x4 {
  using coeff = coeff16;
  static constexpr int lanes = 4;
  __m64 v;
  // Wraps on overflow instead of saturating, as the agreement between the forms assumes.
  friend m16x4 operator+(m16x4 a, m16x4 b) { return {_mm_add_pi16(a.v, b.v)}; }
  friend m16x4 operator-(m16x4 a, m16x4 b) { return {_mm_sub_pi16(a.v, b.v)}; }
  // Arithmetic shift: the sign is kept, so -64 >> 6 is -1.
  friend m16x4 operator>>(m16x4 a, int s) { return {_mm_srai_pi16(a.v, s)}; }
  static m16x4 load(const coeff* p) { return {load64(p)}; }
  static void store(coeff* p, m16x4 x) { store64(p, x.v); }
  static m16x4 splat(coeff c) { return {_mm_set1_pi16(c)}; }
  // Puts 32 in lane 0 and zero in the others, so adding it to the register that starts with c_00
  // changes that coefficient alone.
  static m16x4 dc_rounding() { return {_mm_cvtsi32_si64(32)}; }
  // Rounds all lanes at once, for a register that holds the DC in each of them.
  static m16x4 dc_rounding_all() { return {_mm_set1_pi16(32)}; }
  static void transpose(m16x4* r) {
    // Interleaving rows 0 and 1, then 2 and 3, leaves columns 0 and 1 in a0 and a2, columns 2 and
    // 3 in a1 and a3. Joining 32-bit halves then gives whole columns. The temporaries are needed
    // because r is overwritten.
    const __m64 a0 = _mm_unpacklo_pi16(r[0].v, r[1].v), a1 = _mm_unpackhi_pi16(r[0].v, r[1].v);
    const __m64 a2 = _mm_unpacklo_pi16(r[2].v, r[3].v), a3 = _mm_unpackhi_pi16(r[2].v, r[3].v);
    r[0].v = _mm_unpacklo_pi32(a0, a2);
    r[1].v = _mm_unpackhi_pi32(a0, a2);
    r[2].v = _mm_unpacklo_pi32(a1, a3);
    r[3].v = _mm_unpackhi_pi32(a1, a3);
  }
};

// Two 32-bit lanes.
struct m32x2 {
  using coeff = coeff32;
  static constexpr int lanes = 2;
  __m64 v;
  friend m32x2 operator+(m32x2 a, m32x2 b) { return {_mm_add_pi32(a.v, b.v)}; }
  friend m32x2 operator-(m32x2 a, m32x2 b) { return {_mm_sub_pi32(a.v, b.v)}; }
  friend m32x2 operator>>(m32x2 a, int s) { return {_mm_srai_pi32(a.v, s)}; }
  static m32x2 load(const coeff* p) { return {load64(p)}; }
  static void store(coeff* p, m32x2 x) { store64(p, x.v); }
  static m32x2 splat(coeff c) { return {_mm_set1_pi32(c)}; }
  // Lane 1 stays zero, so only the first coefficient of the pair is rounded.
  static m32x2 dc_rounding() { return {_mm_cvtsi32_si64(32)}; }
  static m32x2 dc_rounding_all() { return {_mm_set1_pi32(32)}; }
  static void transpose(m32x2* r) {
    // Both results are formed before r changes: (1, 2) and (3, 4) become (1, 3) and (2, 4).
    const __m64 lo = _mm_unpacklo_pi32(r[0].v, r[1].v), hi = _mm_unpackhi_pi32(r[0].v, r[1].v);
    r[0].v = lo;
    r[1].v = hi;
  }
};

template <class Coeff>
using mvec = std::conditional_t<std::is_same_v<Coeff, coeff16>, m16x4, m32x2>;

}  // namespace

template <class Coeff>
void inverse_transform_mmx::inverse_transform4x4(void* coeffs) {
  detail::transform_block_simd<mvec<Coeff>, 4>(static_cast<Coeff*>(coeffs));
}
template <class Coeff>
void inverse_transform_mmx::inverse_transform4x4_dc_only(void* coeffs) {
  detail::dc_only_block_simd<mvec<Coeff>, 4>(static_cast<Coeff*>(coeffs));
}
template <class Coeff>
void inverse_transform_mmx::inverse_transform8x8(void* coeffs) {
  // The condition depends on Coeff, so it fires only if someone instantiates the 32-bit version;
  // make_transform8x8_pair avoids that by pointing to the plain transform.
  static_assert(std::is_same_v<Coeff, coeff16>, "no MMX 8x8 transform on 32-bit coefficients");
  detail::transform_block_simd<m16x4, 8>(static_cast<Coeff*>(coeffs));
}
template <class Coeff>
void inverse_transform_mmx::inverse_transform8x8_dc_only(void* coeffs) {
  // Unlike the full transform this works for both coefficient types, since it needs no passes over
  // the block.
  detail::dc_only_block_simd<mvec<Coeff>, 8>(static_cast<Coeff*>(coeffs));
}

// The full 8x8 transform is listed for coeff16 alone; adding coeff32 would trip the assertion
// above.
template void inverse_transform_mmx::inverse_transform4x4<coeff16>(void*);
template void inverse_transform_mmx::inverse_transform4x4_dc_only<coeff16>(void*);
template void inverse_transform_mmx::inverse_transform8x8<coeff16>(void*);
template void inverse_transform_mmx::inverse_transform8x8_dc_only<coeff16>(void*);
template void inverse_transform_mmx::inverse_transform4x4<coeff32>(void*);
template void inverse_transform_mmx::inverse_transform4x4_dc_only<coeff32>(void*);
template void inverse_transform_mmx::inverse_transform8x8_dc_only<coeff32>(void*);

}  // namespace vl
