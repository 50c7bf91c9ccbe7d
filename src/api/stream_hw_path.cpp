/*
 * Connects the stream to the hardware decoder. A completed picture's accelerator record is turned
 * into a submission with one pass for a frame or two for a field pair, and the bridge calls back
 * here for slice data, references and output state. When a picture becomes the current one, its
 * surface is found again by decode order and held with a reference, and the host then takes that
 * surface or has it copied and converted. Decode order is the key that ties these steps together,
 * so the submission and the lookup must derive it the same way.
 */
#include "api/stream_hw_path.h"

#include <cstddef>
#include <cstring>

#include "api/picture_access.h"
#include "api/picture_handout.h"
#include "api/stream_messages.h"
#include "decoder/dpb.h"
#include "hwaccel/gpu_submission.h"
#include "hwaccel/gpu_surface_copy.h"
#include "slice/picture_object.h"
#include "slice/slice_record.h"
#include "syntax/parameter_sets.h"
#include "syntax/sei.h"

namespace vl {
namespace {

// The entries cross between the core's types and the bridge's by memcpy and pointer casts, so a
// change to one layout without the other must stop the build.
static_assert(sizeof(gpu_reference_entry) == sizeof(reference_info_entry));
static_assert(gpu_reference_entry_count == reference_info_entries);
static_assert(sizeof(gpu_gap_frame) == sizeof(accelerator_gap_frame));
static_assert(offsetof(gpu_gap_frame, position) == offsetof(accelerator_gap_frame, position));

// The decoder answers both for its current sequence context, which holds
// every picture: every SPS id maps to context 0.
bool waits_for_output(void* context, std::int32_t key) {
  auto& p = *static_cast<stream_private*>(context);
  // The key is a decode order that was cast to signed for the bridge. Casting it back restores the
  // unsigned value the core knows.
  return core_picture_waiting(p.core, static_cast<std::uint32_t>(key));
}

// The core's entries, the unused ones with decode order -1 as the bridge's
// empty entry has it.
void refresh_references(void* context, gpu_reference_entry* entries) {
  auto& p = *static_cast<stream_private*>(context);
  // The core fills its own type first, and the bytes are then copied over. The caller's array must
  // hold reference_info_entries entries.
  reference_info_entry info[reference_info_entries];
  core_reference_info(p.core, info);
  std::memcpy(entries, info, sizeof info);
}

bool read_slice(const void* slices, std::int32_t index, const std::uint8_t** data, std::uint32_t* size) {
  const slice_descriptor& d = static_cast<const slice_descriptor*>(slices)[index];
  *data = d.data;
  *size = d.data_bytes;
  // A slice without data is reported as unreadable. The index is not checked here, so it must stay
  // below the pass's slice_count.
  return d.data != nullptr && d.data_bytes != 0;
}

const slice_header* first_slice_header(const accelerator_pass& pass) {
  if (pass.slice_count <= 0 || pass.descriptors == nullptr || pass.descriptors[0].record == nullptr) return nullptr;
  return &pass.descriptors[0].record->header;
}

// Describes one pass for the bridge. The pointers in it are borrowed from the picture's record, so
// the picture must stay alive while the submission is used. A null pass gives an empty input.
gpu_pass_input pass_input(const accelerator_record& a, const accelerator_pass* pass) {
  gpu_pass_input in{};
  if (pass == nullptr) return in;
  gpu_pass_view& v = in.view;
  v.sps = a.sps;
  v.pps = pass->pps;
  v.first_slice = first_slice_header(*pass);
  v.field_pair = a.field_picture ? 1 : 0;
  v.picture_key = static_cast<std::int32_t>(a.decode_order);
  // The slice's own frame_num is preferred, and the record's value stands in when the pass has no
  // slice header.
  v.frame_num = v.first_slice ? v.first_slice->frame_num : a.frame_num;
  if (!a.field_picture) {
    v.curr_field_order_cnt[0] = pass->top_poc;
    v.curr_field_order_cnt[1] = pass->bottom_poc;
  } else {
    const bool bottom = v.first_slice && v.first_slice->bottom_field_flag;
    // A field fills just the entry of its own parity, and the other stays zero from the
    // initialisation: a bottom field with count 9 gives {0, 9}.
    v.curr_field_order_cnt[bottom ? 1 : 0] = pass->poc;
  }
  v.references = reinterpret_cast<const gpu_reference_entry*>(pass->reference_entries);
  v.gap_frames = reinterpret_cast<const gpu_gap_frame*>(pass->gap_frames);
  v.gap_frame_count = pass->gap_frame_count;
  in.first_field = pass->first_field;
  // Without a first slice header the count is forced to zero, so the bridge is offered no slices.
  in.slice_count = v.first_slice ? pass->slice_count : 0;
  in.slices = pass->descriptors;
  in.read_slice = read_slice;
  return in;
}

void submit(stream_private& p, picture_object* picture) {
  const gpu_submit_hooks hooks{&p, waits_for_output, refresh_references};
  const accelerator_record* a = query_accelerator(picture);
  // A picture without accelerator data or SPS cannot be submitted, but the bridge still gets its
  // chance to drop finished pictures.
  if (a == nullptr || a->sps == nullptr) {
    gpu_drop_finished_pictures(p.hw, hooks);
    return;
  }
  gpu_picture_submission s{};
  s.picture_key = static_cast<std::int32_t>(a->decode_order);
  s.field_pair = a->field_picture ? 1 : 0;
  s.top_poc = a->top_poc;
  s.bottom_poc = a->bottom_poc;
  s.frame_num = a->frame_num;
  const std::int32_t dpb = compute_dpb_size(*a->sps);
  // One surface more than the decoded picture buffer holds, for the picture being decoded: a size
  // of 4 asks for 5. A negative size asks for 0.
  s.needed_surfaces = dpb >= 0 ? static_cast<std::uint32_t>(dpb) + 1 : 0;
  s.pass[0] = pass_input(*a, a->pass[0]);
  if (a->field_picture) s.pass[1] = pass_input(*a, a->pass[1]);
  gpu_submit_picture(p.hw, s, hooks);
}

std::uint32_t needed_surfaces(stream_private& p) { return static_cast<std::uint32_t>(core_picture_pool_size(p.core)); }

bool setup(stream_private& p, void* pointer, bool dxva2) {
  void* info = nullptr;
  void* sps = nullptr;
  // The sequence info serves only as a test that a sequence is known. The setup is refused before
  // the bridge is called when it or the active SPS is absent.
  if (stream_get_sequence_info(p, 0, &info, false) != 0 || info == nullptr) return false;
  if (stream_get_active_sps(p, 0, &sps) != 0 || sps == nullptr) return false;
  const gpu_sequence_facts facts{static_cast<const seq_parameter_set*>(sps), needed_surfaces(p)};
  return gpu_setup(p.hw, static_cast<gpu_setup_request*>(pointer), facts, dxva2);
}

// The processor's field-order byte for the held picture's display structure
// (a pic_struct code, Table D-1): 1 for a top field, the top-first pair and
// its repeat, and frame tripling; 0 for every other code.
std::uint8_t field_order_of(std::int32_t structure) {
  switch (structure) {
    case PIC_STRUCT_TOP_FIELD:
    case PIC_STRUCT_TOP_BOTTOM:
    case PIC_STRUCT_TOP_BOTTOM_TOP:
    case PIC_STRUCT_FRAME_TRIPLING: return 1;
    default: return 0;
  }
}

}  // namespace

std::int32_t stream_set_hw_acceleration(stream_private& p, std::int32_t value, void* pointer) {
  // The mode is stored before the setup is tried and stays stored if that fails. The settings are
  // pushed last, after the bridge has reached its new state. The answer is 0 only for a setup that
  // succeeded.
  p.hw_mode = value;
  bool made = false;
  if (value == GPU_MODE_OFF) {
    gpu_release(p.hw);
  } else if (value == GPU_MODE_DXVA2 || value == GPU_MODE_DXVA1) {
    made = pointer && setup(p, pointer, value == GPU_MODE_DXVA2);
  }
  stream_push_settings(p);
  return made ? 0 : -1;
}

std::int32_t stream_get_hw_surface(stream_private& p, std::int32_t value, void* pointer) {
  if (p.hw.held_output_slot == nullptr || pointer == nullptr) return -1;
  // Processing needs the DXVA2 mode, and either the message's value or the stored option can ask
  // for it.
  const bool process = p.hw_mode == GPU_MODE_DXVA2 && (value != 0 || (p.options_word & OPT_HW_PROCESS) != 0);
  std::uint8_t field_order = 0;
  // A null order means that none is known, which is different from a pointer to 0, the answer for
  // a bottom field.
  const std::uint8_t* order = nullptr;
  if (process && p.current_picture) {
    field_order = field_order_of(query_display_structure(p.current_picture));
    order = &field_order;
  }
  ::gpu_picture_slot* out = nullptr;
  if (!gpu_hand_out_surface(p.hw, process, order, &out)) return -1;
  write_address(pointer, out);
  return 0;
}

void stream_hw_release_held(stream_private& p) { gpu_release_held(p.hw); }

// Submits the core's output picture to the bridge. The core hands over a reference with it, which
// is released after submit, once the record has been read.
void stream_hw_submit_completed(stream_private& p) {
  picture_object* picture = core_output_picture(p.core);
  if (picture == nullptr) return;
  submit(p, picture);
  picture_release(picture);
}

void stream_hw_hold_output(stream_private& p) {
  // A surface already held is kept. Replacing it without a release would lose its reference.
  if (p.current_picture == nullptr || p.hw.held_output_slot != nullptr) return;
  const accelerator_record* a = query_accelerator(p.current_picture, true);
  if (a == nullptr) return;
  const auto key = static_cast<std::int32_t>(a->decode_order);
  for (int i = 0; i < p.hw.pending_count; ++i) {
    gpu_picture_record* r = p.hw.pending_slots[i];
    // The pending list may have empty slots, and pictures are matched by the same decode order
    // that submit used as picture_key.
    if (r == nullptr || r->picture_key != key) continue;
    p.hw.held_output_slot = r;
    // The added reference keeps the surface from going away when the bridge drops the picture from
    // its pending list. stream_hw_release_held ends the hold.
    r->host.add_ref(&r->host);
    return;
  }
}

std::int32_t stream_hw_get_picture(stream_private& p, bool next_output, picture_descriptor* frame) {
  // The held surface belongs to the current picture, so a fetch of the next output picture
  // converts nothing and still answers 0.
  if (next_output || frame == nullptr || p.current_picture == nullptr) return 0;
  const seq_parameter_set* sps = query_valid_sps(p.current_picture);
  if (sps == nullptr) return 0;
  const crop_window crop = sps_crop_window(*sps);
  gpu_surface_copy copy;
  // The crop is applied during the copy, so the YV12 planes already begin at the first visible
  // sample. A failed copy leaves the host's frame unwritten.
  if (!gpu_copy_held_surface(p.hw, gpu_crop_rect{crop.left, crop.top, crop.width, crop.height}, p.alloc, copy))
    return 0;
  picture_descriptor source = copy.yv12;
  // Only the source is narrowed to the host's frame, so a smaller frame receives the upper left
  // part without scaling.
  if (frame->width < source.width) source.width = frame->width;
  if (frame->height < source.height) source.height = frame->height;
  colour_converter_convert(p.converter, frame, &source, 0);
  // The source descriptor points into the copy, so the memory is given back only after the
  // conversion, through the release function that goes with p.alloc.
  gpu_free_surface_copy(copy, p.release);
  return 0;
}

}  // namespace vl
