// Inter boundary strengths, one block pair at a time.
#include <cstdint>

#include "macroblock/deblock/deblock_inter_strengths.h"

namespace vl {

namespace {

// One 4x4 block as the rules compare it: per list the reference identity (255
// for a list the block does not use) and the vector (zero for such a list, so
// that two unused lists always match), and whether it has coefficients.
struct block_motion {
  motion_vector mv[2];
  std::uint8_t id[2];
  bool coded;
};

block_motion block_of(const deblock_inter_mb& m, int block) {
  block_motion b{};
  for (int l = 0; l < 2; ++l) {
    const mb_motion_record* r = m.list[l];
    b.id[l] = r ? static_cast<std::uint8_t>(r->identity[block]) : static_cast<std::uint8_t>(mc_no_identity);
    if (b.id[l] != static_cast<std::uint8_t>(mc_no_identity)) b.mv[l] = r->mv[block];
  }
  b.coded = (m.coded >> block & 1) != 0;
  return b;
}

bool close(motion_vector a, motion_vector b, int limit_y) {
  const int dx = a.x - b.x, dy = a.y - b.y;
  return dx > -4 && dx < 4 && dy > -limit_y && dy < limit_y;
}

bool differs(const block_motion& p, const block_motion& q, int limit_y) {
  if (p.id[0] == q.id[0] && p.id[1] == q.id[1] && close(p.mv[0], q.mv[0], limit_y) &&
      close(p.mv[1], q.mv[1], limit_y))
    return false;
  return !(p.id[0] == q.id[1] && p.id[1] == q.id[0] && close(p.mv[0], q.mv[1], limit_y) &&
           close(p.mv[1], q.mv[0], limit_y));
}

std::uint8_t strength(const block_motion& p, const block_motion& q, int limit_y) {
  return p.coded || q.coded ? 2 : differs(p, q, limit_y) ? 1 : 0;
}

}  // namespace

void deblock_inter_strengths_plain(const deblock_inter_mb& cur, const deblock_inter_mb& left,
                                   const deblock_inter_mb& top, int limit_y, std::uint8_t* vertical,
                                   std::uint8_t* horizontal) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const block_motion q = block_of(cur, 4 * y + x);
      const block_motion p_left = x ? block_of(cur, 4 * y + x - 1) : block_of(left, 4 * y + 3);
      const block_motion p_top = y ? block_of(cur, 4 * (y - 1) + x) : block_of(top, 12 + x);
      vertical[4 * x + y] = strength(p_left, q, limit_y);
      horizontal[4 * y + x] = strength(p_top, q, limit_y);
    }
}

}  // namespace vl
