/*
 * Decodes delta-coded scaling lists; the matrix parser calls the list parser for each flagged list
 * and turns its answer into failure or flag bits.
 */
#include "syntax/scaling_list.h"


#include "syntax/syntax_read.h"

namespace vl {

int parse_scaling_list(bit_reader& br, std::int32_t* list, int size) {
  int last = 8;
  int next = 8;
  int use_default = 0;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      std::int32_t delta;
      if (!detail::read_se_to(br, -128, 127, delta)) return 0;
      // Adding 256 keeps the dividend positive, as last is 1 to 255. A first delta of -8 gives 0:
      // the default is flagged and the list fills with 8.
      next = (last + delta + 256) % 256;
      use_default = j == 0 && next == 0;
    }
    list[j] = next == 0 ? last : next;
    last = list[j];
  }
  return use_default ? 2 : 1;
}

int parse_scaling_matrix(bit_reader& br, std::int32_t (&flags)[scaling_list_count], std::int32_t (&lists_4x4)[6][16],
                         std::int32_t (&lists_8x8)[6][64], int lists_8x8_count) {
  for (std::int32_t& f : flags) f = 0;
  for (int i = 0; i < 6 + lists_8x8_count; ++i) {
    if (!detail::read_flag(br)) continue;
    const int r = i < 6 ? parse_scaling_list(br, lists_4x4[i], 16) : parse_scaling_list(br, lists_8x8[i - 6], 64);
    if (r == 0) return 0;
    flags[i] = SCALING_LIST_PRESENT | (r == 2 ? SCALING_LIST_USE_DEFAULT : 0);
  }
  return 1;
}

}  // namespace vl
