// Catalogue of the reconstruction kernels: every slot of the recon sub-tables
// with its harness (inputs within the conforming ranges, the call, the model).
#include "kernels/recon_catalogue.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <tuple>
#include <utility>
#include <string>
#include <type_traits>

#include "kernels/depth_traits.h"
#include "kernels/dsp_function_table.h"
#include "kernels/recon/dc_transform.h"
#include "kernels/recon/work_buffers.h"
#include "kernels/recon_models.h"

namespace vl::test {

// Pairs each listed kernel with a harness and collects the pairs into one catalogue. A harness has
// four parts: make draws a random scene and records offsets or arguments in its params, run and
// bind call the kernel with them, and model computes the expected memory in place. All four must
// agree on the order of the areas and on what each param means. The builder walks the function
// tables, matches a slot with the plain kernel at the same place and chooses the harness, and
// recon_catalogue hands out the result, built once.
int dsp_entry_index(const void* slot) {
  // Counts in pointer sizes from the start of dsp_functions, so slot must be an address inside
  // that record. With 8-byte pointers a slot 40 bytes in has index 5.
  return static_cast<int>((static_cast<const char*>(slot) - reinterpret_cast<const char*>(&dsp_functions)) /
                          static_cast<std::ptrdiff_t>(sizeof(void*)));
}

namespace {

using recon::i64;
using recon::matrix;

// Kernel names carry the coefficient width and not the depth, because one 32-bit kernel serves
// several depths.
template <class Coeff>
constexpr const char* width_name() {
  return std::is_same_v<Coeff, coeff16> ? "8bit" : "hbd";
}

// ---- Inverse transforms ----

// Four blocks of coefficients; the kernel gets block params[0].
template <class Coeff>
harness<inverse_transform_fn> transform_harness(int n, bool dc_only) {
  constexpr bool wide = std::is_same_v<Coeff, coeff32>;
  const std::size_t block_bytes = static_cast<std::size_t>(n * n) * sizeof(Coeff);
  // Finds the chosen block through params[0], so make has to set params before it calls this. Run,
  // bind and model use the same lookup and cannot disagree about the block.
  auto block = [=](scene& s) { return s[0].as<Coeff>() + s.params[0] * n * n; };
  harness<inverse_transform_fn> h;
  h.make = [=](rng& g) {
    scene s;
    s.add("coeffs", 4 * block_bytes, n * sizeof(Coeff), n, sizeof(Coeff), 16);
    // Fills all four blocks before the chosen one is written. The other three keep these values,
    // and a kernel that strays outside its block then differs from the model.
    fill_random(s[0].as<Coeff>(), 4 * n * n, g, -300, 300);
    s.params = {g.range(0, 3)};
    Coeff* c = block(s);
    if (dc_only) {
      // The 16-bit range stops at 32767 - 32 so that adding the rounding term 32 still fits in 16
      // bits. The other coefficients of the block keep their random values, which a DC-only kernel
      // must ignore and overwrite.
      c[0] = static_cast<Coeff>(wide ? g.range(-(1 << 19), 1 << 19) : g.range(-32768, 32767 - 32));
    } else {
      const int depth = wide ? g.range(9, 12) : 8;
      // The last argument is the largest value of the coefficient type in use.
      const matrix m = recon::random_transform_input(g, n, depth, wide ? INT32_MAX : INT16_MAX);
      // The kernels take their input transposed: with n = 4, row 1 column 2 of the matrix, m[6],
      // is stored at c[9].
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) c[n * j + i] = static_cast<Coeff>(m[n * i + j]);
    }
    return s;
  };
  h.run = [=](inverse_transform_fn fn, scene& s) { fn(block(s)); };
  // Looks the arguments up once, so the returned function does nothing but the call. It keeps a
  // raw pointer into the scene, which must outlive it.
  h.bind = [=](inverse_transform_fn fn, scene& s) -> std::function<void()> {
    Coeff* c = block(s);
    return [fn, c] { fn(c); };
  };
  h.model = [=](scene& s) {
    Coeff* c = block(s);
    if (dc_only) {
      // Taken before the loop, which overwrites c[0]. The sum is 64-bit and cannot overflow, and
      // the shift rounds down: 100 gives 132 >> 6 = 2 and -100 gives -68 >> 6 = -2.
      const Coeff v = static_cast<Coeff>((i64{c[0]} + 32) >> 6);
      for (int k = 0; k < n * n; ++k) c[k] = v;
      return;
    }
    matrix m(n * n);
    // Undoes the transposed storage before evaluating.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) m[n * i + j] = c[n * j + i];
    const recon::transform_result t = recon::eval_transform(n, m);
    // The result is written back in its own order, with no exchange of rows and columns, so only
    // the input side is transposed.
    for (int k = 0; k < n * n; ++k) c[k] = static_cast<Coeff>(t.r[k]);
  };
  return h;
}

// ---- DC transforms ----

template <class Coeff>
harness<dc_inverse_transform_fn> dc_harness(recon::dc_kind kind) {
  constexpr bool wide = std::is_same_v<Coeff, coeff32>;
  // Number of blocks whose DC coefficients are transformed together, which also sizes the
  // coefficient area.
  const int blocks = kind == recon::dc_kind::luma ? 16 : kind == recon::dc_kind::chroma420 ? 4 : 8;
  harness<dc_inverse_transform_fn> h;
  h.make = [=](rng& g) {
    scene s;
    s.add("coeffs", blocks * 16 * sizeof(Coeff), 16 * sizeof(Coeff), 16, sizeof(Coeff), 16);
    // Gives every coefficient a value; the loop at the end replaces the DC ones, so the rest show
    // whether a kernel touches anything else.
    fill_random(s[0].as<Coeff>(), blocks * 16, g, -2000, 2000);
    const int depth = wide ? g.range(9, 12) : 8;
    // The largest first argument grows by one per extra bit of depth and by one more for 4:2:2: 8
    // for 8-bit luma, 13 for 12-bit 4:2:2 chroma.
    const int max_s = 8 + (depth - 8) + (kind == recon::dc_kind::chroma422 ? 1 : 0);
    static const int norm[6] = {10, 11, 13, 14, 16, 18};
    // Half the cases use the weight 16 and the others spread over 1 to 255, so the scale passed to
    // the kernel lies between 1 * 10 and 255 * 18 = 4590.
    const int weight = g.chance(50) ? 16 : g.range(1, 255);
    s.params = {g.range(0, max_s), weight * norm[g.range(0, 5)]};
    // A power of two drawn by its exponent, so small magnitudes come up as often as large ones.
    // The limit is 512 for 16-bit coefficients and 16384 for 32-bit ones.
    const int mag = 1 << g.range(0, wide ? 14 : 9);
    // The DC coefficient is the first of each group of 16.
    for (int b = 0; b < blocks; ++b) s[0].as<Coeff>()[16 * b] = static_cast<Coeff>(g.range(-mag, mag));
    return s;
  };
  h.run = [](dc_inverse_transform_fn fn, scene& s) {
    fn(s[0].data(), static_cast<int>(s.params[0]), static_cast<int>(s.params[1]));
  };
  // Copies the two integers out and keeps a pointer to the coefficients, so the scene has to stay
  // alive while the function is used.
  h.bind = [](dc_inverse_transform_fn fn, scene& s) -> std::function<void()> {
    std::uint8_t* c = s[0].data();
    const int qp_div6 = static_cast<int>(s.params[0]), ls = static_cast<int>(s.params[1]);
    return [=] { fn(c, qp_div6, ls); };
  };
  h.model = [=](scene& s) { recon::eval_dc_transform(kind, s[0].as<Coeff>(), static_cast<int>(s.params[0]), s.params[1]); };
  return h;
}

// ---- Coefficient transposes ----

template <class Coeff>
harness<coeff_transpose_fn> transpose_harness(int n) {
  const int row_bytes = n * static_cast<int>(sizeof(Coeff));
  harness<coeff_transpose_fn> h;
  h.make = [=](rng& g) {
    // Contiguous rows, or rows further apart (16-byte multiples where a row
    // is 16 bytes or more, as the SSE2 forms require).
    const int extra = g.chance(50) ? 0 : g.range(1, 3) * (row_bytes >= 16 ? 16 : static_cast<int>(sizeof(Coeff)));
    // In bytes. A 4x4 block of 16-bit coefficients has 8-byte rows and a stride of 8, 10, 12 or
    // 14, while an 8x8 one has 16-byte rows and a stride of 16, 32, 48 or 64.
    const int stride = row_bytes + extra;
    scene s;
    s.add("block", static_cast<std::size_t>(n * stride), stride, stride / static_cast<int>(sizeof(Coeff)),
          sizeof(Coeff), 16);
    // The count includes the gaps between rows, so a write into a gap changes a known value.
    fill_random(s[0].as<Coeff>(), n * stride / sizeof(Coeff), g, -100000, 100000);
    s.params = {stride};
    return s;
  };
  h.run = [](coeff_transpose_fn fn, scene& s) { fn(s[0].data(), s.params[0]); };
  h.bind = [](coeff_transpose_fn fn, scene& s) -> std::function<void()> {
    std::uint8_t* b = s[0].data();
    const std::ptrdiff_t stride = s.params[0];
    return [=] { fn(b, stride); };
  };
  h.model = [=](scene& s) {
    // Steps rows in bytes and columns in elements, as the stride is a byte count.
    auto at = [&](int r, int k) -> Coeff& { return reinterpret_cast<Coeff*>(s[0].data() + r * s.params[0])[k]; };
    // Visits only the pairs below the diagonal. Running k over the whole row would swap each pair
    // twice and leave the block unchanged.
    for (int r = 0; r < n; ++r)
      for (int k = 0; k < r; ++k) std::swap(at(r, k), at(k, r));
  };
  return h;
}

// ---- Transform-bypass DPCM ----

template <class Coeff>
harness<bypass_dpcm_fn> dpcm_harness(int kind, bool vertical) {
  constexpr bool wide = std::is_same_v<Coeff, coeff32>;
  // Gives the block's width, its height and the position of sample (x, y) among the stored
  // coefficients.
  const recon::dpcm_layout l = recon::dpcm_layout_of(kind);
  harness<bypass_dpcm_fn> h;
  h.make = [=](rng& g) {
    scene s;
    const int pitch = kind == 1 ? 8 : 16;
    s.add("residuals", l.w * l.h * sizeof(Coeff), pitch * sizeof(Coeff), pitch, sizeof(Coeff), 16);
    // The differences of a lossless residual block (sample minus prediction).
    const int max = (1 << (wide ? g.range(9, 12) : 8)) - 1;
    // Works backwards from the wanted result: target holds the values the accumulation should end
    // with, and the block stores the steps between them. A row 5, 3, 10 is stored as 5, -2, 7 for
    // the horizontal form. Every running sum thus stays within plus or minus max, though a step
    // can reach twice that.
    std::vector<int> target(l.w * l.h);
    for (int& v : target) v = g.range(-max, max);
    Coeff* c = s[0].as<Coeff>();
    for (int y = 0; y < l.h; ++y)
      for (int x = 0; x < l.w; ++x) {
        // The first row, or the first column for the horizontal form, has nothing before it and is
        // stored as it is.
        const int prev = vertical ? (y ? target[l.w * (y - 1) + x] : 0) : (x ? target[l.w * y + x - 1] : 0);
        c[l.index(x, y)] = static_cast<Coeff>(target[l.w * y + x] - prev);
      }
    return s;
  };
  h.run = [](bypass_dpcm_fn fn, scene& s) { fn(s[0].data()); };
  h.bind = [](bypass_dpcm_fn fn, scene& s) -> std::function<void()> {
    std::uint8_t* c = s[0].data();
    return [=] { fn(c); };
  };
  h.model = [=](scene& s) { recon::eval_dpcm(l, vertical, s[0].as<Coeff>()); };
  return h;
}

// ---- Residual add ----

// Shapes in residual_add_group order of distinct kernels: 4x4, 8x8, 16x16,
// chroma 8x8, chroma 8x16 (layout kinds of recon::dpcm_layout 2, 1, 0, 3, 4).
constexpr int add_layout_kind[5] = {2, 1, 0, 3, 4};

template <int BitDepth>
harness<residual_add_fn> residual_add_harness(int shape) {
  using traits = depth_traits<BitDepth>;
  using sample_t = typename traits::sample_t;
  using coeff_t = typename traits::coeff_t;
  constexpr int s = traits::bytes_per_sample, max = traits::max_value;
  // Shapes are numbered by kernel and layouts by DPCM kind, so shape 0, the 4x4 block, needs
  // layout 2.
  const recon::dpcm_layout l = recon::dpcm_layout_of(add_layout_kind[shape]);
  harness<residual_add_fn> h;
  h.make = [=](rng& g) {
    scene sc;
    // The whole region and the whole coefficient area are allocated, not just the block, so that
    // writes next to the block are seen.
    sc.add("work", work_region_bytes, work_pitch, work_pitch / s, s, 16);
    sc.add("coeffs", coeff_area_bytes, 16 * sizeof(coeff_t), 16, sizeof(coeff_t), 16);
    auto* samples = sc[0].as<sample_t>();
    const int flat = g.chance(20) ? g.range(0, max) : -1;  // flat predictions near the clip bounds
    for (int k = 0; k < work_region_bytes / s; ++k) samples[k] = static_cast<sample_t>(flat >= 0 ? flat : g.range(0, max));
    coeff_t* c = sc[1].as<coeff_t>();
    const int coeff_count = coeff_area_bytes / static_cast<int>(sizeof(coeff_t));
    // Residuals outside the block stay nonzero. The model clears only the block's own, so a kernel
    // that clears too much or too little differs.
    fill_random(c, coeff_count, g, -600, 600);
    int offset = work_pitch, first = 0;  // whole-block shapes: region + 64, first residual 0
    if (shape == 0) {
      // Picks 0 to 15 for luma and 16 to 23 for chroma, whose table entries start at 32: b = 20
      // reads entry 36. Two-byte samples use the entries block_offset_16bit further on.
      const int b = g.range(0, 23);  // a luma block or a chroma raster block
      offset = block_offset_table[(b < 16 ? b : 32 + b - 16) + (s == 2 ? block_offset_16bit : 0)];
      // Drawn separately from the position, as the kernel gets two independent pointers.
      first = 16 * g.range(0, 15);
    } else if (shape == 1) {
      const int k = g.range(0, 3);
      // One of four 8x8 quarters below the first row. For k = 3 this is nine rows down and eight
      // samples across, with residuals from 64 * 3 = 192.
      offset = work_pitch * (1 + 8 * (k / 2)) + 8 * (k % 2) * s;
      first = 64 * k;
    }
    // The first param is in bytes and the second in coefficients; run, bind and model depend on
    // that difference.
    sc.params = {offset, first};
    // One kind holds for the whole block: half the cases draw residuals about twice the sample
    // range, three in ten aim at the clip bounds, and two in ten use the extremes of the
    // coefficient type.
    const int kind = g.range(0, 9);
    for (int y = 0; y < l.h; ++y)
      for (int x = 0; x < l.w; ++x) {
        // The prediction under this residual, needed to place the sum. The byte offset is divided
        // by the sample size to index samples.
        const int p = samples[(offset + work_pitch * y) / s + x];
        i64 r;
        // The last two kinds stop short of the top of the type by the largest sample: 32512 + 255
        // = 32767, and likewise INT32_MAX - max for 32 bits. The sum of sample and residual
        // therefore still fits the coefficient type, while the clip has to handle nearly its full
        // range.
        if (kind < 5) r = g.range(-2 * max - 2, 2 * max + 2);
        else if (kind < 8) r = g.range(-p - 2, max - p + 2);  // sums at the clip bounds
        else if (BitDepth == 8) r = g.range(-32768, 32512);
        else r = g.chance(50) ? INT32_MIN + g.range(0, 1000) : INT32_MAX - max - g.range(0, 1000);
        c[first + l.index(x, y)] = static_cast<coeff_t>(r);
      }
    return sc;
  };
  h.run = [](residual_add_fn fn, scene& sc) {
    fn(sc[0].data() + sc.params[0], sc[1].as<coeff_t>() + sc.params[1]);
  };
  h.bind = [](residual_add_fn fn, scene& sc) -> std::function<void()> {
    std::uint8_t* b = sc[0].data() + sc.params[0];
    coeff_t* c = sc[1].as<coeff_t>() + sc.params[1];
    return [=] { fn(b, c); };
  };
  // Works in place: clips each sum into the sample range and clears the residual it has used.
  h.model = [=](scene& sc) {
    auto* c = sc[1].as<coeff_t>() + sc.params[1];
    for (int y = 0; y < l.h; ++y)
      for (int x = 0; x < l.w; ++x) {
        auto* p = reinterpret_cast<sample_t*>(sc[0].data() + sc.params[0] + work_pitch * y) + x;
        // Added in 64 bits, because the residual can lie close to the 32-bit limits.
        const i64 v = i64{*p} + c[l.index(x, y)];
        *p = static_cast<sample_t>(std::clamp<i64>(v, 0, max));
        // Part of what the kernels must do: a used residual is left at zero, ready for the next
        // block.
        c[l.index(x, y)] = 0;
      }
  };
  return h;
}

// ---- Stores and loads ----

// A store moves `rows` rows of the work buffer (from region + 64, pitch 64) to
// a picture at a random 16-byte-multiple pitch: `in_bytes` per row read,
// `out_bytes` written; `convert_depth` 0 copies, 9 to 12 converts 16-bit
// samples to 8 bits. A load (plain only) moves picture rows into the work buffer.
struct copy_shape {
  // pair means that two chroma planes move in one call; load turns the direction round, from
  // picture to work buffer.
  bool pair, load;
  // The byte counts are per plane and row. A 10-bit 8x16 pair converted to 8 bits is {true, false,
  // 16, 16, 8, 10}: 16 rows of 8 samples, two bytes each on the way in and one on the way out.
  int rows, in_bytes, out_bytes, convert_depth;
};

// Serves stores, conversions and loads alike. The scene holds the work planes and then the picture
// planes, so the picture plane for work plane p is area planes + p.
template <class Fn>
harness<Fn> copy_harness(copy_shape cs) {
  const int planes = cs.pair ? 2 : 1;
  // Two only when samples are narrowed. A 16-bit store that copies has equal byte counts and is
  // handled as plain bytes.
  const int in_elem = cs.convert_depth || cs.in_bytes == 2 * cs.out_bytes ? 2 : 1;
  harness<Fn> h;
  // Areas: work planes first, then picture planes.
  h.make = [=](rng& g) {
    scene sc;
    const int pic_row = cs.load ? cs.in_bytes : cs.out_bytes;
    // Rounds the row up to a multiple of 16 and adds up to three more steps: an 8-byte row gets a
    // pitch of 16, 32, 48 or 64.
    const int pitch = (pic_row + 15) / 16 * 16 + 16 * g.range(0, 3);
    const int work_elem = cs.load ? 1 : in_elem;
    for (int p = 0; p < planes; ++p)
      sc.add(p ? "work cr" : "work cb", work_region_bytes, work_pitch, work_pitch / work_elem, work_elem, 16);
    // After a conversion the picture holds single bytes, even though the work plane holds two-byte
    // samples.
    const int pic_elem = cs.load ? 1 : (cs.out_bytes == cs.in_bytes ? in_elem : 1);
    for (int p = 0; p < planes; ++p)
      sc.add(p ? "picture cr" : "picture cb", static_cast<std::size_t>(pitch) * cs.rows, pitch, pitch / pic_elem,
             pic_elem, 16);
    // Seven in ten conversion cases keep to the range of the depth. The others use arbitrary
    // 16-bit values, which show whether the kernel saturates or wraps.
    const bool in_range = cs.convert_depth && g.chance(70);
    // The picture planes are filled too, so bytes between the end of a row and the next pitch must
    // come through unchanged.
    for (int a = 0; a < 2 * planes; ++a) {
      if (in_range && a < planes)
        fill_random(sc[a].as<std::uint16_t>(), sc[a].size() / 2, g, 0, (1 << cs.convert_depth) - 1);
      else
        fill_random(sc[a].data(), sc[a].size(), g, 0, 255);
    }
    sc.params = {pitch};
    return sc;
  };
  h.run = [=](Fn fn, scene& sc) {
    const std::ptrdiff_t pitch = sc.params[0];
    // Kernels work from the second row of the region, one pitch in, and the row above must stay as
    // it was.
    std::uint8_t* work_cb = sc[0].data() + work_pitch;
    // Decided at compile time, since the one-plane and two-plane calls take different numbers of
    // arguments and only one form compiles for a given Fn. In both, the destination comes before
    // the source, so a load passes the work planes first.
    if constexpr (std::is_same_v<Fn, luma_store_fn>) {
      if (cs.load) fn(work_cb, sc[1].data(), pitch);
      else fn(sc[1].data(), work_cb, pitch);
    } else {
      std::uint8_t* work_cr = sc[1].data() + work_pitch;
      if (cs.load) fn(work_cb, work_cr, sc[2].data(), sc[3].data(), pitch);
      else fn(sc[2].data(), sc[3].data(), work_cb, work_cr, pitch);
    }
  };
  // Makes the same choices as run, but once, so that the returned function has no branch left. Its
  // pointers lead into the scene, which has to outlive it.
  h.bind = [=](Fn fn, scene& sc) -> std::function<void()> {
    const std::ptrdiff_t pitch = sc.params[0];
    std::uint8_t* w0 = sc[0].data() + work_pitch;
    if constexpr (std::is_same_v<Fn, luma_store_fn>) {
      std::uint8_t* pic = sc[1].data();
      if (cs.load) return [=] { fn(w0, pic, pitch); };
      return [=] { fn(pic, w0, pitch); };
    } else {
      std::uint8_t *w1 = sc[1].data() + work_pitch, *p0 = sc[2].data(), *p1 = sc[3].data();
      if (cs.load) return [=] { fn(w0, w1, p0, p1, pitch); };
      return [=] { fn(p0, p1, w0, w1, pitch); };
    }
  };
  // Handles each plane by itself, row by row, and touches only the bytes of the block.
  h.model = [=](scene& sc) {
    const std::ptrdiff_t pitch = sc.params[0];
    for (int p = 0; p < planes; ++p) {
      std::uint8_t* work = sc[p].data() + work_pitch;
      std::uint8_t* pic = sc[planes + p].data();
      for (int y = 0; y < cs.rows; ++y) {
        std::uint8_t* w = work + work_pitch * y;
        std::uint8_t* q = pic + pitch * y;
        if (cs.load) {
          std::memcpy(w, q, cs.in_bytes);
        } else if (!cs.convert_depth) {
          std::memcpy(q, w, cs.out_bytes);
        } else {
          for (int x = 0; x < cs.out_bytes; ++x) {
            std::uint16_t v;
            std::memcpy(&v, w + 2 * x, 2);
            // Rounds to nearest and then limits to 255. At 10 bits 510 gives (510 + 2) >> 2 = 128,
            // while 1023 gives 256 and has to be limited. At 9 bits the rounding term is 1 and the
            // shift is 1.
            q[x] = static_cast<std::uint8_t>(std::min<i64>(255, (i64{v} + (1 << (cs.convert_depth - 9))) >>
                                                                     (cs.convert_depth - 8)));
          }
        }
      }
    }
  };
  return h;
}

// Adds rows to a catalogue it does not own. Slots of dsp_functions go through slot, which works
// out index and label, and everything ends in named, which makes the entry. The other methods only
// know which members to walk and which harness fits.
class builder {
 public:
  explicit builder(kernel_catalogue& c) : c_(c) {}

