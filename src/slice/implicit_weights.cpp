/*
 * Fills a slice's implicit bi-prediction weights, one list 0 weight for each structure and
 * reference pair. The whole table starts at 32, the equal weight, so pairs with an unusable
 * reference keep it.
 */
#include <algorithm>

#include "slice/slice_ref_tables.h"

namespace vl {
namespace {

// w0 of standard 8.4.2.3.1 for one pair of references.
std::int16_t implicit_w0(std::int32_t current_poc, const ref_entry_view& e0, const ref_entry_view& e1) {
  // Equal order counts would make the distance between the references, the divisor of the scale
  // factor, zero.
  if (e0.poc == e1.poc || e0.long_term || e1.long_term) return 32;
  const std::int32_t quarter = dist_scale_factor(current_poc, e0.poc, e1.poc) >> 2;
  // A scale factor of 64 gives quarter 16 and w0 48; accepted results span -64 to 128.
  return static_cast<std::int16_t>(quarter < -64 || quarter > 128 ? 32 : 64 - quarter);
}

}  // namespace

std::int32_t compute_implicit_weights(slice_ref_tables& t, const slice_ref_view& v) {
  std::fill(&t.implicit_weight[0][0][0], &t.implicit_weight[0][0][0] + 3 * ref_table_entries * ref_table_entries,
            std::int16_t{32});
  const int structures = ref_structures_in_use(v);
  bool all_average = true;
  for (int s = 0; s < structures; ++s) {
    const std::int32_t cur = current_poc_of_structure(v, s);
    const ref_list_view& l0 = v.list[2 * s];
    const ref_list_view& l1 = v.list[2 * s + 1];
    for (int i = 0; i < ref_entries_in_use(l0); ++i) {
      if (!ref_entry_usable(l0.entry[i])) continue;
      for (int j = 0; j < ref_entries_in_use(l1); ++j) {
        if (!ref_entry_usable(l1.entry[j])) continue;
        const std::int16_t w0 = implicit_w0(cur, l0.entry[i], l1.entry[j]);
        t.implicit_weight[s][i][j] = w0;
        all_average = all_average && w0 == 32;
      }
    }
  }
  // 0 also covers a slice without usable pairs.
  return all_average ? 0 : 4;
}

}  // namespace vl
