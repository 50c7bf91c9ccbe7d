// Catalogue of the intra predictors: every slot of the fixed sets of every bit
// depth, each with a harness on a whole macroblock_work_buffer (random samples
// everywhere, so that a read outside a kernel's footprint shows as a wrong
// prediction) and the clause 8.3 model of intra_reference.h.
#include "kernels/intra_catalogue.h"

#include <string>
#include <vector>

#include "kernels/intra_reference.h"
#include "kernels/intra_work_view.h"
#include "kernels/recon/intra_pred.h"

namespace vl::test {
namespace {

namespace ref = intra_ref;

constexpr const char* nxn_modes[12] = {"vertical",        "horizontal",     "dc",          "diag_down_left",
                                       "diag_down_right", "vertical_right", "horizontal_down", "vertical_left",
                                       "horizontal_up",   "dc_left",        "dc_top",      "dc_none"};
constexpr const char* dc_hv_plane_modes[7] = {"dc",      "horizontal", "vertical", "plane",
                                              "dc_left", "dc_top",     "dc_none"};

// Slot of intra16x16_pred_set and intra_chroma_pred_set -> the standard's
// modes and the availability a DC fallback stands for.
struct dc_hv_plane_slot {
  int luma_mode;    // Intra16x16PredMode
  int chroma_mode;  // intra_chroma_pred_mode
  bool left, top;
};
constexpr dc_hv_plane_slot dc_hv_plane_slots[7] = {
    {2, 0, true, true},  {1, 1, true, true},   {0, 2, true, true},   {3, 3, true, true},
    {2, 0, true, false}, {2, 0, false, true}, {2, 0, false, false},
};

// Bit depths of the cases: one depth, or 9 to 12 for the shared 16-bit kernels.
struct depth_range {
  int lo, hi;
};

// params: bit depth, block x, block y (samples), top-left flag, top-right flag.
enum { p_depth, p_x, p_y, p_top_left, p_top_right };

intra_work_view view_of(scene& s) { return {s[0].data(), static_cast<int>(s.params[p_depth])}; }

std::uint8_t* luma_block(scene& s) {
  return view_of(s).block(work_y, static_cast<int>(s.params[p_x]), static_cast<int>(s.params[p_y]));
}

// A work buffer at a random depth of d, filled at random; the block lies at a
// random multiple of `step` inside the 16x16 luma block.
scene make_scene(rng& g, depth_range d, int step) {
  scene s;
  const int depth = g.range(d.lo, d.hi), bytes = depth > 8 ? 2 : 1;
  s.add("work_buffer", intra_work_view::size, work_pitch, work_pitch / bytes, bytes, 64);
  s.params = {depth, step * g.range(0, 16 / step - 1), step * g.range(0, 16 / step - 1), -1, -1};
  view_of(s).fill(g, g.range(0, 2));
  return s;
}

// A predictor consumes none of its inputs (it only rewrites its block from
// neighbours it leaves alone), so the bench has nothing to restore.
template <class Fn>
harness<Fn> with_restore(harness<Fn> h) {
  h.restore = [](scene&, const scene&) {};
  return h;
}

void set_dc_fallback(ref::neighbours& n, int nxn_slot) {
  if (nxn_slot < 9) return;
  n.left_available = nxn_slot == 9;
  n.top_available = nxn_slot == 10;
}

harness<intra_pred_fn> luma4x4_harness(int slot, depth_range d) {
  harness<intra_pred_fn> h;
  h.make = [=](rng& g) { return make_scene(g, d, 4); };
  h.run = [](intra_pred_fn fn, scene& s) { fn(luma_block(s)); };
  h.model = [=](scene& s) {
    const intra_work_view v = view_of(s);
    std::uint8_t* blk = luma_block(s);
    ref::neighbours n = v.gather(blk, 8, 4);
    set_dc_fallback(n, slot);
    v.put(blk, 4, 4, ref::intra4x4(slot < 9 ? slot : 2, n));
  };
  return with_restore(h);
}

harness<intra_pred8x8_fn> luma8x8_harness(int slot, depth_range d) {
  harness<intra_pred8x8_fn> h;
  h.make = [=](rng& g) {
    scene s = make_scene(g, d, 8);
    // Any non-zero flag means available; the caller passes -1.
    auto flag = [&] { return g.chance(50) ? 0 : (g.chance(50) ? -1 : g.range(1, 1 << 20)); };
    s.params[p_top_left] = flag();
    s.params[p_top_right] = flag();
    // The standard codes these three only with every neighbour available.
    if (slot == 4 || slot == 5 || slot == 6) s.params[p_top_left] = -1;
    return s;
  };
  h.run = [](intra_pred8x8_fn fn, scene& s) {
    fn(luma_block(s), static_cast<int>(s.params[p_top_left]), static_cast<int>(s.params[p_top_right]));
  };
  h.model = [=](scene& s) {
    const intra_work_view v = view_of(s);
    std::uint8_t* blk = luma_block(s);
    ref::neighbours n = v.gather(blk, 16, 8);
    n.corner_available = s.params[p_top_left] != 0;
    n.top_right_available = s.params[p_top_right] != 0;
    set_dc_fallback(n, slot);
    v.put(blk, 8, 8, ref::intra8x8(slot < 9 ? slot : 2, n));
  };
  return with_restore(h);
}

harness<intra_pred_fn> luma16x16_harness(int slot, depth_range d) {
  harness<intra_pred_fn> h;
  h.make = [=](rng& g) { return make_scene(g, d, 16); };
  h.run = [](intra_pred_fn fn, scene& s) { fn(luma_block(s)); };
  h.model = [=](scene& s) {
    const intra_work_view v = view_of(s);
    std::uint8_t* blk = luma_block(s);
    ref::neighbours n = v.gather(blk, 16, 16);
    n.left_available = dc_hv_plane_slots[slot].left;
    n.top_available = dc_hv_plane_slots[slot].top;
    v.put(blk, 16, 16, ref::intra16x16(dc_hv_plane_slots[slot].luma_mode, n));
  };
  return with_restore(h);
}

// Cb and Cr, each from its own neighbours.
harness<intra_chroma_pred_fn> chroma_harness(int slot, int chroma_format_idc, depth_range d) {
  const int height = chroma_format_idc == 1 ? 8 : 16;
  harness<intra_chroma_pred_fn> h;
  h.make = [=](rng& g) { return make_scene(g, d, 16); };
  h.run = [](intra_chroma_pred_fn fn, scene& s) {
    const intra_work_view v = view_of(s);
    fn(v.block(work_cb, 0, 0), v.block(work_cr, 0, 0));
  };
  h.model = [=](scene& s) {
    const intra_work_view v = view_of(s);
    for (int plane : {work_cb, work_cr}) {
      std::uint8_t* blk = v.block(plane, 0, 0);
      ref::neighbours n = v.gather(blk, 8, height);
      n.left_available = dc_hv_plane_slots[slot].left;
      n.top_available = dc_hv_plane_slots[slot].top;
      v.put(blk, 8, height, ref::chroma(dc_hv_plane_slots[slot].chroma_mode, chroma_format_idc, n));
    }
  };
  return with_restore(h);
}

class builder {
 public:
  explicit builder(kernel_catalogue& c) : c_(c) {}

