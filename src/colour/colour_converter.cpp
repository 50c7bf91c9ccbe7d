#include "colour/colour_converter.h"

#include <cstring>

#include "platform/cpu_features.h"

namespace vl {

colour_converter* colour_converter_open(resource_lookup_fn lookup) {
  const host_memory memory = host_memory_from_lookup(lookup);
  void* block = cc_aligned_alloc(memory.alloc, sizeof(colour_converter), 16);
  if (block == nullptr) return nullptr;
  std::memset(block, 0, sizeof(colour_converter));
  auto* cc = static_cast<colour_converter*>(block);
  cc->state = &cc->own_state;
  cc->own_state.cpu_features = detect_cpu_features();
  cc->own_state.alloc_fn = memory.alloc;
  cc->own_state.free_fn = memory.release;
  const int processors = count_processors(1);
  cc->own_state.thread_count = processors < cc_max_threads ? processors : cc_max_threads;
  cc->convert = colour_converter_convert;
  return cc;
}

int colour_converter_convert(colour_converter* cc, const picture_descriptor* dst, const picture_descriptor* src,
                             std::uint32_t) {
  if (cc == nullptr || dst == nullptr || src == nullptr) return 0;
  return 0;
}

void colour_converter_close(colour_converter* cc) {
  if (cc == nullptr) return;
  colour_converter_state& st = *cc->state;
  if (st.scratch) cc_aligned_free(st.free_fn, st.scratch);
  st.scratch = nullptr;
  cc_aligned_free(st.free_fn, cc);
}

}  // namespace vl
