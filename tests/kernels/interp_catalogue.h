// Catalogue of the inter-prediction entry points under test: one record per
// slot of every form and depth, with the plain entry of the same slot.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "kernels/interp/chroma_interp.h"
#include "kernels/interp/luma_interp.h"
#include "kernels/interp/weighted_pred.h"

namespace vl::test {

struct luma_case {
  std::string name;  // form_depth_op width _x dx y dy
  int depth;
  interp_op op;
  int width;
  int slot;
  luma_interp_fn fn;
  luma_interp_fn plain_fn;
};

inline void add_luma_triples(std::vector<luma_case>& out, const std::string& form, int depth,
                             const luma_interp_triple& put, const luma_interp_triple& avg,
                             const luma_interp_triple& plain_put, const luma_interp_triple& plain_avg) {
  constexpr int widths[] = {16, 8, 4};
  for (const interp_op op : {interp_op::put, interp_op::avg})
    for (int g = 0; g < 3; ++g)
      for (int slot = 0; slot < 16; ++slot) {
        const bool a = op == interp_op::avg;
        out.push_back({form + "_" + std::to_string(depth) + "bit_" + (a ? "avg" : "put") + std::to_string(widths[g]) +
                           "_x" + std::to_string(slot & 3) + "y" + std::to_string(slot >> 2),
                       depth, op, widths[g], slot, (a ? avg : put)[g][slot], (a ? plain_avg : plain_put)[g][slot]});
      }
}

inline std::vector<luma_case> luma_catalogue() {
  std::vector<luma_case> out;
  constexpr auto p8 = make_luma_interp_triple<luma_interp_plain, interp_op::put, 8>();
  constexpr auto a8 = make_luma_interp_triple<luma_interp_plain, interp_op::avg, 8>();
  constexpr auto p9 = make_luma_interp_triple<luma_interp_plain, interp_op::put, 9>();
  constexpr auto a9 = make_luma_interp_triple<luma_interp_plain, interp_op::avg, 9>();
  constexpr auto p10 = make_luma_interp_triple<luma_interp_plain, interp_op::put, 10>();
  constexpr auto a10 = make_luma_interp_triple<luma_interp_plain, interp_op::avg, 10>();
  add_luma_triples(out, "plain", 8, p8, a8, p8, a8);
  add_luma_triples(out, "plain", 9, p9, a9, p9, a9);
  add_luma_triples(out, "plain", 10, p10, a10, p10, a10);
  return out;
}

inline void PrintTo(const luma_case& c, std::ostream* os) { *os << c.name; }

struct chroma_case {
  std::string name;
  int depth;
  interp_op op;
  chroma_format format;
  int width;
  chroma_interp_fn fn;
  chroma_interp_fn plain_fn;
};
inline void PrintTo(const chroma_case& c, std::ostream* os) { *os << c.name; }

inline void add_chroma_set(std::vector<chroma_case>& out, const std::string& form, int depth, interp_op op,
                           chroma_format format, const chroma_interp_set& set, const chroma_interp_set& plain) {
  constexpr int widths[] = {8, 4, 2};
  for (int i = 0; i < 3; ++i)
    out.push_back({form + "_" + std::to_string(depth) + "bit_" + (op == interp_op::avg ? "avg" : "put") +
                       std::to_string(widths[i]) + (format == chroma_format::c420 ? "_420" : "_422"),
                   depth, op, format, widths[i], set[i], plain[i]});
}

template <template <interp_op, chroma_format, int> class Form, int Depth>
void add_chroma_form(std::vector<chroma_case>& out, const std::string& form) {
  using enum interp_op;
  using enum chroma_format;
  add_chroma_set(out, form, Depth, put, c420, make_chroma_interp_set<Form, put, c420, Depth>(),
                 make_chroma_interp_set<chroma_interp_plain, put, c420, Depth>());
  add_chroma_set(out, form, Depth, avg, c420, make_chroma_interp_set<Form, avg, c420, Depth>(),
                 make_chroma_interp_set<chroma_interp_plain, avg, c420, Depth>());
  add_chroma_set(out, form, Depth, put, c422, make_chroma_interp_set<Form, put, c422, Depth>(),
                 make_chroma_interp_set<chroma_interp_plain, put, c422, Depth>());
  add_chroma_set(out, form, Depth, avg, c422, make_chroma_interp_set<Form, avg, c422, Depth>(),
                 make_chroma_interp_set<chroma_interp_plain, avg, c422, Depth>());
}

inline std::vector<chroma_case> chroma_catalogue() {
  std::vector<chroma_case> out;
  add_chroma_form<chroma_interp_plain, 8>(out, "plain");
  add_chroma_form<chroma_interp_plain, 9>(out, "plain");
  add_chroma_form<chroma_interp_plain, 10>(out, "plain");
  return out;
}

struct wpred_case {
  std::string name;
  int depth;
  int width;
  wpred_single_fn single;  // null for a bi case
  wpred_bi_fn bi;
  wpred_single_fn plain_single;
  wpred_bi_fn plain_bi;
};
inline void PrintTo(const wpred_case& c, std::ostream* os) { *os << c.name; }

template <class Kernels, class Plain>
void add_wpred_form(std::vector<wpred_case>& out, const std::string& form, int depth) {
  constexpr int widths[] = {16, 8, 4, 2};
  const wpred_single_set s = make_wpred_single_set<Kernels>(), ps = make_wpred_single_set<Plain>();
  const wpred_bi_set b = make_wpred_bi_set<Kernels>(), pb = make_wpred_bi_set<Plain>();
  for (int i = 0; i < 4; ++i) {
    const std::string suffix = std::to_string(widths[i]) + "_" + std::to_string(depth) + "bit_" + form;
    out.push_back({"single" + suffix, depth, widths[i], s[i], nullptr, ps[i], nullptr});
    out.push_back({"bi" + suffix, depth, widths[i], nullptr, b[i], nullptr, pb[i]});
  }
}

inline std::vector<wpred_case> wpred_catalogue() {
  std::vector<wpred_case> out;
  add_wpred_form<wpred_plain<8>, wpred_plain<8>>(out, "plain", 8);
  add_wpred_form<wpred_plain<9>, wpred_plain<9>>(out, "plain", 9);
  add_wpred_form<wpred_plain<10>, wpred_plain<10>>(out, "plain", 10);
  return out;
}

}  // namespace vl::test
