// The inter-prediction slots of the dsp_function_table: one record per slot of
// every form and depth, with the operation, width, position and depth the
// slot's place says, and the plain kernel of the same place. The checks
// against the standard's equations thereby also check the slot layout.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "kernels/dsp_function_table.h"

namespace vl::test {

// Flattens the nested kernel tables of dsp_functions into lists of self-describing records that
// parameterized tests can iterate over. For each kind of prediction, a top-level function walks
// the plain, MMX and SSE2 tables in that order, a form function picks the sets for each depth, and
// a set function appends one record per non-null entry. Width, operation and depth come from an
// entry's place in the tables, never from the kernel, so a kernel stored in the wrong place is
// tested as what its place claims. Each record is paired with the plain kernel at the same
// indices.
struct luma_case {
  std::string name;  // form_depth_op width _x dx y dy
  std::string form;
  const void* slot_address;  // the slot inside dsp_functions
  int depth;
  interp_op op;
  int width;
  // Quarter-sample position dx + 4 * dy, from 0 to 15.
  int slot;
  luma_interp_fn fn;
  // Equal to fn for the plain form, which tests use to skip comparing a kernel with itself.
  luma_interp_fn plain_fn;
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the record's
// raw bytes.
inline void PrintTo(const luma_case& c, std::ostream* os) { *os << c.name; }

// Null entries are skipped, so a form may fill only part of its table. Group 1, slot 9 of the
// 8-bit SSE2 avg table becomes sse2_8bit_avg8_x1y2, as 9 & 3 = 1 and 9 >> 2 = 2.
inline void add_luma_triple(std::vector<luma_case>& out, const std::string& form, int depth, interp_op op,
                            const luma_interp_triple& t, const luma_interp_triple& plain) {
  // The order must match the first index of the triple, because the recorded width is taken from
  // here.
  constexpr int widths[] = {16, 8, 4};
  for (int g = 0; g < 3; ++g)
    for (int slot = 0; slot < 16; ++slot)
      if (t[g][slot])
        out.push_back({form + "_" + std::to_string(depth) + "bit_" + (op == interp_op::avg ? "avg" : "put") +
                           std::to_string(widths[g]) + "_x" + std::to_string(slot & 3) + "y" + std::to_string(slot >> 2),
                       form, &t[g][slot], depth, op, widths[g], slot, t[g][slot], plain[g][slot]});
}

// A null hbd means the form has 8-bit kernels only, and the function returns before the 9-bit and
// 10-bit sets.
inline void add_luma_form(std::vector<luma_case>& out, const std::string& form, const inter_slots& t,
                          const inter_hbd_slots* hbd) {
  const dsp_function_table& d = dsp_functions;
  const inter_slots& p = d.inter_table_plain;
  const inter_hbd_slots& ph = d.inter_hbd_table_plain;
  add_luma_triple(out, form, 8, interp_op::put, t.luma_put, p.luma_put);
  add_luma_triple(out, form, 8, interp_op::avg, t.luma_avg, p.luma_avg);
  if (!hbd) return;
  add_luma_triple(out, form, 9, interp_op::put, hbd->luma_put_9bit, ph.luma_put_9bit);
  add_luma_triple(out, form, 9, interp_op::avg, hbd->luma_avg_9bit, ph.luma_avg_9bit);
  add_luma_triple(out, form, 10, interp_op::put, hbd->luma_put_10bit, ph.luma_put_10bit);
  add_luma_triple(out, form, 10, interp_op::avg, hbd->luma_avg_10bit, ph.luma_avg_10bit);
}

// The list is built anew on each call, but slot_address points into dsp_functions itself, not into
// a copy.
inline std::vector<luma_case> luma_slots() {
  const dsp_function_table& d = dsp_functions;
  std::vector<luma_case> out;
  add_luma_form(out, "plain", d.inter_table_plain, &d.inter_hbd_table_plain);
  add_luma_form(out, "mmx", d.inter_table_mmx, nullptr);
  add_luma_form(out, "sse2", d.inter_table_sse2, &d.inter_hbd_table_sse2);
  return out;
}

// The format is part of the record because it selects the weight table and the vertical step that
// go with the kernel.
struct chroma_case {
  std::string name;
  std::string form;
  const void* slot_address;
  int depth;
  interp_op op;
  chroma_format format;
  int width;
  chroma_interp_fn fn;
  chroma_interp_fn plain_fn;
};
inline void PrintTo(const chroma_case& c, std::ostream* os) { *os << c.name; }

// The format ends the name, since both formats have the same widths: the first 10-bit 4:2:2 put
// entry of the SSE2 form is sse2_10bit_put8_422.
inline void add_chroma_set(std::vector<chroma_case>& out, const std::string& form, int depth, interp_op op,
                           chroma_format format, const chroma_interp_set& set, const chroma_interp_set& plain) {
  // Must follow the index order of a chroma set: entry 2 is the width-2 kernel.
  constexpr int widths[] = {8, 4, 2};
  for (int i = 0; i < 3; ++i)
    if (set[i])
      out.push_back({form + "_" + std::to_string(depth) + "bit_" + (op == interp_op::avg ? "avg" : "put") +
                         std::to_string(widths[i]) + (format == chroma_format::c420 ? "_420" : "_422"),
                     form, &set[i], depth, op, format, widths[i], set[i], plain[i]});
}

// Pass hbd and c together or leave both null: only hbd is tested, and c is dereferenced after that
// test.
inline void add_chroma_form(std::vector<chroma_case>& out, const std::string& form, const inter_slots& t,
                            const inter_hbd_slots* hbd, const chroma_interp_hbd_slots* c) {
  using enum interp_op;
  using enum chroma_format;
  const dsp_function_table& d = dsp_functions;
  const inter_slots& p = d.inter_table_plain;
  add_chroma_set(out, form, 8, put, c420, t.chroma_put_420, p.chroma_put_420);
  add_chroma_set(out, form, 8, avg, c420, t.chroma_avg_420, p.chroma_avg_420);
  add_chroma_set(out, form, 8, put, c422, t.chroma_put_422, p.chroma_put_422);
  add_chroma_set(out, form, 8, avg, c422, t.chroma_avg_422, p.chroma_avg_422);
  if (!hbd) return;
  const chroma_interp_hbd_slots& pc = d.chroma_interp_hbd_table_plain;
  // The 9-bit 4:2:0 put set lives in the inter_hbd_slots table, while the other high-depth chroma
  // sets come from chroma_interp_hbd_slots. Its plain partner has to come from the matching table.
  add_chroma_set(out, form, 9, put, c420, hbd->chroma_put_420_9bit, d.inter_hbd_table_plain.chroma_put_420_9bit);
  add_chroma_set(out, form, 9, avg, c420, c->avg_420_9bit, pc.avg_420_9bit);
  add_chroma_set(out, form, 9, put, c422, c->put_422_9bit, pc.put_422_9bit);
  add_chroma_set(out, form, 9, avg, c422, c->avg_422_9bit, pc.avg_422_9bit);
  add_chroma_set(out, form, 10, put, c420, c->put_420_10bit, pc.put_420_10bit);
  add_chroma_set(out, form, 10, avg, c420, c->avg_420_10bit, pc.avg_420_10bit);
  add_chroma_set(out, form, 10, put, c422, c->put_422_10bit, pc.put_422_10bit);
  add_chroma_set(out, form, 10, avg, c422, c->avg_422_10bit, pc.avg_422_10bit);
}

inline std::vector<chroma_case> chroma_slots() {
  const dsp_function_table& d = dsp_functions;
  std::vector<chroma_case> out;
  add_chroma_form(out, "plain", d.inter_table_plain, &d.inter_hbd_table_plain, &d.chroma_interp_hbd_table_plain);
  // MMX has no high-depth tables here, so both pointers are null and only the four 8-bit sets are
  // added.
  add_chroma_form(out, "mmx", d.inter_table_mmx, nullptr, nullptr);
  add_chroma_form(out, "sse2", d.inter_table_sse2, &d.inter_hbd_table_sse2, &d.chroma_interp_hbd_table_sse2);
  return out;
}

// Exactly one of single and bi is set, and the plain pointer of the other kind is null too. Test
// the pointer to learn which signature to call.
struct wpred_case {
  std::string name;
  std::string form;
  const void* slot_address;
  int depth;
  int width;
  wpred_single_fn single;  // null for a bi case
  wpred_bi_fn bi;          // null for a single case
  wpred_single_fn plain_single;
  wpred_bi_fn plain_bi;
};
inline void PrintTo(const wpred_case& c, std::ostream* os) { *os << c.name; }

// One width can give two records, one or none, because the single and bi entries are tested
// separately. Index 0 of the 8-bit MMX sets gives single16_8bit_mmx and bi16_8bit_mmx when both
// are present.
inline void add_wpred_sets(std::vector<wpred_case>& out, const std::string& form, int depth, const wpred_single_set& s,
                           const wpred_bi_set& b, const wpred_single_set& ps, const wpred_bi_set& pb) {
  // Weighted prediction has four widths per set, and this order must match the set's index.
  constexpr int widths[] = {16, 8, 4, 2};
  for (int i = 0; i < 4; ++i) {
    const std::string suffix = std::to_string(widths[i]) + "_" + std::to_string(depth) + "bit_" + form;
    if (s[i]) out.push_back({"single" + suffix, form, &s[i], depth, widths[i], s[i], nullptr, ps[i], nullptr});
    if (b[i]) out.push_back({"bi" + suffix, form, &b[i], depth, widths[i], nullptr, b[i], nullptr, pb[i]});
  }
}

// The 8-bit sets sit in inter_slots beside the interpolation kernels, but the deeper ones have a
// table of their own, which is why hbd has another type here than in the luma and chroma
// functions.
inline void add_wpred_form(std::vector<wpred_case>& out, const std::string& form, const inter_slots& t,
                           const wpred_hbd_slots* hbd) {
  const dsp_function_table& d = dsp_functions;
  const inter_slots& p = d.inter_table_plain;
  const wpred_hbd_slots& ph = d.wpred_hbd_table_plain;
  add_wpred_sets(out, form, 8, t.wpred_single, t.wpred_bi, p.wpred_single, p.wpred_bi);
  if (!hbd) return;
  add_wpred_sets(out, form, 9, hbd->single_9bit, hbd->bi_9bit, ph.single_9bit, ph.bi_9bit);
  add_wpred_sets(out, form, 10, hbd->single_10bit, hbd->bi_10bit, ph.single_10bit, ph.bi_10bit);
}

// With four widths and two kinds, a depth adds at most 8 records, so the plain and SSE2 forms give
// up to 24 each and MMX up to 8.
inline std::vector<wpred_case> wpred_slots() {
  const dsp_function_table& d = dsp_functions;
  std::vector<wpred_case> out;
  add_wpred_form(out, "plain", d.inter_table_plain, &d.wpred_hbd_table_plain);
  add_wpred_form(out, "mmx", d.inter_table_mmx, nullptr);
  add_wpred_form(out, "sse2", d.inter_table_sse2, &d.wpred_hbd_table_sse2);
  return out;
}

}  // namespace vl::test
