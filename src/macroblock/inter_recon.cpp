// Reconstruction of an inter macroblock in the work buffer: its partitions in
// decoding order, then the residual of the blocks with coefficients.
#include "macroblock/inter_pred.h"
#include "macroblock/slice_worker.h"

namespace vl {

namespace {

// The values equal the SUB_FLAG_* bits in macroblock_record.h and must stay equal to them.
// SUB_FLAG_DIRECT is not tested here: a direct quadrant is predicted from its shape and list bits
// like any other.
constexpr std::uint16_t sub_8x8 = 0x8, sub_8x4 = 0x10, sub_4x8 = 0x20, sub_4x4 = 0x40;
constexpr std::uint16_t sub_list0 = 0x80, sub_list1 = 0x200;

int predict_sub_macroblock(slice_worker& sw, int q, std::uint16_t sub) {
  const auto& sets = sw.kernels.inter.sets;
  const bool l0 = (sub & sub_list0) != 0, l1 = (sub & sub_list1) != 0;
  // Blocks are numbered in decoding order, four to a quadrant: q = 3 gives x = 8, y = 8 and first
  // block b = 12.
  const int x = 8 * (q & 1), y = 8 * (q >> 1), b = 4 * q;
  if (sub & sub_8x8) return predict_inter_partition(sw, b, l1, 8, 8, x, y, l0, sets[1]);
  // The &= below does not short-circuit, so later partitions are still predicted after one has
  // failed.
  int ok = 1;
  if (sub & sub_8x4) {
    ok &= predict_inter_partition(sw, b, l1, 8, 4, x, y, l0, sets[1]);
    ok &= predict_inter_partition(sw, b + 2, l1, 8, 4, x, y + 4, l0, sets[1]);
  } else if (sub & sub_4x8) {
    ok &= predict_inter_partition(sw, b, l1, 4, 8, x, y, l0, sets[2]);
    ok &= predict_inter_partition(sw, b + 1, l1, 4, 8, x + 4, y, l0, sets[2]);
  } else if (sub & sub_4x4) {
    // For k = 2 the term 2 * (k & 2) is 4, which puts the block at (x, y + 4); k = 3 moves by 4
    // both ways.
    for (int k = 0; k < 4; ++k)
      ok &= predict_inter_partition(sw, b + k, l1, 4, 4, x + 4 * (k & 1), y + 2 * (k & 2), l0, sets[2]);
  } else {
    ok = 0;
  }
  return ok;
}

int predict_partitions(slice_worker& sw) {
  const std::uint32_t f = sw.current_mb.mb_flags;
  const auto& sets = sw.kernels.inter.sets;
  const bool p0l0 = (f & MB_FLAG_P0_L0) != 0, p0l1 = (f & MB_FLAG_P0_L1) != 0;
  const bool p1l0 = (f & MB_FLAG_P1_L0) != 0, p1l1 = (f & MB_FLAG_P1_L1) != 0;
  // The kernel set follows the partition width: sets[0] for 16, sets[1] for 8, sets[2] for 4.
  if (f & MB_FLAG_PART_16X16) return predict_inter_partition(sw, 0, p0l1, 16, 16, 0, 0, p0l0, sets[0]);
  int ok = 1;
  if (f & MB_FLAG_PART_16X8) {
    ok &= predict_inter_partition(sw, 0, p0l1, 16, 8, 0, 0, p0l0, sets[0]);
    ok &= predict_inter_partition(sw, 8, p1l1, 16, 8, 0, 8, p1l0, sets[0]);
  } else if (f & MB_FLAG_PART_8X16) {
    // The right half begins at block 4, because blocks 0 to 3 fill the upper left quadrant; the
    // lower half of a 16x8 split begins at block 8.
    ok &= predict_inter_partition(sw, 0, p0l1, 8, 16, 0, 0, p0l0, sets[1]);
    ok &= predict_inter_partition(sw, 4, p1l1, 8, 16, 8, 0, p1l0, sets[1]);
  } else if (f & MB_FLAG_PART_8X8) {
    for (int q = 0; q < 4; ++q) ok &= predict_sub_macroblock(sw, q, sw.current_mb.sub_mb_flags[q]);
  } else {
    ok = 0;
  }
  return ok;
}

// The residual of one luma-shaped plane (luma, or a chroma plane of 4:4:4):
// 8x8 blocks with any coefficient, or 4x4 blocks with coefficients.
void add_plane_residual(slice_worker& sw, int plane, std::uint32_t mask, int shift) {
  const bool luma = plane == 0;
  const residual_add_fn* add = luma ? sw.kernels.luma_residual_add_set : sw.kernels.chroma_residual_add_set;
  const int base = luma ? sw.luma_block_base : sw.chroma_inter_block_base;
  const int bytes = luma ? sw.luma_sample_bytes : sw.chroma_sample_bytes;
  std::uint8_t* region = sw.work.region(plane);
  std::uint8_t* coeffs = sw.coeffs.plane(plane);
  auto block = [&](int b) { return region + block_offset_table[static_cast<std::size_t>(base + b)]; };
  // A block takes 16 coefficients, each twice as wide as a sample: with one-byte samples, block 5
  // starts at byte 160.
  auto coeff = [&](int b) { return coeffs + 32 * bytes * b; };
  if (sw.current_mb.mb_flags & MB_FLAG_TRANSFORM_8X8) {
    // An 8x8 block is added when any of its four mask bits is set; for luma, with shift 1,
    // quadrant 2 reads bits 9 to 12.
    for (int q = 0; q < 4; ++q)
      if ((mask >> (shift + 4 * q)) & 0xF) add[1](block(4 * q), coeff(4 * q));
    return;
  }
  for (int b = 0; b < 16; ++b)
    if ((mask >> (shift + b)) & 1) add[0](block(b), coeff(b));
}

void add_inter_residual(slice_worker& sw) {
  const macroblock_record& mb = sw.current_mb;
  const std::uint32_t cbp = mb.coded_block_pattern;
  if (cbp == 0) return;
  const int cf = sw.chroma_format;
  if (cbp & 15) {
    // Shift 1 steps over the DC flag in bit 0 of coded_luma_mask. The chroma mask has no such
    // flag: Cb starts at bit 0, Cr at bit 16.
    add_plane_residual(sw, 0, mb.coded_luma_mask, 1);
    if (cf == 3) {
      add_plane_residual(sw, 1, mb.coded_chroma_mask, 0);
      add_plane_residual(sw, 2, mb.coded_chroma_mask, 16);
    }
  }
  // A pattern below 16 has no chroma bits set; 4:4:4 chroma was already handled under the luma
  // bits above.
  if ((cf != 1 && cf != 2) || cbp < 16) return;
  const residual_add_fn* add = sw.kernels.chroma_residual_add_set;
  const int blocks = 4 << (cf - 1);
  const int bytes = sw.chroma_sample_bytes;
  for (int c = 0; c < 2; ++c) {
    std::uint8_t* region = sw.work.region(work_cb + c);
    std::uint8_t* coeffs = sw.coeffs.plane(1 + c);
    // The chroma DC transform spreads its levels over the blocks, so a block without a bit in
    // coded_chroma_mask can still have a residual. The whole plane is therefore added in one call,
    // and the per-block loop must not add it again.
    if (mb.coded_luma_mask & (c == 0 ? coded_cb_dc : coded_cr_dc)) {
      add[1](region + work_pitch, coeffs);
      continue;
    }
    for (int i = 0; i < blocks; ++i)
      if (mb.coded_chroma_mask & coded_chroma_block(c, i))
        add[0](region + block_offset_table[static_cast<std::size_t>(sw.chroma_block_base + i)], coeffs + 32 * bytes * i);
  }
}

}  // namespace

namespace detail {

// Prediction comes first because the residual is added onto the predicted samples. The residual is
// added even when prediction fails; only the result tells the caller.
int reconstruct_inter(slice_worker& sw) {
  const int ok = predict_partitions(sw);
  add_inter_residual(sw);
  return ok;
}

}  // namespace detail

}  // namespace vl
