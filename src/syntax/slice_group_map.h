// The macroblock to slice group map of a picture with several slice groups
// (ITU-T H.264 8.2.2): the map unit to slice group map of slice_group_map_type
// 0 to 6 (8.2.2.1 to 8.2.2.7), then its expansion to macroblock addresses
// (8.2.2.8) for frames, fields, MBAFF frames and frames whose map units are
// pairs of macroblock rows.
//
// The map is indexed by macroblock address: in MBAFF frames address
// 2 x pair + 1 is the bottom macroblock of a pair. It is rebuilt for every slice
// because slice_group_change_cycle is a slice header value.
//
// Threading: pure function of its arguments; writes only `map`.
#pragma once

#include <cstdint>

namespace vl {

struct pic_parameter_set;

// Largest picture (in macroblocks) the macroblock layer reconstructs: 256 x 256.
inline constexpr std::int32_t slice_group_map_max_mbs = 256 * 256;

// What the map depends on besides the picture parameter set.
struct slice_group_geometry {
  std::int32_t width_mbs;         // PicWidthInMbs
  std::int32_t height_map_units;  // PicHeightInMapUnits (pic_height_in_map_units_minus1 + 1)
  std::int32_t frame_mbs_only;    // frame_mbs_only_flag
  std::int32_t field_pic;         // field_pic_flag of the slice
  std::int32_t mbaff;             // MbaffFrameFlag of the picture
};

// Macroblocks of the picture the map covers (PicSizeInMbs: map units, twice as
// many for MBAFF frames and for frames with field-pair map units), in 64 bits.
std::int64_t slice_group_map_size(const slice_group_geometry& g);

// Writes the slice group of every macroblock address into map[0 ..
// slice_group_map_size(g) - 1] and answers true. Answers false without a defined map
// content when a parameter lies outside the ranges of 7.4.2.2 (sizes not above
// 0, num_slice_groups_minus1 above 7, a map type above 6, run lengths or
// rectangle corners beyond PicSizeInMapUnits, types 3 to 5 without exactly two
// groups, a change rate beyond PicSizeInMapUnits, a type-6 map of another size
// or with a group beyond num_slice_groups_minus1) or when the picture needs more
// than `capacity` bytes. A type-2 rectangle whose bottom-right corner lies left
// of its top-left corner's column or before it is skipped. mapUnitsInSliceGroup0
// is Min(slice_group_change_cycle x SliceGroupChangeRate, PicSizeInMapUnits),
// the product taken in 64 bits. With one slice group every entry is 0.
[[nodiscard]] bool build_slice_group_map(const pic_parameter_set& pps, const slice_group_geometry& g,
                                        std::uint32_t slice_group_change_cycle, std::uint8_t* map,
                                        std::int64_t capacity);

}  // namespace vl
