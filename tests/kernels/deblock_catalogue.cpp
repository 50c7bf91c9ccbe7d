// Catalogue of the deblocking edge filters: every slot with its harness. A case
// is one edge as the deblocking driver filters it: indexA and indexB, the bS of
// its four segments (0 to 3, or 4 and 0 for the strong slots), the thresholds
// and per-line tc0 values the driver derives from them, and samples whose
// differences lie around the thresholds so that every filter branch fires; the
// model is the standard's filtering of each line (support/deblock_check.h).
// Beside them, the inter boundary strengths of a macroblock, chosen per slice
// outside the table: random motion records of P and B kinds against the
// standard's rules for each block pair.
#include "kernels/deblock_catalogue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "kernels/recon_catalogue.h"
#include "macroblock/deblock/deblock_inter_strengths.h"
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

constexpr std::uint8_t no_picture = 0xFF;

std::int16_t random_component(rng& r) {
  if (r.chance(5)) return static_cast<std::int16_t>(r.chance(50) ? 32767 : -32768);
  if (r.chance(10)) return static_cast<std::int16_t>(r.range(-32768, 32767));
  return static_cast<std::int16_t>(r.range(-6, 6));
}

// Runs of equal blocks, as partitions write them, with single changes;
// identities from a small set so that pictures often agree. Blocks that do
// not use the list hold zero vectors, as the motion stores write them, and
// now and then a stray one that must not count. A third of the records hold
// one motion for the whole macroblock, and some all but one block.
void random_record(rng& r, mb_motion_record& m) {
  const std::uint8_t id = static_cast<std::uint8_t>(r.chance(15) ? no_picture : r.range(0, 2));
  motion_vector mv{random_component(r), random_component(r)};
  const int shape = r.range(0, 9);  // 0-2 one motion, 3 one block differs, else runs
  const int odd = r.range(0, 15);
  if (shape <= 3 && id == no_picture && !r.chance(10)) mv = {};
  for (int i = 0; i < 16; ++i) {
    std::uint8_t b_id = id;
    motion_vector b_mv = mv;
    if (shape == 3 && i == odd) {
      if (r.chance(30)) b_id = static_cast<std::uint8_t>(id == no_picture ? 0 : no_picture);
      else (r.chance(50) ? b_mv.x : b_mv.y) ^= 1;
    }
    if (shape <= 3) {
      m.identity[i] = m.ref[i] = static_cast<std::int8_t>(b_id);
      m.mv[i] = b_mv;
      continue;
    }
    if (r.chance(30)) b_id = static_cast<std::uint8_t>(r.chance(15) ? no_picture : r.range(0, 2));
    if (r.chance(40)) b_mv = {random_component(r), random_component(r)};
    if (b_id == no_picture && !r.chance(10)) b_mv = {};
    m.identity[i] = m.ref[i] = static_cast<std::int8_t>(b_id);
    m.mv[i] = b_mv;
  }
}

// One block as the standard's rules see it: the pictures it is predicted
// from and a vector per picture, in list order.
struct rule_block {
  int count = 0;
  int picture[2]{};
  motion_vector mv[2]{};
  bool coded = false;
};

rule_block rule_block_of(const mb_motion_record* const (&lists)[2], std::uint32_t coded, int block) {
  rule_block b;
  for (const mb_motion_record* r : lists) {
    if (!r || static_cast<std::uint8_t>(r->identity[block]) == no_picture) continue;
    b.picture[b.count] = static_cast<std::uint8_t>(r->identity[block]);
    b.mv[b.count++] = r->mv[block];
  }
  b.coded = (coded >> block & 1) != 0;
  return b;
}

bool far_apart(motion_vector a, motion_vector b, int limit_y) {
  return std::abs(a.x - b.x) >= 4 || std::abs(a.y - b.y) >= limit_y;
}

// bS 2 for coefficients on either side; else 1 for other pictures, another
// number of vectors, or vectors for the same picture too far apart (both
// pairings when both blocks use one picture twice); else 0.
int rule_strength(const rule_block& p, const rule_block& q, int limit_y) {
  if (p.coded || q.coded) return 2;
  if (p.count != q.count) return 1;
  if (p.count == 0) return 0;
  if (p.count == 1) return p.picture[0] != q.picture[0] || far_apart(p.mv[0], q.mv[0], limit_y) ? 1 : 0;
  if (std::min(p.picture[0], p.picture[1]) != std::min(q.picture[0], q.picture[1]) ||
      std::max(p.picture[0], p.picture[1]) != std::max(q.picture[0], q.picture[1]))
    return 1;
  if (p.picture[0] != p.picture[1]) {
    const bool straight = p.picture[0] == q.picture[0];
    return far_apart(p.mv[0], q.mv[straight ? 0 : 1], limit_y) || far_apart(p.mv[1], q.mv[straight ? 1 : 0], limit_y);
  }
  const bool straight = far_apart(p.mv[0], q.mv[0], limit_y) || far_apart(p.mv[1], q.mv[1], limit_y);
  const bool crossed = far_apart(p.mv[0], q.mv[1], limit_y) || far_apart(p.mv[1], q.mv[0], limit_y);
  return straight && crossed ? 1 : 0;
}

