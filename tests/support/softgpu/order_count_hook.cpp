#include "support/softgpu/order_count_hook.h"

#include <map>
#include <mutex>

#include "api/video_stream.h"
#include "decoder/decoder_core.h"
#include "decoder/test_interface.h"
#include "syntax/slice_header.h"

namespace vl::test::softgpu {
namespace {

struct order_counts {
  std::int32_t top, bottom;
};

// The counts of every stream that has them set; an entry's address is the
// hook's context, so it stays put until the stream's counts are cleared.
std::mutex counts_mutex;
std::map<const video_stream*, order_counts> counts_of_stream;

void replace_counts(void* context, const slice_header& sh, std::int32_t* top, std::int32_t* bottom) {
  const auto* c = static_cast<const order_counts*>(context);
  if (!sh.field_pic_flag || !sh.bottom_field_flag) *top = c->top;
  if (!sh.field_pic_flag || sh.bottom_field_flag) *bottom = c->bottom;
}

bool set_hook(video_stream* s, void (*replace)(void*, const slice_header&, std::int32_t*, std::int32_t*),
              void* context) {
  stream_private* p = stream_private_of(s);
  if (p == nullptr || p->core == nullptr) return false;
  test_interface::set_order_count_override(p->core, replace, context);
  return true;
}

}  // namespace

bool set_next_order_counts(video_stream* s, std::int32_t top, std::int32_t bottom) {
  order_counts* c;
  {
    std::lock_guard<std::mutex> hold(counts_mutex);
    c = &counts_of_stream[s];
    *c = {top, bottom};
  }
  return set_hook(s, replace_counts, c);
}

void clear_order_counts(video_stream* s) {
  set_hook(s, nullptr, nullptr);
  std::lock_guard<std::mutex> hold(counts_mutex);
  counts_of_stream.erase(s);
}

}  // namespace vl::test::softgpu
