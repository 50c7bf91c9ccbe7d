// Definitions of the entry points declared in luma_interp.h, chroma_interp.h and
// weighted_pred.h: each forwards to its kernel class's template. Included only by
// the kernel translation units, which instantiate the entry classes of their own
// kernel classes explicitly, so that the tables can take the entries' addresses
// in constant expressions of any translation unit.
#pragma once

#include "kernels/interp/chroma_interp.h"
#include "kernels/interp/luma_interp.h"
#include "kernels/interp/weighted_pred.h"

namespace vl {

// Luma: x{dx}y{dy} runs position (dx, dy).

template <class K>
void luma_interp_entries<K>::x0y0(std::uint8_t* d, const std::uint8_t* s, std::ptrdiff_t p, int r) {
  K::template run<0, 0>(d, s, p, r);
}

template <class K>
void luma_interp_entries<K>::x1y0(std::uint8_t* d, const std::uint8_t* s, std::ptrdiff_t p, int r) {
  K::template run<1, 0>(d, s, p, r);
}

template <class K>
void luma_interp_entries<K>::x2y0(std::uint8_t* d, const std::uint8_t* s, std::ptrdiff_t p, int r) {
  K::template run<2, 0>(d, s, p, r);
}

template <class K>
void luma_interp_entries<K>::x3y0(std::uint8_t* d, const std::uint8_t* s, std::ptrdiff_t p, int r) {
  K::template run<3, 0>(d, s, p, r);
}

template <class K>
void luma_interp_entries<K>::x0y1(std::uint8_t* d, const std::uint8_t* s, std::ptrdiff_t p, int r) {
  K::template run<0, 1>(d, s, p, r);
}

template <class K>
void luma_interp_entries<K>::x1y1(std::uint8_t* d, const std::uint8_t* s, std::ptrdiff_t p, int r) {
  K::template run<1, 1>(d, s, p, r);
}

template <class K>
void luma_interp_entries<K>::x2y1(std::uint8_t* d, const std::uint8_t* s, std::ptrdiff_t p, int r) {
  K::template run<2, 1>(d, s, p, r);
}

template <class K>
void luma_interp_entries<K>::x3y1(std::uint8_t* d, const std::uint8_t* s, std::ptrdiff_t p, int r) {
  K::template run<3, 1>(d, s, p, r);
}

template <class K>
void luma_interp_entries<K>::x0y2(std::uint8_t* d, const std::uint8_t* s, std::ptrdiff_t p, int r) {
  K::template run<0, 2>(d, s, p, r);
}

template <class K>
void luma_interp_entries<K>::x1y2(std::uint8_t* d, const std::uint8_t* s, std::ptrdiff_t p, int r) {
  K::template run<1, 2>(d, s, p, r);
}

template <class K>
void luma_interp_entries<K>::x2y2(std::uint8_t* d, const std::uint8_t* s, std::ptrdiff_t p, int r) {
  K::template run<2, 2>(d, s, p, r);
}

template <class K>
void luma_interp_entries<K>::x3y2(std::uint8_t* d, const std::uint8_t* s, std::ptrdiff_t p, int r) {
  K::template run<3, 2>(d, s, p, r);
}

template <class K>
void luma_interp_entries<K>::x0y3(std::uint8_t* d, const std::uint8_t* s, std::ptrdiff_t p, int r) {
  K::template run<0, 3>(d, s, p, r);
}

template <class K>
void luma_interp_entries<K>::x1y3(std::uint8_t* d, const std::uint8_t* s, std::ptrdiff_t p, int r) {
  K::template run<1, 3>(d, s, p, r);
}

template <class K>
void luma_interp_entries<K>::x2y3(std::uint8_t* d, const std::uint8_t* s, std::ptrdiff_t p, int r) {
  K::template run<2, 3>(d, s, p, r);
}

template <class K>
void luma_interp_entries<K>::x3y3(std::uint8_t* d, const std::uint8_t* s, std::ptrdiff_t p, int r) {
  K::template run<3, 3>(d, s, p, r);
}

// Chroma: w{8,4,2} runs width W.

template <class K>
void chroma_interp_entries<K>::w8(std::uint8_t* dcb, std::uint8_t* dcr, const std::uint8_t* scb,
                                    const std::uint8_t* scr, std::ptrdiff_t p, int r,
                                    const chroma_weight_record* wt) {
  K::template run<8>(dcb, dcr, scb, scr, p, r, wt);
}

template <class K>
void chroma_interp_entries<K>::w4(std::uint8_t* dcb, std::uint8_t* dcr, const std::uint8_t* scb,
                                    const std::uint8_t* scr, std::ptrdiff_t p, int r,
                                    const chroma_weight_record* wt) {
  K::template run<4>(dcb, dcr, scb, scr, p, r, wt);
}

template <class K>
void chroma_interp_entries<K>::w2(std::uint8_t* dcb, std::uint8_t* dcr, const std::uint8_t* scb,
                                    const std::uint8_t* scr, std::ptrdiff_t p, int r,
                                    const chroma_weight_record* wt) {
  K::template run<2>(dcb, dcr, scb, scr, p, r, wt);
}

// Weighted prediction: w{16,8,4,2} runs width W.

template <class K>
void wpred_single_entries<K>::w16(std::uint8_t* b, int lwd, int wt, int o, int r) {
  K::template single<16>(b, lwd, wt, o, r);
}

template <class K>
void wpred_single_entries<K>::w8(std::uint8_t* b, int lwd, int wt, int o, int r) {
  K::template single<8>(b, lwd, wt, o, r);
}

template <class K>
void wpred_single_entries<K>::w4(std::uint8_t* b, int lwd, int wt, int o, int r) {
  K::template single<4>(b, lwd, wt, o, r);
}

template <class K>
void wpred_single_entries<K>::w2(std::uint8_t* b, int lwd, int wt, int o, int r) {
  K::template single<2>(b, lwd, wt, o, r);
}

template <class K>
void wpred_bi_entries<K>::w16(std::uint8_t* b0, const std::uint8_t* b1, int lwd, int w0, int w1, int o, int r) {
  K::template bi<16>(b0, b1, lwd, w0, w1, o, r);
}

template <class K>
void wpred_bi_entries<K>::w8(std::uint8_t* b0, const std::uint8_t* b1, int lwd, int w0, int w1, int o, int r) {
  K::template bi<8>(b0, b1, lwd, w0, w1, o, r);
}

template <class K>
void wpred_bi_entries<K>::w4(std::uint8_t* b0, const std::uint8_t* b1, int lwd, int w0, int w1, int o, int r) {
  K::template bi<4>(b0, b1, lwd, w0, w1, o, r);
}

template <class K>
void wpred_bi_entries<K>::w2(std::uint8_t* b0, const std::uint8_t* b1, int lwd, int w0, int w1, int o, int r) {
  K::template bi<2>(b0, b1, lwd, w0, w1, o, r);
}

}  // namespace vl
