/*
 * Creates, runs and destroys a converter held in one aligned block. Opening records the memory
 * functions, processor features and thread limit in the embedded state, which each conversion then
 * passes on with by-value views of both pictures.
 */
#include "colour/colour_converter.h"

#include <cstring>
#include <new>

#include "platform/cpu_features.h"

namespace vl {

namespace {

detail::cc_picture view_of(const picture_descriptor& d) {
  return {d.width, d.height, d.fourcc, {d.plane[0], d.plane[1], d.plane[2]}, {d.stride[0], d.stride[1], d.stride[2]}};
}

}  // namespace

colour_converter* colour_converter_open(resource_lookup_fn lookup) {
  const host_memory memory = host_memory_from_lookup(lookup);
  void* block = cc_aligned_alloc(memory.alloc, sizeof(colour_converter), 16);
  if (block == nullptr) return nullptr;
  std::memset(block, 0, sizeof(colour_converter));
  auto* cc = new (block) colour_converter{};
  // Points into the object itself, so the block must not be moved or copied bytewise.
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
                             std::uint32_t flags) {
  if (cc == nullptr || dst == nullptr || src == nullptr) return 0;
  return detail::cc_convert(cc->state, view_of(*dst), view_of(*src), flags) ? 1 : 0;
}

void colour_converter_close(colour_converter* cc) {
  if (cc == nullptr) return;
  const host_free_fn release = cc->state->free_fn;
  // Must precede freeing the block, since the state lives inside it; `release` is read beforehand
  // for the same reason.
  detail::cc_release(cc->state);
  cc_aligned_free(release, cc);
}

}  // namespace vl
