// Motion-compensated prediction of one block from one reference picture
// structure (ITU-T H.264 8.4.2.2): the kernel choice by the vector's fraction,
// edge extension for blocks that reach outside the reference, and the rows a
// picture-thread worker waits for before it reads a reference.
//
// The interpolation and its arithmetic are the kernels' (inter_kernel_set.h);
// this layer only decides where each kernel reads. A kernel reads the plane in
// place when its whole footprint lies inside the plane, else an edge-extended
// copy in the scratch (the fetches below); vectors of any value are absorbed by
// clamping the integer position, which changes no predicted sample.
//
// Threading: runs on the thread that owns the scratch and the destinations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/interp/inter_kernel_set.h"
#include "macroblock/motion_cache.h"
#include "platform/os_wrappers.h"
#include "syntax/parameter_sets.h"

namespace vl {

// What the prediction reads of a reference picture structure: its three plane
// origins (a bottom field starts one frame row down), pitches in bytes (a
// field's are twice the frame's), sizes in samples, bytes per sample and the
// row-done events of its macroblock rows (picture threads; null otherwise).
struct inter_reference {
  const std::uint8_t* plane[3];
  std::int32_t pitch[3];
  std::int32_t luma_width, luma_height;
  std::int32_t chroma_width, chroma_height;
  std::int32_t luma_sample_bytes, chroma_sample_bytes;
  std::int32_t mb_rows;
  os_handle* row_done_events;
};

// The sample format of the slice being decoded.
struct inter_format {
  std::int32_t chroma_format;  // chroma_format_idc 0..3
  std::int32_t luma_depth, chroma_depth;  // 8..10
  const chroma_weight_record* chroma_weights;  // chroma_weights_420 for 4:2:0, else chroma_weights_422
};

// One block of one list: luma position of its top-left sample in the current
// structure, luma size (width 16, 8 or 4; height 16, 8 or 4), its vector (the
// motion-vector mask already applied) and the vertical chroma offset of its
// reference (Table 8-9, quarter samples; 0 outside 4:2:0 fields).
struct inter_block {
  std::int32_t x, y;
  std::int32_t width, height;
  motion_vector mv;
  std::int32_t chroma_offset;
};

// Destinations in a macroblock_work_buffer (rows 64 bytes apart); cb and cr
// are not used for monochrome slices.
struct inter_dest {
  std::uint8_t* y;
  std::uint8_t* cb;
  std::uint8_t* cr;
};

// Scratch of 21 rows x 64 bytes (luma: up to 21 x 21 samples; chroma: Cb in
// the first and Cr in the second 32 bytes of each row), 16-byte aligned.
inline constexpr int inter_scratch_rows = 21;
inline constexpr int inter_scratch_bytes = inter_scratch_rows * 64;

// Edge-extended copies of reference samples (inter_block_pred_fetch.cpp): the
// block of a reference plane that a motion-compensated prediction reads, with
// every position outside the plane replaced by the nearest sample inside it
// (the reference sample arrays of ITU-T H.264 8.4.2.2 extended by clamping the
// coordinates).
//
// Each copy writes n columns x m rows into `dst`, rows `fetch_pitch` bytes
// apart; sample (i, j) of the copy is the plane sample at
// (clamp(x + i, 0, width - 1), clamp(y + j, 0, height - 1)). The plane is given
// by its origin, pitch in bytes and size in samples; only samples inside the
// plane are read and no pointer outside it is formed. width and height must be
// at least 1; x and y may be anywhere.
inline constexpr int fetch_pitch = 64;

// 8-bit samples; n x m at most 64 x 21.
void fetch_ref_block_clamped(std::uint8_t* dst, const std::uint8_t* origin, std::ptrdiff_t pitch, int width,
                             int height, int x, int y, int n, int m);
// 16-bit samples; n at most 32.
void fetch_ref_block_clamped_16bit(std::uint8_t* dst, const std::uint8_t* origin, std::ptrdiff_t pitch, int width,
                                   int height, int x, int y, int n, int m);
// 8-bit samples of a reference kept as 8-bit output, widened to 16-bit samples
// of `bit_depth` (9 or 10) by shifting left by bit_depth - 8; n at most 32.
void fetch_ref_block_widened(std::uint8_t* dst, const std::uint8_t* origin, std::ptrdiff_t pitch, int width,
                             int height, int x, int y, int n, int m, int bit_depth);

// Where a luma-shaped block is read: the integer position of its top-left
// sample (clamped, which changes no predicted sample), the kernel entry dx + 4
// dy of its fraction, and whether the kernel's footprint (two samples more
// before and three after in a direction with a fraction) lies inside the plane.
struct luma_window {
  int x, y;
  int entry;
  bool inside;
};

inline int clamp_position(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Negative when v lies outside lo .. hi: the window rules below as sign tests
// that callers can OR together (positions, sizes and vectors are far from
// overflowing an int).
inline int outside_range(int v, int lo, int hi) { return (v - lo) | (hi - v); }

// Whether a w x h luma block at full-sample (x, y) with fractions (dx, dy)
// reads only samples of a width x height plane: a fraction widens the six-tap
// footprint by two samples before and three after. Clamping a position (as
// luma_window_of does) changes only positions for which this is false. The
// _outside form is negative where it is false.
inline int luma_window_outside(int x, int y, int dx, int dy, int w, int h, int width, int height) {
  const int fx = dx != 0, fy = dy != 0;
  return outside_range(x, 2 * fx, width - w - 3 * fx) | outside_range(y, 2 * fy, height - h - 3 * fy);
}
inline bool luma_window_inside(int x, int y, int dx, int dy, int w, int h, int width, int height) {
  return luma_window_outside(x, y, dx, dy, w, h, width, height) >= 0;
}

// (xq, yq) the block's quarter-sample position, w x h its size, width x height
// the plane's.
inline luma_window luma_window_of(int xq, int yq, int w, int h, int width, int height) {
  const int dx = xq & 3, dy = yq & 3;
  const int x = clamp_position(xq >> 2, -(w + 2), width + 1);
  const int y = clamp_position(yq >> 2, -(h + 2), height + 1);
  return {x, y, dx | dy << 2, luma_window_inside(x, y, dx, dy, w, h, width, height)};
}

// The same for both chroma blocks of 4:2:0 and 4:2:2 (chroma_format 1 or 2):
// position, size, the weight record index xFrac + 8 yFrac, and whether the
// (w + 1) x (h + 1) samples read lie inside the planes.
struct chroma_window {
  int x, y;
  int w, h;
  int weights;
  bool inside;
};

// xq the luma quarter-sample column, ycq the luma quarter-sample row with the
// reference's vertical chroma offset added, w x h the luma block size.
// Whether the (cw + 1) x (ch + 1) chroma samples at (x, y) lie inside a width x
// height plane (as for the luma window, clamping changes only positions for
// which this is false).
inline int chroma_window_outside(int x, int y, int cw, int ch, int width, int height) {
  return outside_range(x, 0, width - cw - 1) | outside_range(y, 0, height - ch - 1);
}
inline bool chroma_window_inside(int x, int y, int cw, int ch, int width, int height) {
  return chroma_window_outside(x, y, cw, ch, width, height) >= 0;
}

inline chroma_window chroma_window_of(int xq, int ycq, int w, int h, int chroma_format, int width, int height) {
  const int cw = w / 2;
  const int ch = chroma_format == CHROMA_420 ? h / 2 : h;
  const int xf = xq & 7;
  const int yf = chroma_format == CHROMA_420 ? ycq & 7 : ycq & 3;
  const int x = clamp_position(xq >> 3, -cw, width - 1);
  const int y = clamp_position(chroma_format == CHROMA_420 ? ycq >> 3 : ycq >> 2, -ch, height - 1);
  return {x, y, cw, ch, xf | yf << 3, chroma_window_inside(x, y, cw, ch, width, height)};
}

// How the samples of a reference plane reach kernels of the slice's sample
// size: as they are, widened (a reference kept as 8-bit samples read by 9- and
// 10-bit kernels), or not at all (samples wider than the kernels').
enum class plane_access : std::uint8_t { direct, widened, refused };

// What the checks of a reference for the slice's format found: the access to
// luma and to both chroma planes, whether the prediction may read it at all
// (every plane it reads present and not empty, no access refused), and whether
// it reads every plane in place (readable, direct access, one pitch for Cb and
// Cr; 4:4:4 is not counted).
struct reference_access {
  plane_access luma, chroma;
  bool readable;
  bool in_place;
};
reference_access reference_access_of(const inter_reference& ref, const inter_format& f);

// The access of a reference read in place.
inline constexpr reference_access in_place_access{plane_access::direct, plane_access::direct, true, true};

// Whether every plane of the reference is read in place by kernels of the
// slice's format (reference_access_of's `in_place`). Blocks whose windows lie
// inside such a reference need neither edge extension nor the checks of
// predict_block.
bool reads_in_place(const inter_reference& ref, const inter_format& f);

// Predicts the block with the given kernels (put or avg) into dst. Answers
// false, writing nothing, when the reference cannot be read for this slice
// (reference_access_of's `readable`).
[[nodiscard]] bool predict_block(const inter_reference& ref, const inter_block& b, const inter_format& f,
                  const inter_interp_kernels& k, const inter_dest& dst, std::uint8_t* scratch);

// The same for a reference whose access `a` the caller has found readable
// (in_place_access for a reference read in place): edge extension where a
// window leaves a plane or the samples are widened, the kernels in place
// elsewhere.
void predict_block_with(const inter_reference& ref, const reference_access& a, const inter_block& b,
                        const inter_format& f, const inter_interp_kernels& k, const inter_dest& dst,
                        std::uint8_t* scratch);

namespace detail {
// The wait of await_reference_rows for a bound beyond `awaited`.
[[nodiscard]] bool wait_for_reference_rows(const inter_reference& ref, int bound, std::int16_t& awaited);
}  // namespace detail

// Picture threads: waits until the reference rows the block may read are
// final. `awaited` is the caller's memory of the bound already waited for with
// this reference (32,767 when no wait may ever happen). Answers false when a wait
// is due and the reference has no row-done events, else true. The comparison
// with `awaited` is inline: most blocks need no wait.
[[nodiscard]] inline bool await_reference_rows(const inter_reference& ref, const inter_block& b,
                                               std::int16_t& awaited) {
  const int yi = (b.mv.y + 4 * b.y) >> 2;
  const int bound = clamp_position(b.height + yi + 19, 0, 32767);
  return bound <= awaited || detail::wait_for_reference_rows(ref, bound, awaited);
}

}  // namespace vl
