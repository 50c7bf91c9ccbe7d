// The verifying decoder: at every EndFrame it sees one pass record and
// nothing else of the stream. It reassembles the slices from the slice-control
// records, rebuilds the parameter sets from the picture parameters and the
// inverse-quantisation lists (emitting them when they change), makes the
// core take every order count from CurrFieldOrderCnt, and decodes the pass
// through the public API (no workers, reconstruction on, decode order). The
// decoded frame, or the pass's field rows, go into the target surface as NV12
// at its pitch.
//
// Each pass is cross-checked against the decoder's own state right after the
// pass's first slice (the reference frames with their surfaces, order counts,
// frame numbers and marking; the pictures of every slice's lists; the first
// slice header's flags and frame_num), against fixed values, and, when a
// reference run is given, against the structure of the stream it stands for
// (the slice units, the opening order counts, every set field the record
// carries, the effective scaling lists, the slice group map).
//
// mb_adaptive_frame_field_flag is unknown in field passes: it is guessed, and
// when a frame pass revises the guess the passes from the last IDR picture are
// decoded again under the new one; their field rows must come out unchanged.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/softgpu/pass_record.h"
#include "support/softgpu/reference_run.h"

struct video_stream;

namespace vl::test::softgpu {

class SoftSurface;
struct pic_params;

struct verifier_options {
  bool vendor_form = false;  // the adapter is 0x1002: raster-order lists, the reserved bytes' forms
  const reference_run* reference = nullptr;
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
  ~verifying_decoder();
  verifying_decoder(const verifying_decoder&) = delete;
  verifying_decoder& operator=(const verifying_decoder&) = delete;

  void on_pass(const pass_record& pass, SoftSurface& target);

  const std::vector<pass_result>& results() const { return results_; }
  // Every finding with its pass, for messages; empty when all is clean.
  std::vector<std::string> findings() const;
  int replays() const { return replays_; }

 private:
  struct decoded_pass;
  bool decode(const pass_record& pass, SoftSurface* target, pass_result& r, bool replay);
  void open_stream();
  void close_stream();
  void push_sets(const std::vector<std::uint8_t>& sps, const std::vector<std::uint8_t>& pps, std::uint32_t pps_id,
                 pass_result& r);
  void check_references(const pic_params& pp, int target, bool field, bool bottom, pass_result& r);
  void check_lists(int slice, pass_result& r);

  verifier_options options_;
  video_stream* stream_ = nullptr;
  std::vector<std::uint8_t> emitted_sps_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> emitted_pps_;
  bool mbaff_guess_ = false;
  std::size_t cursor_ = 0;  // next reference structure to match
  std::map<std::uint32_t, int> surface_of_key_;  // the verifier's picture keys
  std::map<std::uint32_t, int> reference_of_key_;
  std::vector<std::uint32_t> listed_keys_;  // of the pass's RefFrameList
  // Passes since the last IDR pass, with the hash of what they wrote.
  struct history_entry {
    pass_record pass;
    std::uint64_t hash;
    bool field;
  };
  std::vector<history_entry> history_;
  bool replaying_ = false;
  std::uint64_t last_hash_ = 0;
  std::vector<pass_result> results_;
  int replays_ = 0;
};

}  // namespace vl::test::softgpu
