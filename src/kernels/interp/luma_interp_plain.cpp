// Luma quarter-sample interpolation, plain form, 8-, 9- and 10-bit samples.
//
// Core kinds per width and operation: copy, half (hhalf, vhalf), half_q
// (hhalf_q, vhalf_q), centre and centre_q; each entry point composes one or two
// of them as in the position table of the luma_interp_group.
// Intermediate blocks are always made with the put cores, so only the last
// step of an avg entry averages into the destination.
#include <cassert>
#include <cstring>
#include <type_traits>

#include "kernels/depth_traits.h"
#include "kernels/interp/inter_entry_points.h"

namespace vl {
namespace {

constexpr std::ptrdiff_t dst_pitch = 64;  // bytes, macroblock_work_buffer rows
constexpr int max_rows = 16;

constexpr int tap6(int a, int b, int c, int d, int e, int f) {
  return a - 5 * b + 20 * c + 20 * d - 5 * e + f;
}

template <int BitDepth>
struct samples {
  using pixel = typename depth_traits<BitDepth>::sample_t;
  // Vertical sums between the passes of the centre: exact in 16 bits for 8-bit
  // samples (-10 x 255 .. 42 x 255), 32 bits otherwise.
  using vsum = std::conditional_t<BitDepth == 8, std::int16_t, std::int32_t>;
  static constexpr int vsum_stride = BitDepth == 8 ? 32 : 24;  // values per row

  static int get(const std::uint8_t* p, std::ptrdiff_t pitch, int x, int y) {
    pixel v;
    std::memcpy(&v, p + y * pitch + x * static_cast<std::ptrdiff_t>(sizeof(pixel)), sizeof v);
    return v;
  }
  template <interp_op Op>
  static void put(std::uint8_t* p, int x, int y, int v) {
    std::uint8_t* at = p + y * dst_pitch + x * static_cast<std::ptrdiff_t>(sizeof(pixel));
    if constexpr (Op == interp_op::avg) {
      pixel d;
      std::memcpy(&d, at, sizeof d);
      v = (d + v + 1) >> 1;
    }
    const pixel out = static_cast<pixel>(v);
    std::memcpy(at, &out, sizeof out);
  }
  static int clip(int v) { return clip_sample<BitDepth>(v); }
  static int hfilter(const std::uint8_t* s, std::ptrdiff_t pitch, int x, int y) {
    return tap6(get(s, pitch, x - 2, y), get(s, pitch, x - 1, y), get(s, pitch, x, y), get(s, pitch, x + 1, y),
                get(s, pitch, x + 2, y), get(s, pitch, x + 3, y));
  }
  static int vfilter(const std::uint8_t* s, std::ptrdiff_t pitch, int x, int y) {
    return tap6(get(s, pitch, x, y - 2), get(s, pitch, x, y - 1), get(s, pitch, x, y), get(s, pitch, x, y + 1),
                get(s, pitch, x, y + 2), get(s, pitch, x, y + 3));
  }
};

template <interp_op Op, int W, int BitDepth>
struct cores {
  using s = samples<BitDepth>;
  using vsum = typename s::vsum;

  static void copy(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t pitch, int rows) {
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < W; ++x) s::template put<Op>(dst, x, y, s::get(src, pitch, x, y));
  }
  // b (Vertical false) or h (true) at every sample: the hhalf and vhalf cores.
  template <bool Vertical>
  static int half(const std::uint8_t* src, std::ptrdiff_t pitch, int x, int y) {
    return s::clip(((Vertical ? s::vfilter(src, pitch, x, y) : s::hfilter(src, pitch, x, y)) + 16) >> 5);
  }
  template <bool Vertical>
  static void half(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t pitch, int rows) {
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < W; ++x) s::template put<Op>(dst, x, y, half<Vertical>(src, pitch, x, y));
  }
  // (b or h + X + 1) >> 1, X the sample of the second block: hhalf_q, vhalf_q.
  template <bool Vertical>
  static void half_q(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* second, std::ptrdiff_t pitch,
                     std::ptrdiff_t second_pitch, int rows) {
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < W; ++x)
        s::template put<Op>(dst, x, y, (half<Vertical>(src, pitch, x, y) + s::get(second, second_pitch, x, y) + 1) >> 1);
  }
  // j: vertical sums V(-2 .. W + 2, y) of every row first (kept in `v`, value
  // i of a row belonging to column i - 2), then the horizontal pass on them.
  static void centre(std::uint8_t* dst, vsum* v, const std::uint8_t* src, std::ptrdiff_t pitch, int rows) {
    for (int y = 0; y < rows; ++y)
      for (int i = 0; i < W + 5; ++i) v[y * s::vsum_stride + i] = static_cast<vsum>(s::vfilter(src, pitch, i - 2, y));
    for (int y = 0; y < rows; ++y) {
      const vsum* r = v + y * s::vsum_stride;
      for (int x = 0; x < W; ++x)
        s::template put<Op>(dst, x, y, s::clip((tap6(r[x], r[x + 1], r[x + 2], r[x + 3], r[x + 4], r[x + 5]) + 512) >> 10));
    }
  }
  // (j + Clip1((V + 16) >> 5) + 1) >> 1 with V the centre's own vertical sum
  // at `v_col` (column 0 gives h, column 1 gives m).
  static void centre_q(std::uint8_t* dst, const std::uint8_t* j, const vsum* v_col, int rows) {
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < W; ++x) {
        const int h = s::clip((v_col[y * s::vsum_stride + x] + 16) >> 5);
        s::template put<Op>(dst, x, y, (s::get(j, dst_pitch, x, y) + h + 1) >> 1);
      }
  }
};

}  // namespace

