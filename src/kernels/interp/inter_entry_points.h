// Definitions of the entry points declared in luma_interp.h, chroma_interp.h and
// weighted_pred.h: each forwards to its kernel class's template. Included only by
// the kernel translation units, which instantiate the entry classes of their own
// kernel classes explicitly; the definitions of the `group` and `set` members,
// which every explicit instantiation defines, take the address of each entry, so
// that the unit holds them and the tables of any unit can name them.
#pragma once

#include <utility>

#include "kernels/interp/chroma_interp.h"
#include "kernels/interp/luma_interp.h"
#include "kernels/interp/weighted_pred.h"

namespace vl {

template <class K>
template <int Slot>
void luma_interp_entries<K>::at(std::uint8_t* d, const std::uint8_t* s, std::ptrdiff_t p, int r) {
  K::template run<Slot % 4, Slot / 4>(d, s, p, r);
}

template <class K>
const luma_interp_group luma_interp_entries<K>::group = make_luma_interp_group<K>();

template <class K>
template <int W>
void chroma_interp_entries<K>::at(std::uint8_t* dcb, std::uint8_t* dcr, const std::uint8_t* scb,
                                  const std::uint8_t* scr, std::ptrdiff_t p, int r, const chroma_weight_record* wt) {
  K::template run<W>(dcb, dcr, scb, scr, p, r, wt);
}

template <class K>
const chroma_interp_set chroma_interp_entries<K>::set = chroma_interp_set_of<K>();

template <class K>
template <int W>
void wpred_single_entries<K>::at(std::uint8_t* b, int lwd, int wt, int o, int r) {
  K::template single<W>(b, lwd, wt, o, r);
}

template <class K>
const wpred_single_set wpred_single_entries<K>::set = make_wpred_single_set<K>();

template <class K>
template <int W>
void wpred_bi_entries<K>::at(std::uint8_t* b0, const std::uint8_t* b1, int lwd, int w0, int w1, int o, int r) {
  K::template bi<W>(b0, b1, lwd, w0, w1, o, r);
}

template <class K>
const wpred_bi_set wpred_bi_entries<K>::set = make_wpred_bi_set<K>();

}  // namespace vl
