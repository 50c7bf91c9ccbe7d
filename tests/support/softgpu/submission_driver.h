// Drives the bridge's picture submission with what a reference run recorded,
// the way the stream does with what its decoder completes: a DXVA2
// gpu_decoder set up over a host's soft device manager, each picture handed
// over with its passes (the sets, first slice, decode-time counts and
// reference entries of the moment each structure opened, its slices), the
// reference entries refreshed after every pass. Every pass goes through the
// soft decoder into the verifying decoder, and every picture's surface is
// compared with the reference run's output of that picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/softgpu/reference_run.h"
#include "support/softgpu/soft_world.h"

namespace vl::test::softgpu {

struct submission_options {
  std::uint32_t requested_surfaces = 0;
  bool own_device = false;  // no host manager: a device of the decoder's own, through the modules
};

struct picture_outcome {
  std::uint32_t key;
  bool idr;
  bool fault_before;  // the fault plan had fired before the picture was submitted
  bool fault_after;   // ... once it was submitted
  bool compared;      // its surface was compared with the reference output
  bool same;
  std::vector<std::string> findings;  // the verifier's, over the picture's passes
};

struct submission_result {
  bool set_up = false;
  int pictures = 0;
  int compared = 0;
  int mismatches = 0;
  std::vector<std::string> findings;  // the verifier's and the device's
  std::vector<std::string> device_findings;
  std::vector<picture_outcome> outcomes;
  std::vector<std::string> leftovers;  // the lifetime auditor's, after release
};

// `world` is configured by the caller (vendor, pitch, buffer sizes).
submission_result run_submissions(const reference_run& ref, soft_world& world, const submission_options& options = {});

// True when surface `s` of a soft decoder holds the cropped picture of `out`.
bool surface_holds(const class SoftSurface& s, const reference_output& out);

}  // namespace vl::test::softgpu