  // A slot of `table` holding fn; `plain` is the plain kernel of the same
  // operation and depth. A SIMD table slot that holds the plain kernel is
  // listed as the plain form.
  template <class Fn>
  void slot(const std::string& table, const Fn& slot_ref, Fn plain, std::string kernel, std::string form, int depth,
            const harness<Fn>& h) {
    // Relies on slot_ref being the slot itself: its address gives the index, so passing a copy of
    // the pointer would give a meaningless number.
    const int index = dsp_entry_index(&slot_ref);
    // Counts the label from the start of the named table, while the index passed on still counts
    // from the start of the whole record. A slot seven pointers into its table is labelled [7].
    const int table_start = dsp_entry_index(table_address(table));
    named(table + "[" + std::to_string(index - table_start) + "]", index, slot_ref, plain, std::move(kernel),
          std::move(form), depth, h);
  }

  // A slot outside the dsp_function_table (index -1) or a kernel named directly.
  template <class Fn>
  void named(std::string slot, int index, Fn fn, Fn plain, std::string kernel, std::string form, int depth,
             const harness<Fn>& h) {
    // Corrects the form given by the caller, since a SIMD table may hold the plain kernel in some
    // slots.
    if (fn == plain) form = "plain";
    c_.add(std::move(slot), index, make_entry<Fn>("recon", std::move(kernel), std::move(form), depth, fn, plain, h));
  }

