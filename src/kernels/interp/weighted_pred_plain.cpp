// Weighted sample prediction, plain form, 8-, 9- and 10-bit samples.
//
// Sums are formed in 64 bits, so no weight, offset or sample value overflows;
// for the arguments of the contract they equal the 32-bit sums of the SIMD forms.
#include <cassert>
#include <cstring>

#include "kernels/depth_traits.h"
#include "kernels/interp/inter_entry_points.h"

namespace vl {
namespace {

// Rows are addressed as bytes but x counts samples, so the offset is scaled by the sample size;
// memcpy avoids aliasing and alignment trouble with 16-bit samples.
template <int BitDepth>
struct wpred_samples {
  using pixel = typename depth_traits<BitDepth>::sample_t;
  static int get(const std::uint8_t* row, int x) {
    pixel v;
    std::memcpy(&v, row + x * static_cast<std::ptrdiff_t>(sizeof(pixel)), sizeof v);
    return v;
  }
  // Clamps while v is still 64-bit; narrowing first would wrap, turning 256 into 0 at 8 bits.
  static void set(std::uint8_t* row, int x, std::int64_t v) {
    const auto m = static_cast<std::int64_t>(depth_traits<BitDepth>::max_value);
    const pixel out = static_cast<pixel>(v < 0 ? 0 : (v > m ? m : v));
    std::memcpy(row + x * static_cast<std::ptrdiff_t>(sizeof(pixel)), &out, sizeof out);
  }
};

}  // namespace

template <int BitDepth>
struct wpred_plain {
  using s = wpred_samples<BitDepth>;

  template <int W>
  static void single(std::uint8_t* block, int log_wd, int w, int o, int rows) {
    assert(log_wd >= 0 && log_wd <= 7);
    // Multiplying keeps a negative offset well defined, and the test avoids a shift by -1 when
    // log_wd is 0. With o = -3 and log_wd = 2 this gives -12 + 2 = -10, so p = 100, w = 4 yields
    // 390 >> 2 = 97.
    const std::int64_t round = std::int64_t{o} * (std::int64_t{1} << log_wd) + (log_wd ? 1 << (log_wd - 1) : 0);
    for (int y = 0; y < rows; ++y) {
      std::uint8_t* row = block + y * 64;
      for (int x = 0; x < W; ++x) s::set(row, x, (s::get(row, x) * std::int64_t{w} + round) >> log_wd);
    }
  }

  template <int W>
  static void bi(std::uint8_t* block0, const std::uint8_t* block1, int log_wd, int w0, int w1, int o, int rows) {
    assert(log_wd >= 0 && log_wd <= 7);
    // The | 1 supplies the rounding half: o = 3, log_wd = 5 gives 5 * 32 = 160, which is an offset
    // of 2 * 64 plus 32 under the final shift by 6.
    const std::int64_t round = ((std::int64_t{o} + 1) | 1) * (std::int64_t{1} << log_wd);
    for (int y = 0; y < rows; ++y) {
      std::uint8_t* row0 = block0 + y * 64;
      const std::uint8_t* row1 = block1 + y * 64;
      for (int x = 0; x < W; ++x)
        s::set(row0, x,
               (s::get(row0, x) * std::int64_t{w0} + s::get(row1, x) * std::int64_t{w1} + round) >> (log_wd + 1));
    }
  }
};

// The shared header only declares wpred_plain, so these instantiations must follow its definition.
template struct wpred_single_entries<wpred_plain<8>>;
template struct wpred_single_entries<wpred_plain<9>>;
template struct wpred_single_entries<wpred_plain<10>>;
template struct wpred_bi_entries<wpred_plain<8>>;
template struct wpred_bi_entries<wpred_plain<9>>;
template struct wpred_bi_entries<wpred_plain<10>>;

}  // namespace vl
