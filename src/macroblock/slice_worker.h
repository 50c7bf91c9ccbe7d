// The slice_worker: everything one thread needs to decode the macroblocks of
// a slice. The per-slice set-up (slice/slice_setup.h) fills its decoding part
// for a slice; the slice macroblock loop (slice_decode.h) then decodes every
// macroblock with it: parsing (CAVLC or CABAC), neighbour caches,
// reconstruction in its work buffers, and stores into the picture.
//
// Ownership: created with `slice_worker_create` through an allocation pair and
// freed with `slice_worker_destroy`; the decoder core owns one for decoding
// without workers, and each worker thread one of its own.
// Threading: a slice_worker is used by one thread at a time.
#pragma once

#include <cstdint>

#include "kernels/recon/work_buffers.h"
#include "macroblock/deblock/deblock_state.h"
#include "macroblock/entropy/cabac_engine.h"
#include "macroblock/entropy/level_scale.h"
#include "macroblock/macroblock_record.h"
#include "macroblock/motion/direct_pred.h"
#include "macroblock/motion/inter_state.h"
#include "macroblock/motion/reference_tables.h"
#include "macroblock/motion_cache.h"
#include "macroblock/neighbour_cache.h"
#include "macroblock/slice_kernels.h"
#include "macroblock/slice_picture.h"
#include "platform/bit_reader.h"
#include "platform/block_allocator.h"
#include "syntax/slice_group_map.h"

namespace vl {

struct seq_parameter_set;
struct pic_parameter_set;
struct slice_header;

inline constexpr int max_mb_columns = 256;  // widest picture the macroblock layer reconstructs

// edge_line_store entry: the bottom sample row of the last macroblock of a
// column (MBAFF: two rows per pair column, frame rows 30 and 31 of the pair
// above), luma at byte 0, Cb at 32, Cr at 64 (16-bit samples take 2 bytes).
inline constexpr int edge_row_bytes = 96;
inline constexpr int edge_cb_offset = 32;
inline constexpr int edge_cr_offset = 64;

// One CABAC context cache entry per slice type (P, B, I).
struct cabac_cache_entry {
  std::uint8_t states[cabac_context_count];
  std::int32_t valid;
  std::int32_t slice_qp;
  std::int32_t cabac_init_idc;
};

// QP values of the current macroblock (update_qp).
struct mb_qp_state {
  std::int32_t qp_luma;  // QPY, -QpBdOffsetY .. 51
  std::int32_t qp_luma_div6, qp_luma_mod6;
  std::int32_t qp_chroma[2];  // QPc of Cb, Cr
  std::int32_t qp_chroma_div6[2], qp_chroma_mod6[2];
  std::int32_t qp_chroma_dc_div6[2], qp_chroma_dc_mod6[2];
};

struct alignas(16) slice_worker {
  // ---- Decoding part, filled by the per-slice set-up ----
  std::uint32_t cpu_feature_mask;  // written when the slice_worker is made
  std::int32_t motion_vector_mask;
  const void* current_slice_record;
  const slice_header* header;
  const seq_parameter_set* active_sps;
  const pic_parameter_set* active_pps;
  slice_picture pic;
  std::int32_t slice_number;
  std::int32_t slice_type;  // slice_type % 5
  std::int32_t pic_width_in_mbs, pic_height_in_mbs, pic_size_in_mbs, frame_size_in_mbs;
  std::int32_t chroma_format;      // chroma_format_idc (ChromaArrayType)
  std::int32_t chroma_block_width;   // MbWidthC (16 for 4:4:4, else 8)
  std::int32_t chroma_block_height;  // MbHeightC (8 for 4:2:0, else 16)
  std::int32_t luma_depth, chroma_depth;  // BitDepthY, BitDepthC
  std::int32_t num_ref_idx_active[2];
  std::int32_t skip_run_left;  // -1: read mb_skip_run before the next macroblock
  std::int32_t last_qp_delta;
  std::int32_t prev_mb_skipped;
  std::int32_t luma_block_base, chroma_inter_block_base, chroma_block_base;
  std::int32_t luma_sample_bytes, chroma_sample_bytes;
  std::int32_t threading_mode;
  std::int32_t do_not_reconstruct;
  std::uint32_t export_switches;  // bits 0-5 of the export options' third word
  std::int32_t deblock_mode;      // deblock_mode_value; DEBLOCK_MODE_OFF: no in-loop deblocking
  std::int32_t weighting_flags;   // weighting_flag bits
  std::int32_t luma_log2_weight_denom, chroma_log2_weight_denom;
  std::uint32_t* result_flag_summary;  // the slice's results (never null after set-up)
  std::int32_t* result_mbs_attempted;
  std::uint32_t own_flag_summary;
  std::int32_t own_mbs_attempted;
  // Picture threads: macroblocks of the structure under way decoded from
  // address 0 without a gap (the picture work resets it per structure).
  std::int32_t decoded_prefix;
  std::int16_t awaited_row_cache[192];
  bit_reader slice_data_reader;
  mb_qp_state qp;
  slice_kernels kernels;
  scaling_list_ptrs scaling_lists;
  level_scale_tables dequant;
  cabac_decoder cabac;
  cabac_cache_entry cabac_context_cache[3];
  slice_ref_tables ref_tables;  // P and B slices (setup_reference_tables)
  direct_slice_state direct;    // B slices (setup_reference_tables)
  // Slice group of every macroblock address (pictures with slice groups);
  // `pic.slice_group_map` points here when it was built for the slice.
  std::uint8_t slice_group_map[slice_group_map_max_mbs];
  deblock_slice_state deblock;  // in-loop deblocking of the slice (slice/deblock_pass.h)

