/*
 * Replays a recorded run picture by picture and judges both the passes and the resulting surfaces.
 * run_submissions groups the structures into pictures, submits each one, and lets surface_holds
 * compare the surface in its slot with the recorded digest. During a submission the world's hooks
 * feed the verifier and answer which surfaces are in use, while driver_context tells the refresh
 * hook which structure to describe. These hooks refer to locals, so they are set before the first
 * submission and cleared before the function returns. Release follows a fixed order, because the
 * leftovers are read between its steps.
 */
#include "support/softgpu/submission_driver.h"

#include <cstring>
#include <array>
#include <map>

#include "decoder/dpb.h"
#include "decoder/picture_dispatch.h"
#include "syntax/parameter_sets.h"
#include "hwaccel/gpu_stream_bridge.h"
#include "hwaccel/gpu_submission.h"
#include "support/softgpu/lifetime_auditor.h"
#include "support/softgpu/soft_decoder.h"
#include "support/softgpu/soft_device.h"
#include "support/softgpu/soft_surface.h"
#include "support/softgpu/verifying_decoder.h"

namespace vl::test::softgpu {
namespace {

// Passed to the bridge as an opaque pointer and cast back in read_slice. It borrows the reference
// run's slices, so the run must outlive the submission.
struct slice_list {
  const std::vector<std::vector<std::uint8_t>>* units;
};

bool read_slice(const void* slices, std::int32_t index, const std::uint8_t** data, std::uint32_t* size) {
  const auto& units = *static_cast<const slice_list*>(slices)->units;
  if (index < 0 || static_cast<std::size_t>(index) >= units.size()) return false;
  *data = units[static_cast<std::size_t>(index)].data();
  *size = static_cast<std::uint32_t>(units[static_cast<std::size_t>(index)].size());
  return true;
}

// Entries without a reference keep key -1, and a null structure leaves them all that way.
// References beyond the array's size are dropped.
void entries_of(const reference_structure* rs, gpu_reference_entry (&out)[gpu_reference_entry_count]) {
  for (auto& e : out) e = gpu_reference_entry{{-1, 0, 0, 0, 0, 0}};
  if (rs == nullptr) return;
  for (std::size_t i = 0; i < rs->references.size() && i < gpu_reference_entry_count; ++i) {
    const reference_picture& r = rs->references[i];
    out[i] = gpu_reference_entry{{static_cast<std::int32_t>(r.key), 0, static_cast<std::int32_t>(r.short_term),
                                  static_cast<std::int32_t>(r.long_term), r.long_term_frame_idx, 0}};
  }
}

// Each refresh after a pass describes the DPB as the next structure found it
// when it opened; a pass that decoded nothing (the missing field of a pair)
// leaves it as it was.
struct driver_context {
  const reference_run* ref;
  std::size_t next;   // the structure whose opening the next refresh answers
  std::size_t limit;  // one past the picture's last structure
};

}  // namespace

// One digest runs through the luma rows, then all Cb rows, then all Cr rows, and must equal the
// recorded one, so this order matters. Only cropped samples are hashed; pitch padding has no
// effect. A surface of another format, or one too small for the crop, answers false before any
// memory is read.
bool surface_holds(const SoftSurface& surf, const reference_output& o) {
  if (surf.format() != hw::D3DFMT_NV12 || o.crop_left + o.width > static_cast<std::int32_t>(surf.width()) ||
      o.crop_top + o.height > static_cast<std::int32_t>(surf.height()))
    return false;
  std::uint64_t h = digest_start;
  for (int y = 0; y < o.height; ++y)
    h = digest_bytes(surf.memory() + static_cast<std::ptrdiff_t>(y + o.crop_top) * surf.pitch() + o.crop_left,
                     static_cast<std::size_t>(o.width), h);
  // The interleaved chroma rows, Cb samples then Cr samples.
  const int cw = (o.width + 1) / 2;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(cw));
  for (int c = 0; c < 2; ++c)
    for (int y = 0; y < (o.height + 1) / 2; ++y) {
      // Chroma begins after the surface's full height, not the cropped one. The vertical crop is
      // halved but the horizontal one is not, as a Cb/Cr pair takes two bytes for two luma
      // columns: with height 1088, crop_top 8 and crop_left 8, the first sample is at row 1092,
      // byte 8.
      const std::uint8_t* uv =
          surf.memory() + (static_cast<std::ptrdiff_t>(surf.height()) + y + o.crop_top / 2) * surf.pitch() + o.crop_left;
      for (int x = 0; x < cw; ++x) row[static_cast<std::size_t>(x)] = uv[2 * x + c];
      h = digest_bytes(row.data(), row.size(), h);
    }
  return h == o.planes;
}