  void depth(int bit_depth) {
    const intra_pred_table& t = *intra_pred_table_for(bit_depth, kernel_tier::plain);
    const std::string table = "intra_pred_table_plain<" + std::to_string(bit_depth) + ">";
    for (int slot = 0; slot < 12; ++slot) {
      const bool own = slot == 11;
      add(table, slot, "pred4x4_" + std::string(nxn_modes[slot]), bit_depth, own, t.pred4x4[slot],
          luma4x4_harness(slot, range(bit_depth, own)));
      add(table, 12 + slot, "pred8x8_" + std::string(nxn_modes[slot]), bit_depth, own, t.pred8x8[slot],
          luma8x8_harness(slot, range(bit_depth, own)));
    }
    for (int slot = 0; slot < 7; ++slot) {
      const bool own = slot == 3 || slot == 6;
      add(table, 24 + slot, "pred16x16_" + std::string(dc_hv_plane_modes[slot]), bit_depth, own, t.pred16x16[slot],
          luma16x16_harness(slot, range(bit_depth, own)));
      for (int cf : {1, 2}) {
        const intra_chroma_pred_set& set = *intra_chroma_pred_set_for(bit_depth, cf, kernel_tier::plain);
        const std::string name = cf == 1 ? "pred_chroma420_" : "pred_chroma422_";
        add((cf == 1 ? "intra_chroma420_pred_set_plain<" : "intra_chroma422_pred_set_plain<") +
                std::to_string(bit_depth) + ">",
            slot, name + dc_hv_plane_modes[slot], bit_depth, own, set[slot],
            chroma_harness(slot, cf, range(bit_depth, own)));
      }
    }
  }

 private:
  // Kernels of 8 bits and the per-depth members run at their depth; the
  // shared 16-bit ones at every depth of 9 to 12.
  static depth_range range(int bit_depth, bool own) {
    return bit_depth == 8 || own ? depth_range{bit_depth, bit_depth} : depth_range{9, 12};
  }

  template <class Fn>
  void add(const std::string& table, int slot, const std::string& kernel, int bit_depth, bool own, Fn fn,
           const harness<Fn>& h) {
    const std::string suffix = bit_depth == 8 || own ? std::to_string(bit_depth) + "bit" : "hbd";
    c_.add(table + "[" + std::to_string(slot) + "]", -1,
           make_entry<Fn>("intra", kernel + "_" + suffix, "plain", own || bit_depth == 8 ? bit_depth : 16, fn, fn,
                          h));
  }

  kernel_catalogue& c_;
};

kernel_catalogue build() {
  kernel_catalogue c;
  builder b(c);
  for (int bit_depth = 8; bit_depth <= 12; ++bit_depth) b.depth(bit_depth);
  return c;
}

}  // namespace

const kernel_catalogue& intra_catalogue() {
  static const kernel_catalogue c = build();
  return c;
}

}  // namespace vl::test
