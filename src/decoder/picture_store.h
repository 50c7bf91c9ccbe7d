// Per-picture memory of the picture stores: the picture block (sample planes,
// macroblock records, the first slice records, the host data area, row events
// and locks, export areas), the per-structure copies of the picture parameter
// set with its slice group map, the motion stores and further slice records.
//
// Picture block layout, each part aligned to 64 bytes: luma plane; chroma area
// (4:2:0 and 4:2:2: Cb and Cr rows interleaved, each row rounded up to 16
// samples; 4:4:4: Cb plane then Cr plane); 64 bytes of slack; macroblock
// records; 3 x 8 slice records; host data area; row events; row locks; export
// areas. Every plane row starts on a 16-byte boundary. Samples are stored at
// full depth (1 byte for 8 bits, else 2) whatever the buffer layout option,
// which only asks for 8-bit samples when the picture is handed out.
//
// Threading: host thread, under the decoder core's lock.
#pragma once

#include <cstdint>

#include "slice/picture_object.h"

namespace vl {

struct decoder_state;
struct slice_record;

// Whether pictures of this sequence get sample planes at all: both sides at
// most 256 macroblocks, bit depths at most 10, chroma_format_idc at most 3.
bool sequence_has_planes(const seq_parameter_set& sps);

// Gives the store taken for a new picture its buffers for the active SPS: keeps
// them when the geometry, chroma format, bit depths and the layout, reconstruct
// and export settings are those they were made with, else frees them and
// allocates anew. Answers true, or false when the allocation fails.
[[nodiscard]] bool realloc_picture_buffers(picture_object& p, decoder_state& s);

// Frees everything the store's buffers and its structures hold, setting every
// pointer to null; keeps the slots, the lock and the use count.
void free_picture_handles(decoder_state& s, picture_object& p);

// Copies the active PPS into the structure (with a copy of its type-6 slice
// group map into the structure's own map). Answers true, or false when the map cannot
// be allocated.
[[nodiscard]] bool alloc_picture_extra(decoder_state& s, picture_structure& st);

// Gives the picture its motion stores when the slice needs them (P and B slices
// of a reconstructed picture: list 0; B slices also list 1). Answers true, or false
// when an allocation fails.
[[nodiscard]] bool alloc_picture_side_buffers(decoder_state& s, picture_structure& st, const slice_record& r);

// The most slices the structure takes: a slice covers at least one macroblock,
// so no more than it has macroblocks (also when first_mb_in_slice repeats or
// goes back), which bounds the records a stream can make the decoder allocate.
// Unreconstructed pictures beyond every level's frame size count as that size
// (Table A-1 MaxFS); a structure with macroblock records takes at most as many
// slices as their 16-bit slice number tells apart.
std::int32_t structure_slice_limit(const picture_structure& st);

// The slice record at position `index` of the structure (below the limit),
// growing the record pointers by whole chunks and allocating the record when
// the position has none yet; null when an allocation fails.
slice_record* structure_slice_record(picture_object& p, picture_structure& st, int index);

// Sets the structure records of a store whose geometry is known (field, bottom,
// identity, sizes; plane and record pointers from the picture's).
void setup_structures(picture_object& p);

}  // namespace vl
