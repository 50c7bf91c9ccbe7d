#include "macroblock/entropy/cabac_engine.h"

#include "syntax/slice_header.h"

namespace vl {

namespace {
// Past this many zero bytes the count stops growing: the decoder is then far
// beyond any slice end that its callers test for.
constexpr std::uint32_t zero_byte_limit = 1u << 28;
}  // namespace

namespace detail {

cabac_refill_result cabac_refill_tail(std::uint64_t offset, std::int32_t bits, const std::uint8_t* pointer,
                                      const std::uint8_t* end, std::uint32_t zero_bytes) {
  while (bits < 40) {
    std::uint32_t byte = 0;
    if (pointer < end)
      byte = *pointer++;
    else if (zero_bytes < zero_byte_limit)
      ++zero_bytes;
    offset = offset << 8 | byte;
    bits += 8;
  }
  return {offset, pointer, bits, zero_bytes};
}

}  // namespace detail

void cabac_init_contexts(std::uint8_t* contexts, int slice_type, int cabac_init_idc, int slice_qp) {
  const bool intra = slice_type == SLICE_I || slice_type == SLICE_SI;
  if (cabac_init_idc < 0 || cabac_init_idc > 2) cabac_init_idc = 0;
  const cabac_init_pair* mn = intra ? cabac_init_table_i : cabac_init_tables_pb[cabac_init_idc];
  const int qp = slice_qp < 0 ? 0 : (slice_qp > 51 ? 51 : slice_qp);
  for (int i = 0; i < cabac_context_count; ++i) contexts[i] = cabac_init_state(mn[i].m, mn[i].n, qp);
}

}  // namespace vl