  template <class Coeff>
  void dc_transforms() {
    using f = dc_transform_plain;
    const std::string w = width_name<Coeff>();
    // 16 is the label for kernels on 32-bit coefficients, which are not tied to one depth; the
    // harness draws 9 to 12 itself.
    const int depth = std::is_same_v<Coeff, coeff32> ? 16 : 8;
    const std::pair<dc_inverse_transform_fn, recon::dc_kind> k[] = {
        {&f::luma_dc_inverse_transform<Coeff>, recon::dc_kind::luma},
        {&f::chroma_dc_inverse_transform_420<Coeff>, recon::dc_kind::chroma420},
        {&f::chroma_dc_inverse_transform_422<Coeff>, recon::dc_kind::chroma422}};
    // Must stay in the order of k, as the loop pairs the two by index.
    const char* names[] = {"luma_dc_inverse_transform_", "chroma_dc_inverse_transform_420_",
                           "chroma_dc_inverse_transform_422_"};
    // Each kernel is passed as its own plain form and with index -1, because it is named directly
    // and not read from a table.
    for (int i = 0; i < 3; ++i)
      named(std::string("set-up: ") + names[i] + w, -1, k[i].first, k[i].first, names[i] + w, "plain", depth,
            dc_harness<Coeff>(k[i].second));
  }