  // ---- Macroblock layer ----
  macroblock_record current_mb;
  std::int32_t mb_address, mb_column, mb_row;
  const macroblock_record* mb_left;
  const macroblock_record* mb_above;
  const macroblock_record* mb_above_right;
  const macroblock_record* mb_above_left;
  std::int32_t mb_type_value;
  std::int32_t sub_mb_type_values[4];
  std::int32_t ref_map_select;  // ref_map_row
  std::int32_t field_scan, transform_bypass, export_raw_levels, defer_transforms, transposed_layout;
  // Placement of the current macroblock in the planes (mb_pixel_offsets).
  std::int64_t luma_mb_offset, chroma_mb_offset;
  std::int32_t mb_pitches[3];
  std::int32_t mb_sample_x, mb_sample_y;
  std::uint8_t* luma_plane_pointer;
  std::uint8_t* chroma_plane_pointers[2];
  neighbour_cache nc;
  macroblock_record mb_neighbour_copies[2];  // left (A), above (B)
  // Count half of the neighbour_line_store: per column (MBAFF: two halves per
  // pair column).
  nc_line_entry nc_line_store[2 * max_mb_columns];
  alignas(16) std::uint8_t edge_line_store[2 * max_mb_columns][edge_row_bytes];
  // The motion half of the neighbour caches and line store.
  motion_state motion;
  // The slice's references and the inter-prediction tables and scratch.
  inter_state inter;
  // MBAFF: the last four bytes of frame rows 30 and 31 of the pair above-left
  // (per plane), and those of the current pair column kept for the next pair.
  std::uint8_t edge_corners[3][2][4];
  std::uint8_t edge_corners_next[3][2][4];
  macroblock_work_buffer work;
  coefficient_buffer coeffs;
};

// A zeroed slice_worker with the processor feature mask, or null when the
// allocation fails.
slice_worker* slice_worker_create(const block_allocator& mem, std::uint32_t cpu_feature_mask);
void slice_worker_destroy(slice_worker* sw, const block_allocator& mem);

}  // namespace vl
