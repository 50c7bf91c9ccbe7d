// Chroma eighth-sample interpolation, plain form, 8-, 9- and 10-bit samples,
// 4:2:0 and 4:2:2: both planes in one pass over the rows.
#include <cstring>

#include "kernels/depth_traits.h"
#include "kernels/interp/inter_entry_points.h"

namespace vl {

// Computes each output sample as a weighted sum of four neighbouring source samples, rounded,
// shifted and clipped, for both chroma planes of a block. The source step between rows is the
// caller's pitch, while the destination step is fixed at 64 bytes. With put the result replaces
// the destination; with avg it is averaged with what is already there, so the destination must
// hold the first prediction beforehand.
template <interp_op Op, chroma_format Format, int BitDepth>
struct chroma_interp_plain {
  using pixel = typename depth_traits<BitDepth>::sample_t;
  // Half of the weight sum, so the shift rounds to nearest instead of down.
  static constexpr int round = Format == chroma_format::c420 ? 32 : 16;
  static constexpr int shift = Format == chroma_format::c420 ? 6 : 5;

  // The row pointer counts bytes but x counts samples, hence the scaling by the sample size;
  // memcpy avoids an aliasing or misaligned read.
  static int get(const std::uint8_t* row, int x) {
    pixel v;
    std::memcpy(&v, row + x * static_cast<std::ptrdiff_t>(sizeof(pixel)), sizeof v);
    return v;
  }

  template <int W>
  static void run(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                  std::ptrdiff_t pitch, int rows, const chroma_weight_record* wt) {
    // Lane 0 is enough because every lane of a record holds the same weight.
    const int a = wt->a[0], b = wt->b[0], c = wt->c[0], d = wt->d[0];
    std::uint8_t* dst[2] = {dst_cb, dst_cr};
    const std::uint8_t* src[2] = {src_cb, src_cr};
    for (int r = 0; r < rows; ++r) {
      for (int plane = 0; plane < 2; ++plane) {
        const std::uint8_t* s0 = src[plane] + r * pitch;
        // Row r + 1 and column W are read even when their weights are 0, so the source must extend
        // one row and one column past the block.
        const std::uint8_t* s1 = s0 + pitch;
        std::uint8_t* out = dst[plane] + r * 64;
        for (int x = 0; x < W; ++x) {
          const int sum = a * get(s0, x) + b * get(s0, x + 1) + c * get(s1, x) + d * get(s1, x + 1);
          // For 4:2:0 weights 49, 7, 7, 1 and samples 10, 20, 30, 40 the sum is 880, and (880 +
          // 32) >> 6 gives 14.
          int p = clip_sample<BitDepth>((sum + round) >> shift);
          // The old value must be read before the store below; 17 in the destination and p = 14
          // give 16.
          if constexpr (Op == interp_op::avg) p = (get(out, x) + p + 1) >> 1;
          const pixel v = static_cast<pixel>(p);
          std::memcpy(out + x * static_cast<std::ptrdiff_t>(sizeof(pixel)), &v, sizeof v);
        }
      }
    }
  }
};

template struct chroma_interp_entries<chroma_interp_plain<interp_op::put, chroma_format::c420, 8>>;
template struct chroma_interp_entries<chroma_interp_plain<interp_op::avg, chroma_format::c420, 8>>;
template struct chroma_interp_entries<chroma_interp_plain<interp_op::put, chroma_format::c422, 8>>;
template struct chroma_interp_entries<chroma_interp_plain<interp_op::avg, chroma_format::c422, 8>>;
template struct chroma_interp_entries<chroma_interp_plain<interp_op::put, chroma_format::c420, 9>>;
template struct chroma_interp_entries<chroma_interp_plain<interp_op::avg, chroma_format::c420, 9>>;
template struct chroma_interp_entries<chroma_interp_plain<interp_op::put, chroma_format::c422, 9>>;
template struct chroma_interp_entries<chroma_interp_plain<interp_op::avg, chroma_format::c422, 9>>;
template struct chroma_interp_entries<chroma_interp_plain<interp_op::put, chroma_format::c420, 10>>;
template struct chroma_interp_entries<chroma_interp_plain<interp_op::avg, chroma_format::c420, 10>>;
template struct chroma_interp_entries<chroma_interp_plain<interp_op::put, chroma_format::c422, 10>>;
template struct chroma_interp_entries<chroma_interp_plain<interp_op::avg, chroma_format::c422, 10>>;

}  // namespace vl