  // Takes the pair by reference, because slot needs the address of the real table entry.
  template <class Coeff>
  void transposes(const std::string& table, const coeff_transpose_pair& p, const std::string& form) {
    const dsp_function_table& t = dsp_functions;
    const bool wide = std::is_same_v<Coeff, coeff32>;
    // The plain pair of the same width, against which the kernels in p are matched.
    const coeff_transpose_pair& q = wide ? t.coeff_transpose_table_plain.coeff32 : t.coeff_transpose_table_plain.coeff16;
    const std::string w = width_name<Coeff>();
    slot(table, p[0], q[0], "transpose_coeffs4x4_" + w, form, wide ? 16 : 8, transpose_harness<Coeff>(4));
    slot(table, p[1], q[1], "transpose_coeffs8x8_" + w, form, wide ? 16 : 8, transpose_harness<Coeff>(8));
  }

  template <int BitDepth>
  void residual_add_group_slots(const std::string& table, const residual_add_group& g, const residual_add_group& plain,
                                const std::string& form) {
    static const char* shapes[5] = {"add_residual4x4_", "add_residual8x8_", "add_residual16x16_",
                                    "add_residual_chroma8x8_", "add_residual_chroma8x16_"};
    // Seven entries share five kernels: entries 0, 3 and 5 all hold a 4x4 add, so they get the
    // same kernel name and harness.
    static const int shape_of_entry[7] = {0, 1, 2, 0, 3, 0, 4};
    const std::string depth = std::to_string(BitDepth) + "bit";
    for (int e = 0; e < 7; ++e) {
      const int shape = shape_of_entry[e];
      slot(table, g[e], plain[e], shapes[shape] + depth, form, BitDepth, residual_add_harness<BitDepth>(shape));
    }
  }

