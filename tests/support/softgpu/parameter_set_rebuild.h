// Sequence and picture parameter sets rebuilt from what an accelerator
// receives for a pass: the picture parameter record and the
// inverse-quantisation lists. The sets carry every field the record holds;
// what it does not hold takes a value that decodes the pass the same way (the
// verifier takes every order count from the record, so the order-count fields
// beyond the types' syntax are 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/softgpu/dxva_buffers.h"

namespace vl::test::softgpu {

struct rebuild_facts {
  std::uint32_t pps_id = 0;       // the first slice header's third ue(v)
  bool mbaff = false;             // field passes (which do not need it); frame passes take the record's flag
  bool vendor_form = false;       // adapter vendor 0x1002: level and gaps flag from the reserved bytes
  std::uint32_t change_direction = 0;  // slice group map types 3 to 5
};

struct rebuilt_sets {
  std::vector<std::uint8_t> sps;  // RBSP after the NAL unit header
  std::vector<std::uint8_t> pps;
  std::uint32_t map_type = 0;      // slice_group_map_type written (types 0, 1, 2 become 6)
  std::uint32_t map_units = 0;     // PicSizeInMapUnits
  std::vector<std::string> findings;  // what the record holds that no set can carry
};

// `lists` are the record's lists in scan order.
rebuilt_sets rebuild_parameter_sets(const pic_params& pp, const qmatrix& lists, const rebuild_facts& facts);

// The map type the record's map stands for in the rebuilt set.
inline std::uint32_t rebuilt_map_type(std::uint32_t record_type) { return record_type >= 3 && record_type <= 5 ? record_type : 6; }

}  // namespace vl::test::softgpu
