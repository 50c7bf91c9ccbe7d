// Signatures and kernel sets of the reconstruction kernels (inverse transforms,
// DC transforms, coefficient transposes, transform-bypass DPCM, residual add,
// block stores and loads).
//
// Common contract of every kernel here: arguments by value, no result, no
// state, no allocation; a kernel touches only the memory it is given (and the
// constant tables of src/kernels/recon/work_buffers.h). No kernel empties the
// MMX state: the caller runs leave_mmx_state before returning to the host.
//
// Pointers:
// - a block argument is the byte address of the block's top-left sample in a
//   macroblock_work_buffer region (rows 64 bytes apart); samples are uint8_t at
//   bit depth 8 and uint16_t at 9 to 12 bits;
// - a coefficients argument is the address of the block's first coefficient in a
//   coefficient_buffer plane area: int16_t for 8-bit planes ("8bit" kernels),
//   int32_t for 9- to 12-bit planes ("hbd" kernels);
// - pitches are in bytes.
// SSE2 forms need 16-byte alignment of coefficient blocks and of sample rows of
// 16 bytes or more (work buffer regions, picture rows of the stores).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vl {

using coeff16 = std::int16_t;  // coefficients of 8-bit planes
using coeff32 = std::int32_t;  // coefficients of 9- to 12-bit planes

// In-place inverse transform of one 4x4 or 8x8 block: transposed coefficients
// in (c_ij at 4j + i or 8j + i), raster residuals out (r_ij at 4i + j or 8i + j).
using inverse_transform_fn = void (*)(void* coeffs);

// Transform and scaling of the DC coefficients of a plane area (DC of 4x4 block b
// at coefficient 16 b): qp_div6 = qP / 6, level_scale = LevelScale4x4(qP % 6, 0, 0).
using dc_inverse_transform_fn = void (*)(void* coeffs, int qp_div6, int level_scale);

// In-place transpose of a 4x4 or 8x8 coefficient block whose rows lie
// row_stride bytes apart (raster order into the transposed layout).
using coeff_transpose_fn = void (*)(void* block, std::ptrdiff_t row_stride);

// Transform-bypass residual DPCM (H.264 8.5.15) in place on raster residuals.
using bypass_dpcm_fn = void (*)(void* coeffs);

// Adds raster residuals to the prediction in the work buffer, clips to the
// sample range, writes in place and sets the consumed residuals to zero.
using residual_add_fn = void (*)(std::uint8_t* block, void* coeffs);

// Luma (and 4:4:4 chroma-plane) store: 16 rows of the work buffer (src = region
// start + 64, pitch 64) to the picture at dst_pitch.
using luma_store_fn = void (*)(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t dst_pitch);

// Chroma pair store: both chroma blocks (8 or 16 rows of 8 samples) to the picture.
using chroma_pair_store_fn = void (*)(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                      const std::uint8_t* src_cr, std::ptrdiff_t dst_pitch);

// Loads: picture rows into the work buffer (work buffer first, picture pitch last).
using luma_load_fn = void (*)(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t src_pitch);
using chroma_pair_load_fn = void (*)(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                     const std::uint8_t* src_cr, std::ptrdiff_t src_pitch);

// Entry 0 the full transform, entry 1 its DC-only form (same size, width, form).
using transform_pair = std::array<inverse_transform_fn, 2>;
// Entry 0 the 4x4, entry 1 the 8x8 transpose of one coefficient width.
using coeff_transpose_pair = std::array<coeff_transpose_fn, 2>;

// One bit depth and form: 0 4x4, 1 8x8, 2 16x16 (luma set = entries 0-2);
// 3 4x4, 4 chroma 8x8 (4:2:0 set = entries 3-4); 5 4x4, 6 chroma 8x16 (4:2:2 set).
using residual_add_group = std::array<residual_add_fn, 7>;
inline constexpr int residual_add_luma_set = 0;
inline constexpr int residual_add_chroma420_set = 3;
inline constexpr int residual_add_chroma422_set = 5;

// Vertical then horizontal kernel of: luma 16x16, 8x8, 4x4, 4:2:0 chroma, 4:2:2
// chroma, then the three luma pairs again for the chroma planes of 4:4:4.
using bypass_dpcm_group = std::array<bypass_dpcm_fn, 16>;
enum bypass_dpcm_slot : int {
  DPCM_16X16_VERTICAL = 0,
  DPCM_16X16_HORIZONTAL = 1,
  DPCM_8X8_VERTICAL = 2,
  DPCM_8X8_HORIZONTAL = 3,
  DPCM_4X4_VERTICAL = 4,
  DPCM_4X4_HORIZONTAL = 5,
  DPCM_CHROMA420_VERTICAL = 6,
  DPCM_CHROMA420_HORIZONTAL = 7,
  DPCM_CHROMA422_VERTICAL = 8,
  DPCM_CHROMA422_HORIZONTAL = 9,
  DPCM_PLANES_444 = 10,  // the luma slots 0-5 again, for Cb and Cr of 4:4:4
};

// Chroma output-conversion pair of one depth: 4:2:0 kernel, 4:2:2 kernel.
using chroma_store_pair = std::array<chroma_pair_store_fn, 2>;

}  // namespace vl