  // A template because the plain table has more members than this walk needs and may differ in
  // type from the SIMD ones; only the member names have to match.
  template <class Slots>
  void residual_adds(const std::string& table, const Slots& t, const std::string& form) {
    const recon_plain_slots& p = dsp_functions.recon_table_plain;
    residual_add_group_slots<8>(table, t.residual_add_8bit, p.residual_add_8bit, form);
    // The array for higher depths starts at 9 bits, so entry i belongs to depth 9 + i, and the
    // template argument has to follow the index.
    residual_add_group_slots<9>(table, t.residual_add_hbd[0], p.residual_add_hbd[0], form);
    residual_add_group_slots<10>(table, t.residual_add_hbd[1], p.residual_add_hbd[1], form);
    residual_add_group_slots<11>(table, t.residual_add_hbd[2], p.residual_add_hbd[2], form);
    residual_add_group_slots<12>(table, t.residual_add_hbd[3], p.residual_add_hbd[3], form);
  }

  // Stores of a recon table (and, for the plain table, the loads).
  template <class Slots>
  void stores(const std::string& table, const Slots& t, const std::string& form) {
    const recon_plain_slots& p = dsp_functions.recon_table_plain;
    slot(table, t.store_luma16x16_8bit, p.store_luma16x16_8bit, "store_luma16x16_8bit", form, 8,
         copy_harness<luma_store_fn>({false, false, 16, 16, 16, 0}));
    slot(table, t.store_chroma8x8_pair_8bit, p.store_chroma8x8_pair_8bit, "store_chroma8x8_pair_8bit", form, 8,
         copy_harness<chroma_pair_store_fn>({true, false, 8, 8, 8, 0}));
    slot(table, t.store_chroma8x16_pair_8bit, p.store_chroma8x16_pair_8bit, "store_chroma8x16_pair_8bit", form, 8,
         copy_harness<chroma_pair_store_fn>({true, false, 16, 8, 8, 0}));
    // Eight 16-bit samples are 16 bytes a row, copied unchanged, so one kernel does for every
    // higher depth and the depth is labelled 16.
    slot(table, t.store_chroma8x8_pair_hbd, p.store_chroma8x8_pair_hbd, "store_chroma8x8_pair_hbd", form, 16,
         copy_harness<chroma_pair_store_fn>({true, false, 8, 16, 16, 0}));
    slot(table, t.store_chroma8x16_pair_hbd, p.store_chroma8x16_pair_hbd, "store_chroma8x16_pair_hbd", form, 16,
         copy_harness<chroma_pair_store_fn>({true, false, 16, 16, 16, 0}));
    // The first index is the depth minus 9; the second picks 8 rows (0) or 16 rows (1).
    for (int k = 0; k < 4; ++k) {
      const int d = 9 + k;
      const std::string bits = std::to_string(d) + "bit_to_8bit";
      slot(table, t.chroma_to_8bit[k][0], p.chroma_to_8bit[k][0], "store_chroma8x8_pair_" + bits, form, d,
           copy_harness<chroma_pair_store_fn>({true, false, 8, 16, 8, d}));
      slot(table, t.chroma_to_8bit[k][1], p.chroma_to_8bit[k][1], "store_chroma8x16_pair_" + bits, form, d,
           copy_harness<chroma_pair_store_fn>({true, false, 16, 16, 8, d}));
    }
  }

