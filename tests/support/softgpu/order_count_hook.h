// The core's test hook that replaces compute_poc's two counts for the
// structure being opened: the verifying decoder takes every order count from
// the picture parameters, as an accelerator does.
#pragma once

#include <cstdint>

struct video_stream;

namespace vl::test::softgpu {

// The counts the next structure of `s` opens with: a frame takes both, a top
// field `top`, a bottom field `bottom`. Answers false when the core has no hook.
bool set_next_order_counts(video_stream* s, std::int32_t top, std::int32_t bottom);
// Whether the core has the hook.
bool order_count_hook_available();
// The core computes the counts again.
void clear_order_counts(video_stream* s);

}  // namespace vl::test::softgpu