template <interp_op Op, int W, int BitDepth>
struct luma_interp_plain {
  using last = cores<Op, W, BitDepth>;                // writes the destination
  using first = cores<interp_op::put, W, BitDepth>;  // fills temporaries
  using vsum = typename samples<BitDepth>::vsum;

  template <int Dx, int Dy>
  static void run(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t pitch, int rows) {
    assert(rows >= 0 && rows <= max_rows);
    constexpr int slot = Dx + 4 * Dy;
    constexpr std::ptrdiff_t one = sizeof(typename samples<BitDepth>::pixel);
    if constexpr (slot == 0) {
      last::copy(dst, src, pitch, rows);
    } else if constexpr (slot == 1 || slot == 3) {  // a, c
      last::template half_q<false>(dst, src, src + (Dx == 3 ? one : 0), pitch, pitch, rows);
    } else if constexpr (slot == 2) {  // b
      last::template half<false>(dst, src, pitch, rows);
    } else if constexpr (slot == 4 || slot == 12) {  // d, n
      last::template half_q<true>(dst, src, src + (Dy == 3 ? pitch : 0), pitch, pitch, rows);
    } else if constexpr (slot == 8) {  // h
      last::template half<true>(dst, src, pitch, rows);
    } else if constexpr (slot == 10) {  // j
      alignas(64) vsum v[max_rows * samples<BitDepth>::vsum_stride];
      last::centre(dst, v, src, pitch, rows);
    } else if constexpr (slot == 9 || slot == 11) {  // i, k
      alignas(64) std::uint8_t j[max_rows * dst_pitch];
      alignas(64) vsum v[max_rows * samples<BitDepth>::vsum_stride];
      first::centre(j, v, src, pitch, rows);
      last::centre_q(dst, j, v + 2 + (Dx == 3 ? 1 : 0), rows);
    } else if constexpr (slot == 6 || slot == 14) {  // f, q
      alignas(64) std::uint8_t j[max_rows * dst_pitch];
      alignas(64) vsum v[max_rows * samples<BitDepth>::vsum_stride];
      first::centre(j, v, src, pitch, rows);
      last::template half_q<false>(dst, src + (Dy == 3 ? pitch : 0), j, pitch, dst_pitch, rows);
    } else {  // e, g, p, r: h or m averaged with b or s
      alignas(64) std::uint8_t t[max_rows * dst_pitch];
      first::template half<true>(t, src + (Dx == 3 ? one : 0), pitch, rows);
      last::template half_q<false>(dst, src + (Dy == 3 ? pitch : 0), t, pitch, dst_pitch, rows);
    }
  }
};

template struct luma_interp_entries<luma_interp_plain<interp_op::put, 16, 8>>;
template struct luma_interp_entries<luma_interp_plain<interp_op::put, 8, 8>>;
template struct luma_interp_entries<luma_interp_plain<interp_op::put, 4, 8>>;
template struct luma_interp_entries<luma_interp_plain<interp_op::avg, 16, 8>>;
template struct luma_interp_entries<luma_interp_plain<interp_op::avg, 8, 8>>;
template struct luma_interp_entries<luma_interp_plain<interp_op::avg, 4, 8>>;
template struct luma_interp_entries<luma_interp_plain<interp_op::put, 16, 9>>;
template struct luma_interp_entries<luma_interp_plain<interp_op::put, 8, 9>>;
template struct luma_interp_entries<luma_interp_plain<interp_op::put, 4, 9>>;
template struct luma_interp_entries<luma_interp_plain<interp_op::avg, 16, 9>>;
template struct luma_interp_entries<luma_interp_plain<interp_op::avg, 8, 9>>;
template struct luma_interp_entries<luma_interp_plain<interp_op::avg, 4, 9>>;
template struct luma_interp_entries<luma_interp_plain<interp_op::put, 16, 10>>;
template struct luma_interp_entries<luma_interp_plain<interp_op::put, 8, 10>>;
template struct luma_interp_entries<luma_interp_plain<interp_op::put, 4, 10>>;
template struct luma_interp_entries<luma_interp_plain<interp_op::avg, 16, 10>>;
template struct luma_interp_entries<luma_interp_plain<interp_op::avg, 8, 10>>;
template struct luma_interp_entries<luma_interp_plain<interp_op::avg, 4, 10>>;

}  // namespace vl