  // Each load is passed as its own plain form, so all three are listed as plain.
  void plain_loads() {
    const recon_plain_slots& p = dsp_functions.recon_table_plain;
    slot("recon_table_plain", p.load_luma16x16_8bit, p.load_luma16x16_8bit, "load_luma16x16_8bit", "plain", 8,
         copy_harness<luma_load_fn>({false, true, 16, 16, 16, 0}));
    slot("recon_table_plain", p.load_chroma8x8_pair_8bit, p.load_chroma8x8_pair_8bit, "load_chroma8x8_pair_8bit",
         "plain", 8, copy_harness<chroma_pair_load_fn>({true, true, 8, 8, 8, 0}));
    slot("recon_table_plain", p.load_chroma16x16_pair_8bit, p.load_chroma16x16_pair_8bit,
         "load_chroma16x16_pair_8bit", "plain", 8, copy_harness<chroma_pair_load_fn>({true, true, 16, 16, 16, 0}));
  }

  // The luma conversions of a by-depth array and the 16-bit luma stores outside the record.
  void luma_stores(const std::string& table, const luma_to_8bit_by_depth& a, const std::string& form) {
    const luma_to_8bit_by_depth& p = dsp_functions.luma_to_8bit_by_depth_plain;
    // Sixteen two-byte samples come in as 32 bytes and leave as 16.
    for (int k = 0; k < 4; ++k)
      slot(table, a[k], p[k], "store_luma16x16_" + std::to_string(9 + k) + "bit_to_8bit", form, 9 + k,
           copy_harness<luma_store_fn>({false, false, 16, 32, 16, 9 + k}));
  }

