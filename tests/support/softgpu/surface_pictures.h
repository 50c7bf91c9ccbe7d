// What the verifying accelerator keeps of each decoder surface it decodes
// into, as a hardware decoder keeps it beside the surface: the samples it
// wrote there, the macroblock records and motion of every structure (for the
// direct prediction of later pictures) and how the picture was coded (a
// frame, MBAFF or not, or fields). Each is a picture_object of the decoder's
// own layout, so that the macroblock layer predicts from it and writes into
// it; it is never in any picture buffer of the decoder's.
//
// The samples of a store are the surface's: the verifier writes both at once
// and nothing else writes a decoder surface.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "slice/picture_object.h"
#include "support/test_allocator.h"

namespace vl::test::softgpu {

class SoftSurface;

inline constexpr int surface_identities = 33;  // identities below ref_identity_count: 4 per store

class surface_pictures {
 public:
  surface_pictures() = default;
  ~surface_pictures();
  surface_pictures(const surface_pictures&) = delete;
  surface_pictures& operator=(const surface_pictures&) = delete;

  // The store of `surface` with buffers for `sps` (kept while the frame size
  // is the same), its structures' identities (store number x 4 + structure)
  // and geometry set; with surface_identities stores made, the one prepared
  // longest ago makes room. Null when an allocation fails.
  picture_object* prepare(const SoftSurface* surface, const seq_parameter_set& sps);
  // The store of `surface`, or null when nothing was decoded into it.
  picture_object* find(const SoftSurface* surface);
  // Forgets what was decoded into `surface` (its buffers stay).
  void forget(const SoftSurface* surface);

  const block_allocator& mem() const { return alloc_.mem(); }
  std::size_t live_blocks() const { return alloc_.live(); }

 private:
  struct store {
    std::unique_ptr<picture_object> picture;
    int number;
    bool valid = false;
    std::uint64_t prepared = 0;
  };
  void free_buffers(picture_object& p);
  test_allocator alloc_;
  std::map<const SoftSurface*, store> stores_;
  std::uint64_t prepared_ = 0;
};

// Marks every structure of a store undecoded with no slices, as a new
// picture of the given coding starts in it.
void start_surface_picture(picture_object& p, bool field_picture, bool mbaff);

}  // namespace vl::test::softgpu
