#include "support/softgpu/order_count_hook.h"

namespace vl::test::softgpu {

bool set_next_order_counts(video_stream*, std::int32_t, std::int32_t) { return false; }
void clear_order_counts(video_stream*) {}
bool order_count_hook_available() { return false; }

}  // namespace vl::test::softgpu