  void luma_hbd_stores() {
    // No conversion, so 32 bytes go in and 32 come out; the three straight copies share this
    // harness.
    const harness<luma_store_fn> h = copy_harness<luma_store_fn>({false, false, 16, 32, 32, 0});
    const luma_store_fn plain = luma_hbd_store_table_plain[0];
    named("luma_hbd_store_table_plain[0]", -1, plain, plain, "store_luma16x16_hbd", "plain", 16, h);
    // The label is fixed text while the entry is chosen by a constant, so the two have to be
    // changed together.
    named("luma_hbd_store_table[4]", -1, luma_hbd_store_table[luma_hbd_store_mmx], plain, "store_luma16x16_hbd",
          "mmx", 16, h);
    named("luma_hbd_store_table[9]", -1, luma_hbd_store_table[luma_hbd_store_sse2], plain, "store_luma16x16_hbd",
          "sse2", 16, h);
    static const char* forms[3] = {"plain", "mmx", "sse2"};
    for (int k = 0; k < 14; ++k) {
      // These two are the straight copies listed above. Skipping them also keeps the depth formula
      // right, as entry 4 would otherwise come out as depth 8.
      if (k == luma_hbd_store_mmx || k == luma_hbd_store_sse2) continue;
      // Entries 0 to 3 are plain, 5 to 8 MMX and 10 to 13 SSE2, each run covering 9 to 12 bits: k
      // = 7 is MMX at 11 bits and k = 13 is SSE2 at 12.
      const int f = k < 4 ? 0 : k < 9 ? 1 : 2, d = 9 + (k < 4 ? k : k < 9 ? k - 5 : k - 10);
      // Compared with the plain conversion of the same depth, so the first four are listed as
      // plain if they are the same kernels.
      named("luma_hbd_store_table[" + std::to_string(k) + "]", -1, luma_hbd_store_table[k],
            dsp_by_depth(dsp_functions.luma_to_8bit_by_depth_plain, d),
            "store_luma16x16_" + std::to_string(d) + "bit_to_8bit", forms[f], d,
            copy_harness<luma_store_fn>({false, false, 16, 32, 16, d}));
    }
  }

  // The 8-bit group in recon_table_plain, or the 32-bit group outside the record.
  template <class Coeff>
  void dpcm_group(const bypass_dpcm_group& g, bool in_table) {
    static const char* shapes[] = {"16x16", "8x8", "4x4", "_chroma420", "_chroma422"};
    const std::string w = width_name<Coeff>();
    for (int e = 0; e < 16; ++e) {
      // Entries come in pairs, vertical and then horizontal. The first ten run through the five
      // shapes and the last six repeat the first three, so e = 13 is the horizontal 8x8 form
      // again.
      const int kind = e < 10 ? e / 2 : (e - 10) / 2;
      const bool vertical = e % 2 == 0;
      const std::string name = std::string("bypass_dpcm") + shapes[kind] + (vertical ? "_vertical_" : "_horizontal_") + w;
      const harness<bypass_dpcm_fn> h = dpcm_harness<Coeff>(kind, vertical);
      // Only the group inside dsp_functions may go through slot; for the other one an index taken
      // from its address would mean nothing.
      if (in_table) slot("recon_table_plain", g[e], g[e], name, "plain", 8, h);
      else named("bypass_dpcm_group_hbd[" + std::to_string(e) + "]", -1, g[e], g[e], name, "plain", 16, h);
    }
  }

