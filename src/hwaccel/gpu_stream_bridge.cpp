// The stream's hardware records: set-up, release, the surface records' slots
// and the hand-out of surfaces to the host.
#include "hwaccel/gpu_stream_bridge.h"

#include "hwaccel/gpu_dxva1_setup.h"
#include "syntax/parameter_sets.h"

namespace vl {
namespace {

gpu_picture_record& record_of(::gpu_picture_slot* slot) { return *reinterpret_cast<gpu_picture_record*>(slot); }

void prepare_record(gpu_picture_record& r) {
  r.host.add_ref = gpu_held_surface_addref;
  r.host.release = gpu_held_surface_release;
  if (!r.lock_ready) {
    mutex_init(&r.lock);
    r.lock_ready = 1;
  }
}

void set_held(gpu_picture_record& r, gpu_surface_slot* held) {
  if (!r.lock_ready) {
    r.held = held;
    return;
  }
  lock_guard hold(r.lock);
  r.held = held;
}

// The host's words of a record about to be handed out.
void describe_for_host(gpu_picture_record& r) {
  gpu_surface_slot* s = r.held;
  r.host.surface_index = s ? s->index(s) : -1;
  r.host.surface = s ? static_cast<void*>(s->d3d_surface(s)) : nullptr;
}

}  // namespace

bool gpu_sequence_eligible(const seq_parameter_set& sps) {
  const bool profile =
      sps.profile_idc == PROFILE_BASELINE || sps.profile_idc == PROFILE_MAIN || sps.profile_idc == PROFILE_HIGH;
  if (sps.pic_width_in_mbs_minus1 < 0 || sps.pic_height_in_map_units_minus1 < 0) return false;
  return profile && sps.chroma_format_idc == CHROMA_420 && sps.bit_depth_luma_minus8 == 0 &&
         sps.bit_depth_chroma_minus8 == 0;
}

std::uint32_t gpu_coded_width(const seq_parameter_set& sps) {
  return static_cast<std::uint32_t>(sps_pic_width_in_mbs(sps)) * 16;
}

std::uint32_t gpu_coded_height(const seq_parameter_set& sps) {
  return static_cast<std::uint32_t>(sps_frame_height_in_mbs(sps)) * 16;
}

bool gpu_setup(gpu_stream_state& hw, gpu_setup_request* request, const gpu_sequence_facts& facts, bool dxva2) {
  if (request == nullptr || facts.sps == nullptr || !gpu_sequence_eligible(*facts.sps)) return false;
  // The picture stores bound the surfaces in use; more than the records
  // hold cannot be tracked.
  if (facts.needed_surfaces == 0 || facts.needed_surfaces > gpu_max_surfaces) return false;
  const std::uint32_t requested = request->surface_count < gpu_max_surfaces ? request->surface_count : gpu_max_surfaces;
  // The accelerator owns its surfaces: the stream uses as many as the host
  // names, and cannot decode with fewer than the sequence keeps.
  if (!dxva2 && requested < facts.needed_surfaces) return false;
  if (hw.decoder) gpu_release(hw);

  const std::uint32_t width = gpu_coded_width(*facts.sps);
  const std::uint32_t height = gpu_coded_height(*facts.sps);
  const std::uint32_t count = dxva2 && facts.needed_surfaces > requested ? facts.needed_surfaces : requested;
  if (dxva2) {
    auto* manager = static_cast<hw::IDirect3DDeviceManager9*>(request->host_interface);
    hw.decoder = gpu_decoder_create_dxva2(nullptr, manager, &hw::DXVA2_ModeH264_E, width, height, count);
  } else {
    auto* accelerator = static_cast<hw::IAMVideoAccelerator*>(request->host_interface);
    hw.decoder = gpu_decoder_create_dxva1(nullptr, accelerator, &hw::DXVA2_ModeH264_E, width, height, count);
  }
  if (hw.decoder) {
    hw.surface_count = count;
    hw.pending_count = 0;
    if (dxva2) request->surface_count = count;
  }
  for (gpu_picture_record& r : hw.picture_slots) {
    prepare_record(r);
    r.picture_key = -1;
  }
  for (gpu_picture_record& r : hw.output_slots) {
    prepare_record(r);
    set_held(r, nullptr);
  }
  hw.adapter_vendor_id = hw::vendor_id_nvidia;
  hw::D3DADAPTER_IDENTIFIER9 id{};
  if (hw.decoder && hw.decoder->adapter_identifier(hw.decoder, &id) == 1) hw.adapter_vendor_id = id.VendorId;
  return hw.decoder != nullptr;
}

void gpu_release_held(gpu_stream_state& hw) {
  if (hw.held_output_slot == nullptr) return;
  hw.held_output_slot->host.release(&hw.held_output_slot->host);
  hw.held_output_slot = nullptr;
}

void gpu_release_surfaces(gpu_stream_state& hw) {
  gpu_release_held(hw);
  const int n = hw.pending_count < gpu_picture_slot_count ? hw.pending_count : gpu_picture_slot_count;
  for (int i = 0; i < n; ++i) {
    if (hw.pending_slots[i]) hw.pending_slots[i]->host.release(&hw.pending_slots[i]->host);
    hw.pending_slots[i] = nullptr;
  }
  hw.pending_count = 0;
  if (hw.decoder) hw.decoder->release_buffers(hw.decoder);
  // The decoder's keys start again after a reset; no old record may answer them.
  for (gpu_picture_record& r : hw.picture_slots) r.picture_key = -1;
}

void gpu_release(gpu_stream_state& hw) {
  gpu_release_surfaces(hw);
  if (hw.decoder) hw.decoder->destroy(hw.decoder);
  hw.decoder = nullptr;
  for (gpu_picture_record& r : hw.picture_slots) set_held(r, nullptr);
  for (gpu_picture_record& r : hw.output_slots) set_held(r, nullptr);
}

void gpu_delete_slot_locks(gpu_stream_state& hw) {
  for (gpu_picture_record* group : {hw.picture_slots, hw.output_slots}) {
    const int n = group == hw.picture_slots ? gpu_picture_slot_count : gpu_output_slot_count;
    for (int i = 0; i < n; ++i) {
      if (!group[i].lock_ready) continue;
      mutex_destroy(&group[i].lock);
      group[i].lock_ready = 0;
    }
  }
}

int gpu_find_picture_slot(const gpu_stream_state& hw, std::int32_t key) {
  const std::uint32_t n = hw.surface_count < gpu_max_surfaces ? hw.surface_count : gpu_max_surfaces;
  for (std::uint32_t i = 0; i < n; ++i)
    if (hw.picture_slots[i].picture_key == key) return static_cast<int>(i);
  return -1;
}

std::int32_t gpu_held_surface_addref(::gpu_picture_slot* slot) {
  if (slot == nullptr) return 0;
  gpu_picture_record& r = record_of(slot);
  lock_guard hold(r.lock);
  return r.held ? r.held->acquire(r.held) : 0;
}

std::int32_t gpu_held_surface_release(::gpu_picture_slot* slot) {
  if (slot == nullptr) return 0;
  gpu_picture_record& r = record_of(slot);
  lock_guard hold(r.lock);
  return r.held ? r.held->release(r.held) : 0;
}

bool gpu_hand_out_surface(gpu_stream_state& hw, bool process, const std::uint8_t* field_order,
                          ::gpu_picture_slot** out) {
  gpu_picture_record* held = hw.held_output_slot;
  if (held == nullptr || out == nullptr) return false;
  if (!process || hw.decoder == nullptr) {
    describe_for_host(*held);
    *out = &held->host;
    held->host.add_ref(&held->host);
    return true;
  }
  gpu_surface_slot* result = nullptr;
  // A 0 answer (no render target, or the copy failed) still hands out a
  // surface: the decoded one.
  hw.decoder->process_output(hw.decoder, held->held, &result, field_order);
  if (result == nullptr) return false;
  if (result->pool != &hw.decoder->render_target_pool) {
    // The decoded surface itself, with the use that processing took for the
    // host: it is handed out through its own record, so that the output
    // records only ever hold render targets.
    describe_for_host(*held);
    *out = &held->host;
    return true;
  }
  for (gpu_picture_record& r : hw.output_slots) {
    if (r.held != result && r.held != nullptr) continue;
    set_held(r, result);
    describe_for_host(r);
    *out = &r.host;
    return true;
  }
  result->release(result);
  return false;
}

}  // namespace vl