// Areas: the motion records (current, left, top macroblock; lists 0 and 1),
// the strengths (16 vertical, 16 horizontal). params: the lists in use (bit
// 2m + l), the coded masks of the three macroblocks, limit_y.
harness<deblock_inter_strength_fn> inter_strength_harness() {
  struct call_args {
    deblock_inter_mb mb[3];
    int limit_y;
    std::uint8_t* out;
  };
  auto args = [](scene& s) {
    call_args a{};
    const auto* rec = s[0].as<mb_motion_record>();
    for (int m = 0; m < 3; ++m) {
      for (int l = 0; l < 2; ++l) a.mb[m].list[l] = s.params[0] >> (2 * m + l) & 1 ? rec + 2 * m + l : nullptr;
      a.mb[m].coded = static_cast<std::uint32_t>(s.params[1 + m]);
    }
    a.limit_y = static_cast<int>(s.params[4]);
    a.out = s[1].data();
    return a;
  };
  harness<deblock_inter_strength_fn> h;
  h.make = [](rng& r) {
    scene s;
    s.add("records", 6 * sizeof(mb_motion_record), sizeof(mb_motion_record), sizeof(mb_motion_record), 1);
    s.add("strengths", 32, 16, 16, 1);
    std::memset(s[1].data(), 0, 32);
    // Taken after the last add: adding an area may move the others.
    mb_motion_record* rec = s[0].as<mb_motion_record>();
    std::int64_t used = 0;
    const bool b_slice = r.chance(60);
    s.params.resize(5);
    for (int m = 0; m < 3; ++m) {
      for (int l = 0; l < 2; ++l) {
        random_record(r, rec[2 * m + l]);
        if (l == 0 ? !b_slice || r.chance(80) : b_slice && r.chance(70)) used |= std::int64_t{1} << (2 * m + l);
      }
      s.params[1 + m] = r.chance(50) ? 0 : r.next() & r.next() & 0xFFFF;
    }
    s.params[0] = used;
    s.params[4] = r.chance(70) ? 4 : 2;
    return s;
  };
  h.run = [=](deblock_inter_strength_fn fn, scene& s) {
    const call_args a = args(s);
    fn(a.mb[0], a.mb[1], a.mb[2], a.limit_y, a.out, a.out + 16);
  };
  h.bind = [=](deblock_inter_strength_fn fn, scene& s) -> std::function<void()> {
    const call_args a = args(s);
    return [=] { fn(a.mb[0], a.mb[1], a.mb[2], a.limit_y, a.out, a.out + 16); };
  };
  h.model = [=](scene& s) {
    const call_args a = args(s);
    const auto block = [&](int m, int b) { return rule_block_of(a.mb[m].list, a.mb[m].coded, b); };
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const rule_block q = block(0, 4 * y + x);
        const rule_block left = x ? block(0, 4 * y + x - 1) : block(1, 4 * y + 3);
        const rule_block top = y ? block(0, 4 * (y - 1) + x) : block(2, 12 + x);
        a.out[4 * x + y] = static_cast<std::uint8_t>(rule_strength(left, q, a.limit_y));
        a.out[16 + 4 * y + x] = static_cast<std::uint8_t>(rule_strength(top, q, a.limit_y));
      }
  };
  return h;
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
  const std::pair<const char*, deblock_inter_strength_fn> strength_forms[] = {
      {"plain", deblock_inter_strengths_plain}, {"sse2", deblock_inter_strengths_sse2}};
  for (const auto& [form, fn] : strength_forms)
    cat.add(std::string(form) + "_inter_strengths", -1,
            make_entry<deblock_inter_strength_fn>("deblock", "inter_strengths", form, 8, fn,
                                                  deblock_inter_strengths_plain, inter_strength_harness()));
  return cat;
}

}  // namespace

const kernel_catalogue& deblock_catalogue() {
  static const kernel_catalogue cat = build();
  return cat;
}

}  // namespace vl::test
