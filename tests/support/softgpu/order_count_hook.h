// The core's test hook that replaces compute_poc's two counts for the
// structure being opened: the verifying decoder takes every order count from
// the picture parameters, as an accelerator does.
#pragma once

#include <cstdint>

struct video_stream;

namespace vl::test::softgpu {

// The counts the structures of `s` open with until cleared: a frame takes
// both, a top field `top`, a bottom field `bottom`. Answers false when the
// stream has no decoder core.
bool set_next_order_counts(video_stream* s, std::int32_t top, std::int32_t bottom);
// The core computes the counts again.
void clear_order_counts(video_stream* s);

}  // namespace vl::test::softgpu
