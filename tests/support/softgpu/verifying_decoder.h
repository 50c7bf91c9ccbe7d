// The verifying decoder: at every EndFrame it sees one pass record and
// nothing else of the stream, and decodes it as a hardware accelerator must.
// It reassembles the slices from the slice-control records, rebuilds the
// parameter sets from the picture parameters and the inverse-quantisation
// lists, builds the reference picture set from the record alone (the surfaces
// RefFrameList names with their long-term bits, FieldOrderCntList,
// FrameNumList, UsedForReferenceFlags, NonExistingFrameFlags), builds every
// slice's reference lists from it and the slice header, and decodes the slices
// with those lists from the samples and motion it keeps of the named surfaces
// (record_pass_decode.h, surface_pictures.h). The decoded frame, or the pass's
// field rows, go into the target surface as NV12 at its pitch. So an error in
// the reference description shows in the samples.
//
// Each pass is also checked against fixed values and, when a reference run is
// given, against the structure of the stream it stands for (the slice units,
// every set field the record carries, the effective scaling lists, the slice
// group map) and against the decoded picture buffer the reference run's
// decoder had when the structure opened (which surface holds which picture,
// the marking, numbers and counts of each).
//
// A field pass completes the field pair in its surface when the pass before it
// wrote the other field of a field picture there; any other pass starts a new
// picture in its surface.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/softgpu/pass_record.h"
#include "support/softgpu/record_pass_decode.h"
#include "support/softgpu/reference_run.h"
#include "support/softgpu/surface_pictures.h"

namespace vl::test::softgpu {

class SoftSurface;

struct verifier_options {
  bool vendor_form = false;  // the adapter is 0x1002: raster-order lists, the reserved bytes' forms
  const reference_run* reference = nullptr;
  // The surface of the decoder receiving the passes at a RefFrameList index;
  // without it, the surface last targeted at that index.
  std::function<SoftSurface*(int index)> surface_at;
};

struct pass_result {
  int reference = -1;      // index of the reference structure, -1 when none matched
  bool decoded = false;
  bool idr = false;
  int surface = -1;
  std::vector<std::string> findings;
};

class verifying_decoder {
 public:
  explicit verifying_decoder(verifier_options options);
  verifying_decoder(const verifying_decoder&) = delete;
  verifying_decoder& operator=(const verifying_decoder&) = delete;

  void on_pass(const pass_record& pass, SoftSurface& target);

  const std::vector<pass_result>& results() const { return results_; }
  // Every finding with its pass, for messages; empty when all is clean.
  std::vector<std::string> findings() const;

 private:
  bool decode(const pass_record& pass, SoftSurface& target, pass_result& r);
  SoftSurface* surface_for(int index) const;
  void check_description(const reference_structure& rs, const std::vector<record_frame>& frames,
                         const std::vector<SoftSurface*>& surfaces, const SoftSurface& target, bool second_field,
                         pass_result& r);

  verifier_options options_;
  surface_pictures pictures_;
  record_pass_decoder decoder_{pictures_.mem()};
  std::map<int, SoftSurface*> targeted_;  // the surface last targeted at each index
  std::map<const SoftSurface*, std::uint32_t> key_of_surface_;  // the reference run's picture written there
  const SoftSurface* last_target_ = nullptr;
  std::size_t cursor_ = 0;  // next reference structure to match
  std::vector<pass_result> results_;
};

}  // namespace vl::test::softgpu
