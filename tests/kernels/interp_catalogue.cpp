// Catalogue of the inter-prediction kernels: every slot with its harness
// (random blocks within the conforming ranges and worst cases, the call, the
// model of the standard's equations in interp_reference.h).
#include "kernels/interp_catalogue.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "kernels/interp_reference.h"
#include "kernels/interp_slots.h"
#include "kernels/recon_catalogue.h"

namespace vl::test {
namespace {

// Bytes per row, not samples, so a row holds 64 one-byte samples or 32 two-byte ones. The widest
// 10-bit block, 16 samples, fills 32 bytes and still leaves half the row free.
constexpr int dst_pitch = 64;  // macroblock_work_buffer rows
// Blocks have at most 16 rows, so at least one row below the block remains that the model does not
// write.
constexpr int dst_rows = 17;

// Widens to int so that callers can add and average without wrapping. The memcpy reads a two-byte
// sample in the host's byte order at any address.
int sample(const std::uint8_t* p, int bps) {
  if (bps == 1) return *p;
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Narrows without clipping, so a value outside the sample range would be stored truncated. Callers
// must pass 0 to max for their depth.
void put_sample(std::uint8_t* p, int bps, int v) {
  if (bps == 1) {
    *p = static_cast<std::uint8_t>(v);
  } else {
    const auto w = static_cast<std::uint16_t>(v);
    std::memcpy(p, &w, 2);
  }
}

// Source samples: random, both extremes, or the pattern whose six-tap pair sums
// reach the extremes that saturate the 8-bit SIMD centre chain.
int source_value(int kind, int x, int y, int max, rng& g) {
  // The % of C++ keeps the sign of the dividend; adding m and reducing again gives 0 to m - 1 for
  // negative coordinates too: -1 with m = 6 gives 5.
  auto mod = [](int v, int m) { return ((v % m) + m) % m; };
  // Kinds 0 and the default ignore x and y. Only kinds 1 and 2 depend on the position, so a caller
  // that uses them must pass true coordinates.
  switch (kind) {
    case 0: return g.chance(50) ? max : 0;
    case 1:
    case 2: {
      // Columns 2 and 5 of every six fall under the two -5 taps of the filter 1, -5, 20, 20, -5, 1
      // when it starts at column 1. With those at 0 and the rest at 255 the sum is 42 * 255 =
      // 10710; in the inverted rows it is -10 * 255 = -2550. The row test applies the same spacing
      // vertically, and kind 2 is the complement of kind 1.
      const bool big_col = mod(x, 6) != 2 && mod(x, 6) != 5;
      const bool high_row = mod(y, 6) != 2 && mod(y, 6) != 5;
      return ((big_col == high_row) == (kind == 1)) ? max : 0;
    }
    default: return g.range(0, max);
  }
}

// A source area of cols x rows samples at a random pitch (the area's own), filled.
void add_source(scene& s, const char* name, int cols, int rows, int bps, int max, rng& g, int kind) {
  // The extra bytes are even, so the pitch stays a whole number of two-byte samples. With 8-bit
  // samples and an odd column count the pitch is odd, which exercises unaligned rows.
  const int pitch = cols * bps + (g.chance(50) ? 0 : 2 * g.range(1, 16));
  auto& a = s.add(name, static_cast<std::size_t>(pitch) * rows, pitch, pitch / bps, bps, 16);
  // The loop runs to the pitch, not to cols, so the padding also holds defined samples.
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < pitch / bps; ++x) put_sample(a.data() + y * pitch + x * bps, bps, source_value(kind, x, y, max, g));
}

// A destination area of work-buffer rows with random samples.
void add_destination(scene& s, const char* name, int bps, int max, rng& g) {
  // The old contents matter: averaging kernels read them as an operand, and the
  // weighted-prediction harness uses these areas as its input blocks.
  auto& a = s.add(name, dst_pitch * dst_rows, dst_pitch, dst_pitch / bps, bps, 16);
  for (int i = 0; i < dst_pitch * dst_rows; i += bps) put_sample(a.data() + i, bps, g.range(0, max));
}

// Now and then any count from 0 to 16, including odd ones and the empty block, for which the
// models write nothing. The list of usual counts must not be empty.
int random_rows(rng& g, std::initializer_list<int> usual) {
  if (g.chance(15)) return g.range(0, 16);
  return usual.begin()[g.range(0, static_cast<int>(usual.size()) - 1)];
}

// ---- Luma ----

// Areas: source, destination. params: rows, pitch, destination column offset.
harness<luma_interp_fn> luma_harness(const luma_case& c) {
  const int bps = c.depth == 8 ? 1 : 2, max = (1 << c.depth) - 1, w = c.width;
  // The slot number holds the quarter-sample position, x in the low two bits and y above them:
  // slot 6 is dx 2, dy 1.
  const int dx = c.slot & 3, dy = c.slot >> 2;
  // Block origin, two rows and two columns into the area. The six-tap filter reads from two
  // samples before a position to three after it, which is why the area is five larger than the
  // block in both directions.
  auto source = [](scene& s) { return s[0].data() + 2 * s.params[1] + 2 * s[0].elem_bytes; };
  auto destination = [](scene& s) { return s[1].data() + s.params[2]; };
  harness<luma_interp_fn> h;
  h.make = [=](rng& g) {
    scene s;
    const int rows = random_rows(g, w == 16 ? std::initializer_list<int>{8, 16}
                                    : w == 8 ? std::initializer_list<int>{4, 8, 16}
                                             : std::initializer_list<int>{4, 8});
    add_source(s, "source", w + 5, rows + 5, bps, max, g, g.range(0, 5));
    add_destination(s, "destination", bps, max, g);
    // The column offset puts the block at the start or flush with the end of the work-buffer row:
    // 8 samples of two bytes start at byte 64 - 16 = 48.
    s.params = {rows, s[0].pitch, g.chance(50) ? 0 : dst_pitch - w * bps};
    return s;
  };
  h.run = [=](luma_interp_fn fn, scene& s) {
    fn(destination(s), source(s), s.params[1], static_cast<int>(s.params[0]));
  };
  // Resolves the pointers once and captures them by value, so the returned call does no scene
  // lookups. It is valid only while the scene's areas stay in place.
  h.bind = [=](luma_interp_fn fn, scene& s) -> std::function<void()> {
    std::uint8_t* d = destination(s);
    const std::uint8_t* src = source(s);
    const std::ptrdiff_t pitch = s.params[1];
    const int rows = static_cast<int>(s.params[0]);
    return [=] { fn(d, src, pitch, rows); };
  };
  h.model = [=](scene& s) {
    const std::uint8_t* src = source(s);
    const std::ptrdiff_t pitch = s.params[1];
    const sample_at at = [&](int x, int y) { return sample(src + y * pitch + x * bps, bps); };
    std::uint8_t* d = destination(s);
    for (int y = 0; y < s.params[0]; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = d + y * dst_pitch + x * bps;
        const int v = ref_luma(at, x, y, dx, dy, c.depth);
        // Averaging reads the old destination sample before overwriting it and rounds halves up:
        // 10 and 13 give (10 + 13 + 1) >> 1 = 12.
        put_sample(p, bps, c.op == interp_op::avg ? (sample(p, bps) + v + 1) >> 1 : v);
      }
  };
  return h;
}

// The 16-bit full-sample copy (slot 0) is one kernel for 9 and 10 bits.
std::string luma_kernel_name(const luma_case& c) {
  const std::string depth = c.slot == 0 && c.depth > 8 ? "16" : std::to_string(c.depth);
  return std::string("luma_") + (c.op == interp_op::avg ? "avg" : "put") + std::to_string(c.width) + "_x" +
         std::to_string(c.slot & 3) + "y" + std::to_string(c.slot >> 2) + "_" + depth + "bit";
}

// ---- Chroma ----

// Areas: source Cb, Cr, destination Cb, Cr. params: rows, pitch, weight record,
// destination column offset.
harness<chroma_interp_fn> chroma_harness(const chroma_case& c) {
  const int bps = c.depth == 8 ? 1 : 2, max = (1 << c.depth) - 1, w = c.width;
  const bool f420 = c.format == chroma_format::c420;
  const chroma_weight_record* table = f420 ? chroma_weights_420.data() : chroma_weights_422.data();
  auto dst = [](scene& s, int i) { return s[2 + i].data() + s.params[3]; };
  harness<chroma_interp_fn> h;
  h.make = [=](rng& g) {
    scene s;
    const int rows = random_rows(g, {2, 4, 8, 16});
    // One case in six uses only extremes, the others uniform samples. The six-tap patterns are
    // left out, which also lets Cr be filled below without real coordinates.
    const int kind = g.range(0, 5) == 0 ? 0 : 3;
    // Bilinear filtering reads one sample to the right and one below, hence the extra column and
    // row.
    add_source(s, "source cb", w + 1, rows + 1, bps, max, g, kind);
    // Cr at the pitch of Cb: one pitch serves both planes.
    const int pitch = static_cast<int>(s[0].pitch);
    auto& cr = s.add("source cr", static_cast<std::size_t>(pitch) * (rows + 1), pitch, pitch / bps, bps, 16);
    for (std::size_t i = 0; i + bps <= cr.size(); i += bps) put_sample(cr.data() + i, bps, source_value(kind, 0, 0, max, g));
    add_destination(s, "destination cb", bps, max, g);
    add_destination(s, "destination cr", bps, max, g);
    s.params = {rows, pitch, g.range(0, f420 ? 63 : 31), g.chance(50) ? 0 : dst_pitch - w * bps};
    return s;
  };
  h.run = [=](chroma_interp_fn fn, scene& s) {
    fn(dst(s, 0), dst(s, 1), s[0].data(), s[1].data(), s.params[1], static_cast<int>(s.params[0]),
       &table[s.params[2]]);
  };
  h.bind = [=](chroma_interp_fn fn, scene& s) -> std::function<void()> {
    std::uint8_t *dcb = dst(s, 0), *dcr = dst(s, 1);
    const std::uint8_t *scb = s[0].data(), *scr = s[1].data();
    const std::ptrdiff_t pitch = s.params[1];
    const int rows = static_cast<int>(s.params[0]);
    const chroma_weight_record* weights = &table[s.params[2]];
    return [=] { fn(dcb, dcr, scb, scr, pitch, rows, weights); };
  };
  h.model = [=](scene& s) {
    const int k = static_cast<int>(s.params[2]);
    // The record index is the vertical fraction times 8 plus the horizontal one. In 4:2:2 the
    // vertical fraction counts quarters and is doubled to eighths for the reference: index 29
    // gives xfrac 5 and yfrac8 6, but yfrac8 3 in 4:2:0.
    const int xfrac = k & 7, yfrac8 = f420 ? k >> 3 : 2 * (k >> 3);
    const std::ptrdiff_t pitch = s.params[1];
    for (int plane = 0; plane < 2; ++plane) {
      const std::uint8_t* src = s[plane].data();
      const sample_at at = [&](int x, int y) { return sample(src + y * pitch + x * bps, bps); };
      std::uint8_t* d = dst(s, plane);
      for (int y = 0; y < s.params[0]; ++y)
        for (int x = 0; x < w; ++x) {
          std::uint8_t* p = d + y * dst_pitch + x * bps;
          const int v = ref_chroma(at, x, y, xfrac, yfrac8);
          put_sample(p, bps, c.op == interp_op::avg ? (sample(p, bps) + v + 1) >> 1 : v);
        }
    }
  };
  return h;
}

std::string chroma_kernel_name(const chroma_case& c) {
  return std::string("chroma_") + (c.op == interp_op::avg ? "avg" : "put") + std::to_string(c.width) +
         (c.format == chroma_format::c420 ? "_420_" : "_422_") + std::to_string(c.depth) + "bit";
}

// ---- Weighted prediction ----

// Explicit weights in -128 .. 127 with offsets as the parser scales them, the
// default weights, an implicit pair (logWD 5, w0 + w1 = 64), or any 16-bit
// weights (the contract's range, which streams do not reach).
struct weights {
  // Single-list prediction uses only log_wd, w0 and o0.
  int log_wd, w0, w1, o0, o1;
};

weights random_weights(rng& g, int depth) {
  const int scale = 1 << (depth - 8);
  const int kind = g.range(0, 10);
  if (kind == 0) {
    // A weight of 2^logWD is a gain of one, so with zero offsets the prediction is unchanged, or
    // the plain average for two blocks.
    const int log_wd = g.range(0, 7);
    return {log_wd, 1 << log_wd, 1 << log_wd, 0, 0};
  }
  if (kind == 1) {
    const int w0 = g.range(-64, 128);
    return {5, w0, 64 - w0, 0, 0};
  }
  // Equal extremes push both products the same way: at 8 bits 2 * 255 * 127 = 64770, beyond a
  // signed 16-bit sum.
  if (kind == 2) {
    const int v = g.chance(50) ? 127 : -128;
    return {g.range(0, 7), v, v, v * scale, v * scale};
  }
  if (kind == 3) {  // beyond what streams give, within the kernels' contract
    return {g.range(0, 7), g.range(-32768, 32767), g.range(-32768, 32767), g.range(-128, 127) * scale,
            g.range(-128, 127) * scale};
  }
  return {g.range(0, 7), g.range(-128, 127), g.range(-128, 127), g.range(-128, 127) * scale,
          g.range(-128, 127) * scale};
}

// Areas: block 0, block 1 (bi only). params: rows, logWD, w0, w1, o0, o1,
// column offset.
template <class Fn>
harness<Fn> wpred_harness(const wpred_case& c) {
  constexpr bool bi = std::is_same_v<Fn, wpred_bi_fn>;
  const int bps = c.depth == 8 ? 1 : 2, max = (1 << c.depth) - 1, w = c.width;
  auto block = [](scene& s, int i) { return s[i].data() + s.params[6]; };
  harness<Fn> h;
  h.make = [=](rng& g) {
    scene s;
    add_destination(s, "block0", bps, max, g);
    if (bi) add_destination(s, "block1", bps, max, g);
    if (g.chance(15)) {  // extremes
      for (int i = 0; i < (bi ? 2 : 1); ++i)
        for (int k = 0; k < dst_pitch * dst_rows; k += bps) put_sample(s[i].data() + k, bps, g.chance(50) ? max : 0);
    }
    const weights wt = random_weights(g, c.depth);
    s.params = {random_rows(g, {2, 4, 8, 16}), wt.log_wd, wt.w0, wt.w1, wt.o0, wt.o1,
                g.chance(50) ? 0 : dst_pitch - w * bps};
    return s;
  };
  // The two kernel types take different arguments, so the branch must be resolved at compile time.
  // The bi kernel gets the sum of the offsets, while the model gets both separately.
  auto call = [=](Fn fn, scene& s) {
    const auto p = [&](int i) { return static_cast<int>(s.params[i]); };
    if constexpr (bi)
      fn(block(s, 0), block(s, 1), p(1), p(2), p(3), p(4) + p(5), p(0));
    else
      fn(block(s, 0), p(1), p(2), p(4), p(0));
  };
  h.run = call;
  // Unlike the luma and chroma bindings, this one keeps a pointer to the scene and reads the
  // parameters at each call, so the scene itself must outlive the closure and not move.
  h.bind = [=](Fn fn, scene& s) -> std::function<void()> {
    scene* sc = &s;
    return [=] { call(fn, *sc); };
  };
  h.model = [=](scene& s) {
    const auto p = [&](int i) { return static_cast<int>(s.params[i]); };
    for (int y = 0; y < p(0); ++y)
      for (int x = 0; x < w; ++x) {
        std::uint8_t* b0 = block(s, 0) + y * dst_pitch + x * bps;
        const int p0 = sample(b0, bps);
        int v;
        if constexpr (bi)
          v = ref_weight_bi(p0, sample(block(s, 1) + y * dst_pitch + x * bps, bps), p(1), p(2), p(3), p(4), p(5), max);
        else
          v = ref_weight_single(p0, p(1), p(2), p(4), max);
        // The result replaces block 0, which is both input and output; block 1 is only read.
        put_sample(b0, bps, v);
      }
  };
  return h;
}

kernel_catalogue build() {
  kernel_catalogue cat;
  const std::string family = "interp";
  // Plain forms first, so that every pointer is named by the first slot that
  // holds it; the 9-bit copies before the 10-bit slots that share them.
  for (const luma_case& c : luma_slots())
    cat.add(c.name, dsp_entry_index(c.slot_address),
            make_entry(family, luma_kernel_name(c), c.form, c.depth, c.fn, c.plain_fn, luma_harness(c)));
  for (const chroma_case& c : chroma_slots())
    cat.add(c.name, dsp_entry_index(c.slot_address),
            make_entry(family, chroma_kernel_name(c), c.form, c.depth, c.fn, c.plain_fn, chroma_harness(c)));
  for (const wpred_case& c : wpred_slots()) {
    const std::string kernel = "wpred_" + std::string(c.single ? "single" : "bi") + std::to_string(c.width) + "_" +
                               std::to_string(c.depth) + "bit";
    // A slot holds either a single or a bi kernel. A non-null single pointer selects the harness
    // type, and with it the number of blocks and the call signature.
    if (c.single)
      cat.add(c.name, dsp_entry_index(c.slot_address),
              make_entry(family, kernel, c.form, c.depth, c.single, c.plain_single, wpred_harness<wpred_single_fn>(c)));
    else
      cat.add(c.name, dsp_entry_index(c.slot_address),
              make_entry(family, kernel, c.form, c.depth, c.bi, c.plain_bi, wpred_harness<wpred_bi_fn>(c)));
  }
  return cat;
}

}  // namespace

const kernel_catalogue& interp_catalogue() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const kernel_catalogue cat = build();
  return cat;
}

}  // namespace vl::test