  template <class Coeff>
  void transform_pairs(const std::string& table, const transform_pair& p4, const transform_pair& p8,
                       const std::string& form) {
    const dsp_function_table& t = dsp_functions;
    const bool wide = std::is_same_v<Coeff, coeff32>;
    // References to the plain pairs of the same width, so a SIMD table is matched entry by entry
    // with plain.
    const transform_pair& q4 = wide ? t.recon_table_plain.transform4x4_hbd : t.recon_table_plain.transform4x4_8bit;
    const transform_pair& q8 = wide ? t.recon_table_plain.transform8x8_hbd : t.recon_table_plain.transform8x8_8bit;
    const std::string w = width_name<Coeff>();
    const int depth = wide ? 16 : 8;
    // In each pair entry 0 is the full transform and entry 1 the DC-only form, and the harness
    // flag must follow that order.
    slot(table, p4[0], q4[0], "inverse_transform4x4_" + w, form, depth, transform_harness<Coeff>(4, false));
    slot(table, p4[1], q4[1], "inverse_transform4x4_dc_only_" + w, form, depth, transform_harness<Coeff>(4, true));
    slot(table, p8[0], q8[0], "inverse_transform8x8_" + w, form, depth, transform_harness<Coeff>(8, false));
    slot(table, p8[1], q8[1], "inverse_transform8x8_dc_only_" + w, form, depth, transform_harness<Coeff>(8, true));
  }

 private:
  // Turns the label of a table into its address. A new table needs a line here, since an unknown
  // name yields the start of the record and its labels would then count from there.
  static const void* table_address(const std::string& table) {
    const dsp_function_table& t = dsp_functions;
    if (table == "recon_table_plain") return &t.recon_table_plain;
    if (table == "recon_table_mmx") return &t.recon_table_mmx;
    if (table == "recon_table_sse2") return &t.recon_table_sse2;
    if (table == "coeff_transpose_table_plain") return &t.coeff_transpose_table_plain;
    if (table == "luma_to_8bit_by_depth_plain") return &t.luma_to_8bit_by_depth_plain;
    if (table == "luma_to_8bit_by_depth_mmx") return &t.luma_to_8bit_by_depth_mmx;
    if (table == "luma_to_8bit_by_depth_sse2") return &t.luma_to_8bit_by_depth_sse2;
    if (table == "coeff_transpose_table_sse2") return &t.coeff_transpose_table_sse2;
    return &t;
  }
  // Not owned; the catalogue has to live at least as long as the builder.
  kernel_catalogue& c_;
};

kernel_catalogue build() {
  kernel_catalogue c;
  builder b(c);
  const dsp_function_table& t = dsp_functions;
  // Takes the plain tables before the SIMD ones within a family. What a slot is compared with does
  // not depend on this, as the plain kernel is read from the tables and not from earlier entries.
  b.transposes<coeff16>("coeff_transpose_table_plain", t.coeff_transpose_table_plain.coeff16, "plain");
  b.transposes<coeff32>("coeff_transpose_table_plain", t.coeff_transpose_table_plain.coeff32, "plain");
  b.transposes<coeff16>("coeff_transpose_table_sse2", t.coeff_transpose_table_sse2.coeff16, "sse2");
  b.transposes<coeff32>("coeff_transpose_table_sse2", t.coeff_transpose_table_sse2.coeff32, "sse2");
  b.residual_adds("recon_table_plain", t.recon_table_plain, "plain");
  b.residual_adds("recon_table_mmx", t.recon_table_mmx, "mmx");
  b.residual_adds("recon_table_sse2", t.recon_table_sse2, "sse2");
  b.stores("recon_table_plain", t.recon_table_plain, "plain");
  b.plain_loads();
  b.stores("recon_table_mmx", t.recon_table_mmx, "mmx");
  b.stores("recon_table_sse2", t.recon_table_sse2, "sse2");
  b.luma_stores("luma_to_8bit_by_depth_plain", t.luma_to_8bit_by_depth_plain, "plain");
  b.luma_stores("luma_to_8bit_by_depth_mmx", t.luma_to_8bit_by_depth_mmx, "mmx");
  b.luma_stores("luma_to_8bit_by_depth_sse2", t.luma_to_8bit_by_depth_sse2, "sse2");
  b.luma_hbd_stores();
  b.dc_transforms<coeff16>();
  b.dc_transforms<coeff32>();
  // The flag says whether the group is part of dsp_functions, and the coefficient type has to
  // match the group.
  b.dpcm_group<coeff16>(t.recon_table_plain.bypass_dpcm_8bit, true);
  b.dpcm_group<coeff32>(bypass_dpcm_group_hbd, false);
  b.transform_pairs<coeff16>("recon_table_plain", t.recon_table_plain.transform4x4_8bit,
                             t.recon_table_plain.transform8x8_8bit, "plain");
  b.transform_pairs<coeff32>("recon_table_plain", t.recon_table_plain.transform4x4_hbd,
                             t.recon_table_plain.transform8x8_hbd, "plain");
  // The first element fixes the tuple type and the second is converted to it, so the MMX and SSE2
  // tables must share one slot type for this loop to compile.
  for (const auto& [table, slots, form] :
       {std::tuple{"recon_table_mmx", &t.recon_table_mmx, "mmx"}, {"recon_table_sse2", &t.recon_table_sse2, "sse2"}}) {
    b.transform_pairs<coeff16>(table, slots->transform4x4_8bit, slots->transform8x8_8bit, form);
    b.transform_pairs<coeff32>(table, slots->transform4x4_hbd, slots->transform8x8_hbd, form);
  }
  return c;
}

}  // namespace

const kernel_catalogue& recon_catalogue() {
  // Built at the first call and kept until the program ends, so test parameters that point at its
  // entries stay valid.
  static const kernel_catalogue c = build();
  return c;
}

}  // namespace vl::test