submission_result run_submissions(const reference_run& ref, soft_world& world, const submission_options& options) {
  submission_result result;
  if (ref.structures.empty()) return result;
  verifier_options vo;
  vo.vendor_form = world.config.vendor_id == hw::vendor_id_amd;
  vo.reference = &ref;
  // Looks up the newest decoder on each call, since none need exist yet when the verifier is
  // built.
  vo.surface_at = [&world](int index) -> SoftSurface* {
    const std::vector<SoftDecoder*> decoders = world.decoders();
    if (index < 0 || decoders.empty() || static_cast<std::uint32_t>(index) >= decoders.back()->surface_count())
      return nullptr;
    return decoders.back()->surface(static_cast<std::uint32_t>(index));
  };
  verifying_decoder verifier(vo);
  std::vector<std::size_t> pass_picture;  // the picture being submitted at each pass
  std::size_t picture_index = 0;
  // Adds one entry for each pass the verifier sees, so pass_picture runs parallel to the
  // verifier's results and can assign their findings to pictures later.
  world.on_pass = [&](const pass_record& pass, SoftSurface& target) {
    verifier.on_pass(pass, target);
    pass_picture.push_back(picture_index);
  };

  // The sets each pass reads, with their slice group maps.
  std::vector<pic_parameter_set> pps(ref.structures.size());
  std::vector<std::vector<std::uint8_t>> maps(ref.structures.size());
  for (std::size_t i = 0; i < ref.structures.size(); ++i) {
    pps[i] = ref.structures[i].pps;
    maps[i] = ref.structures[i].slice_group_id;
    maps[i].resize(slice_group_map_capacity, 0);
    // Taken after the resize, which may move the data. The maps are not resized again, so the
    // pointer holds until the function returns.
    pps[i].slice_group_id = maps[i].data();
  }
  // The counts and frame_num a picture keeps as a reference: those of its
  // first listing as a reference, else those it was decoded with.
  std::map<std::uint32_t, reference_picture> kept;
  for (const reference_structure& rs : ref.structures)
    for (const reference_picture& r : rs.references) kept.emplace(r.key, r);

  const lifetime_auditor auditor(world);
  SoftDeviceManager* manager = options.own_device ? nullptr : new SoftDeviceManager(world, 0);
  gpu_stream_state hw{};
  gpu_setup_request request{manager, options.requested_surfaces};
  const seq_parameter_set& sps = ref.structures.front().sps;
  const gpu_sequence_facts facts{&sps, static_cast<std::uint32_t>(compute_dpb_size(sps)) + 1};
  // A failed set-up skips the submission loop but still runs the release and the leftover checks
  // below.
  result.set_up = gpu_setup(hw, &request, facts);

  driver_context ctx{&ref, 0, 0};
  std::vector<std::uint32_t> current_refs;
  // Compares the picture a surface holds with the references of the picture being submitted. A
  // surface marked -1 is free.
  world.surface_in_use = [&](const SoftSurface& s) {
    for (std::uint32_t k : current_refs)
      if (s.picture >= 0 && static_cast<std::uint32_t>(s.picture) == k) return true;
    return false;
  };
  gpu_submit_hooks hooks{};
  hooks.context = &ctx;
  // Nothing is held back for output, because each surface is compared right after its own
  // submission.
  hooks.waits_for_output = [](void*, std::int32_t) { return false; };
  hooks.refresh_references = [](void* c, gpu_reference_entry* entries) {
    auto& d = *static_cast<driver_context*>(c);
    gpu_reference_entry e[gpu_reference_entry_count];
    // After the run's last structure there is nothing left to describe, so the entries are all
    // empty.
    entries_of(d.next < d.ref->structures.size() ? &d.ref->structures[d.next] : nullptr, e);
    std::memcpy(entries, e, sizeof e);
    if (d.next < d.limit) ++d.next;
  };
  std::map<std::uint32_t, const reference_output*> output_of;
  for (const reference_output& o : ref.outputs) output_of[o.picture_key] = &o;

  // These lists are sized up front because the submission stores pointers to their elements, which
  // must not move.
  std::vector<slice_list> lists(ref.structures.size());
  std::vector<std::vector<gpu_gap_frame>> gaps(ref.structures.size());
  std::vector<std::array<gpu_reference_entry, gpu_reference_entry_count>> snapshots(ref.structures.size());
  for (std::size_t i = 0; result.set_up && i < ref.structures.size();) {
    const reference_structure& rs = ref.structures[i];
    std::size_t n = 1;
    // Two fields form one picture only when they are adjacent and share a key. A lone field leaves
    // the other pass zeroed, with no slices.
    if (rs.field && i + 1 < ref.structures.size() && ref.structures[i + 1].picture_key == rs.picture_key) n = 2;
    gpu_picture_submission sub{};
    sub.picture_key = static_cast<std::int32_t>(rs.picture_key);
    sub.field_pair = rs.field ? 1 : 0;
    const auto k = kept.find(rs.picture_key);
    sub.top_poc = k != kept.end() ? k->second.top_poc : rs.top_poc;
    sub.bottom_poc = k != kept.end() ? k->second.bottom_poc : rs.bottom_poc;
    sub.frame_num = k != kept.end() ? k->second.frame_num : rs.frame_num;
    for (std::size_t p = 0; p < n; ++p) {
      const std::size_t si = i + p;
      const reference_structure& s = ref.structures[si];
      // The slot follows parity, not decoding order: a pair that starts with its bottom field
      // fills pass 1 first, and first_field carries the order.
      const int slot = s.field == 2 ? 1 : 0;  // passes are top, then bottom
      gpu_pass_input& in = sub.pass[slot];
      gpu_reference_entry e[gpu_reference_entry_count];
      entries_of(&s, e);
      std::memcpy(snapshots[si].data(), e, sizeof e);
      in.view.sps = &s.sps;
      in.view.pps = &pps[si];
      in.view.first_slice = &s.first_slice;
      in.view.field_pair = sub.field_pair;
      in.view.picture_key = sub.picture_key;
      in.view.frame_num = s.frame_num;
      // The count of a field that is not part of this structure is 0: a top field with count 8
      // gives {8, 0}, while a frame gives both.
      in.view.curr_field_order_cnt[0] = s.field == 2 ? 0 : s.top_poc;
      in.view.curr_field_order_cnt[1] = s.field == 1 ? 0 : s.bottom_poc;
      in.view.references = snapshots[si].data();
      for (const reference_gap_frame& g : s.gap_frames)
        gaps[si].push_back(gpu_gap_frame{g.frame_num, g.top_poc, g.bottom_poc, g.position});
      in.view.gap_frames = gaps[si].data();
      in.view.gap_frame_count = static_cast<std::int32_t>(gaps[si].size());
      in.first_field = s.first_field ? 1 : 0;
      lists[si].units = &s.slices;
      in.slice_count = static_cast<std::int32_t>(s.slices.size());
      in.slices = &lists[si];
      in.read_slice = read_slice;
    }
    current_refs.clear();
    for (const reference_picture& r : rs.references) current_refs.push_back(r.key);
    // For a frame at index 5 both values are 6, so each refresh describes structure 6. For a pair
    // they are 6 and 7: the first refresh describes structure 6, the next one 7.
    ctx.next = i + 1;
    ctx.limit = i + n;
    const bool faulted = world.faults.fired();
    // Set before the submission, since on_pass runs inside it; this is the index the outcome gets
    // when it is appended below.
    picture_index = result.outcomes.size();
    gpu_submit_picture(hw, sub, hooks);
    ++result.pictures;
    picture_outcome outcome{rs.picture_key, rs.first_slice.nal.nal_unit_type == 5, faulted, world.faults.fired(),
                            false, false, {}};
    const int s = gpu_find_picture_slot(hw, sub.picture_key);
    auto out = output_of.find(rs.picture_key);
    const auto decoders = world.decoders();
    // A lone field is not compared. Pictures without a slot or a recorded output are skipped too
    // and count as neither match nor mismatch.
    if (s >= 0 && out != output_of.end() && !decoders.empty() && (rs.field == 0 || n == 2)) {
      ++result.compared;
      outcome.compared = true;
      outcome.same = surface_holds(*decoders.back()->surface(static_cast<std::uint32_t>(s)), *out->second);
      if (!outcome.same) ++result.mismatches;
    }
    result.outcomes.push_back(outcome);
    i += n;
  }
  if (hw.decoder) {
    // The pools are inspected after the surfaces are released but before gpu_release, while the
    // decoder still exists.
    gpu_release_surfaces(hw);
    for (const std::string& f : lifetime_auditor::pools_at_stop(*hw.decoder)) result.leftovers.push_back(f);
  }
  gpu_release(hw);
  gpu_delete_slot_locks(hw);
  if (manager) {
    // The one reference expected here is this function's own, dropped by the Release below.
    if (manager->ref_count() != 1)
      result.leftovers.push_back("the host's manager has " + std::to_string(manager->ref_count()) + " references");
    if (manager->open_handles() != 0) result.leftovers.push_back("device handles left open");
    manager->Release();
  }
  for (const std::string& f : auditor.after_close()) result.leftovers.push_back(f);
  world.on_pass = nullptr;
  world.surface_in_use = nullptr;
  result.findings = verifier.findings();
  // A frame followed by a field pair gives pass_picture {0, 1, 1}, so the findings of results 1
  // and 2 both go to outcome 1.
  for (std::size_t k = 0; k < verifier.results().size() && k < pass_picture.size(); ++k)
    if (pass_picture[k] < result.outcomes.size())
      for (const std::string& f : verifier.results()[k].findings) result.outcomes[pass_picture[k]].findings.push_back(f);
  // The world's findings are not cleared at the start, so those from before this run are included.
  result.device_findings = world.findings();
  for (const std::string& f : result.device_findings) result.findings.push_back("device: " + f);
  return result;
}

}  // namespace vl::test::softgpu
