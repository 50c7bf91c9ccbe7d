/*
 * Makes and releases the zero-filled record one thread decodes slices with.
 */
#include "macroblock/slice_worker.h"

#include <cstring>

namespace vl {

slice_worker* slice_worker_create(const block_allocator& mem, std::uint32_t cpu_feature_mask) {
  void* block = mem.alloc(mem.owner, sizeof(slice_worker), alignof(slice_worker));
  if (!block) return nullptr;
  // No constructor runs here, so every member must be usable as all-zero bytes; only the members
  // set below start otherwise.
  std::memset(block, 0, sizeof(slice_worker));
  auto* sw = static_cast<slice_worker*>(block);
  sw->cpu_feature_mask = cpu_feature_mask;
  sw->result_flag_summary = &sw->own_flag_summary;
  sw->result_mbs_attempted = &sw->own_mbs_attempted;
  return sw;
}

void slice_worker_destroy(slice_worker* sw, const block_allocator& mem) {
  if (sw) mem.free(mem.owner, sw);
}

}  // namespace vl
