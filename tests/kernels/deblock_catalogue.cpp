// Catalogue of the deblocking edge filters: every slot with its harness. A case
// is one edge as the deblocking driver filters it: indexA and indexB, the bS of
// its four segments (0 to 3, or 4 and 0 for the strong slots), the thresholds
// and per-line tc0 values the driver derives from them, and samples whose
// differences lie around the thresholds so that every filter branch fires; the
// model is the standard's filtering of each line (support/deblock_check.h).
#include "kernels/deblock_catalogue.h"

#include <cstring>
#include <string>

#include "kernels/recon_catalogue.h"
#include "support/deblock_check.h"

namespace vl::test {
namespace {

// Areas: the canvas around the edge, the per-line tc0 values. params: indexA,
// indexB, bS of the four segments, extra pitch.
harness<deblock_edge_fn> edge_harness(deblock_plane plane, int slot, int depth) {
  const deblock_edge_shape shape = deblock_shape(plane, slot);
  const int scale = 1 << (depth - 8), bps = depth == 8 ? 1 : 2;
  struct call_args {
    std::uint8_t* q0;
    std::ptrdiff_t pitch;
    int alpha, beta;
    const void* tc0;
  };
  // The canvas layout of the scene's first area (edge_canvas of the same shape).
  auto canvas_of = [=](const scene& s) { return edge_canvas(shape, depth, static_cast<int>(s.params[6])); };
  auto args = [=](scene& s) {
    edge_canvas c = canvas_of(s);
    const std::ptrdiff_t q0 = c.q0() - c.data();
    const int a = static_cast<int>(s.params[0]), b = static_cast<int>(s.params[1]);
    return call_args{s[0].data() + q0, c.pitch(), deblock_alpha_table[a] * scale, deblock_beta_table[b] * scale,
                     s[1].data()};
  };
  harness<deblock_edge_fn> h;
  h.make = [=](rng& g) {
    const int index_a = g.chance(85) ? g.range(16, 51) : g.range(0, 51);
    const int index_b = g.chance(85) ? g.range(16, 51) : g.range(0, 51);
    int bs[4];
    for (int& b : bs) b = shape.strong ? (g.chance(90) ? 4 : 0) : g.range(0, 3);
    const int extra_pitch = 16 * g.range(0, 2);
    edge_canvas canvas(shape, depth, extra_pitch);
    canvas.fill(g, deblock_alpha_table[index_a] * scale, deblock_beta_table[index_b] * scale);
    const tc0_array tc0 = driver_tc0(bs, index_a, index_b, depth, slot >= deblock_mixed_normal);
    scene s;
    auto& area = s.add("edge", canvas.bytes(), canvas.pitch(), canvas.width(), bps, 16);
    std::memcpy(area.data(), canvas.data(), canvas.bytes());
    auto& t = s.add("tc0", 16 * bps, 16 * bps, 16, bps, 16);
    std::memcpy(t.data(), tc0.for_depth(depth), 16 * bps);
    s.params = {index_a, index_b, bs[0], bs[1], bs[2], bs[3], extra_pitch};
    return s;
  };
  h.run = [=](deblock_edge_fn fn, scene& s) {
    const call_args a = args(s);
    fn(a.q0, a.pitch, a.alpha, a.beta, a.tc0);
  };
  h.bind = [=](deblock_edge_fn fn, scene& s) -> std::function<void()> {
    const call_args a = args(s);
    return [=] { fn(a.q0, a.pitch, a.alpha, a.beta, a.tc0); };
  };
  // Filtering its own output again is defined and costs the same: no restore.
  h.model = [=](scene& s) {
    edge_canvas c = canvas_of(s);
    std::memcpy(c.data(), s[0].data(), c.bytes());
    const int bs[4] = {static_cast<int>(s.params[2]), static_cast<int>(s.params[3]), static_cast<int>(s.params[4]),
                       static_cast<int>(s.params[5])};
    standard_filter_edge(c, plane, slot, bs, static_cast<int>(s.params[0]), static_cast<int>(s.params[1]), depth);
    std::memcpy(s[0].data(), c.data(), c.bytes());
  };
  return h;
}

// The kernel's name: the slot's, except for the filters that several slots
// share, the horizontal chroma filters of 4:2:0 and 4:2:2 ("chroma_...") and
// the plain bS 4 filters of 9 and 10 bits ("..._16bit").
std::string kernel_name(const deblock_kernel& k) {
  const deblock_edge_shape shape = deblock_shape(k.plane, k.slot);
  const bool shared_chroma = k.plane != deblock_plane::luma && !shape.vertical;
  const bool shared_depth = k.form == kernel_tier::plain && shape.strong && k.depth > 8;
  return std::string(shared_chroma ? "chroma" : plane_name(k.plane)) + "_" + slot_name(k.slot) + "_" +
         (shared_depth ? std::string("16") : std::to_string(k.depth)) + "bit";
}

kernel_catalogue build() {
  kernel_catalogue cat;
  for (const deblock_kernel& k : deblock_slots({kernel_tier::plain, kernel_tier::mmx, kernel_tier::sse2})) {
    const deblock_edge_fn plain = deblock_set(kernel_tier::plain, k.depth, k.plane)[k.slot];
    const deblock_edge_fn* set = deblock_set(k.form, k.depth, k.plane);
    cat.add(std::string(form_name(k.form)) + "_" + k.name, dsp_entry_index(&set[k.slot]),
            make_entry("deblock", kernel_name(k), form_name(k.form), k.depth, k.fn, plain,
                       edge_harness(k.plane, k.slot, k.depth)));
  }
  return cat;
}

}  // namespace

const kernel_catalogue& deblock_catalogue() {
  static const kernel_catalogue cat = build();
  return cat;
}

}  // namespace vl::test
