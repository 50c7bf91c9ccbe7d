/*
 * Plays a DXVA video accelerator in host memory: it answers configuration queries from a script,
 * hands out four buffers and keeps what is submitted as a pass record. A frame runs from
 * BeginFrame through GetBuffer, Execute and ReleaseBuffer to EndFrame, with the frame state and
 * the buffer slots shared between these calls. Misuse by the caller is noted as a finding in the
 * world object, often without failing the call, so that a test sees all of it. Each call also asks
 * the world for an injected fault, which can make it fail, report busy or return odd values.
 */
#include "support/softgpu/soft_accelerator.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "support/softgpu/soft_surface.h"

namespace vl::test::softgpu {
namespace {

// The accelerator's buffer types by slot, and the DXVA2 types the pass record names.
constexpr std::uint32_t slot_types[4] = {hw::DXVA_PictureDecodeBufferType, hw::DXVA_InverseQuantizationMatrixBufferType,
                                         hw::DXVA_SliceControlBufferType, hw::DXVA_BitStreamDateBufferType};
// Both tables and bytes_of share one slot order: picture parameters, matrices, slice control,
// bitstream. A change to one must be made in all three.
constexpr std::uint32_t recorded_types[4] = {BUFFER_PICTURE_PARAMS, BUFFER_IQ_MATRIX, BUFFER_SLICE_CONTROL,
                                             BUFFER_BITSTREAM};

// What the stream's probe must propose.
bool is_probe_proposal(const hw::DXVA_ConfigPictureDecode& c) {
  // The members not set here are zero, and the whole record is compared, so a proposal with any
  // further member set is refused as well.
  hw::DXVA_ConfigPictureDecode want{};
  want.dwFunction = hw::DXVA_PICTURE_DECODE_PROBE_QUERY;
  want.guidConfigBitstreamEncryption = hw::DXVA_NoEncrypt;
  want.guidConfigMBcontrolEncryption = hw::DXVA_NoEncrypt;
  want.guidConfigResidDiffEncryption = hw::DXVA_NoEncrypt;
  want.bConfigBitstreamRaw = 2;
  want.bConfigResidDiffAccelerator = 1;
  want.bConfigHostInverseScan = 1;
  want.bConfigSpecificIDCT = 2;
  return std::memcmp(&c, &want, sizeof c) == 0;
}

}  // namespace

// The accelerator holds a reference to each surface it creates and gives it back in the
// destructor. A surface's place in this list is the index that BeginFrame takes.
SoftAccelerator::SoftAccelerator(soft_world& w, std::uint32_t width, std::uint32_t height, std::uint32_t surfaces)
    : soft_object(w, "SoftAccelerator"), buffers_(slot_types, recorded_types) {
  for (std::uint32_t i = 0; i < surfaces; ++i)
    surfaces_.push_back(new SoftSurface(w, hw::D3DFMT_NV12, width, height, w.config.pitch_for(width)));
}

// A frame still open or a buffer still taken at this point means the caller skipped EndFrame or
// ReleaseBuffer, so both are reported before the surfaces go.
SoftAccelerator::~SoftAccelerator() {
  if (frame_.in_frame) world().finding("accelerator released inside a frame");
  for (int i = 0; i < soft_buffer_slots::count; ++i)
    if (buffers_[i].taken) world().finding("accelerator released with a buffer taken");
  for (SoftSurface* s : surfaces_) s->Release();
}

std::uint32_t SoftAccelerator::bytes_of(int slot) const {
  switch (slot) {
    case 0: return script.picture_params_bytes;
    case 1: return script.qmatrix_bytes;
    case 2: return script.slice_control_bytes;
    default: return script.bitstream_bytes;
  }
}

// Called twice by a client: without an array it gets the number of GUIDs, with one it gets the
// GUIDs, and the count is then both the room offered and the number written.
hw::hresult SoftAccelerator::GetVideoAcceleratorGUIDs(std::uint32_t* count, hw::guid* guids) {
  const fault f = world().faults.hit("SoftAccelerator::GetVideoAcceleratorGUIDs",
                                     faults_error | fault_bit(fault::zero_count) | fault_bit(fault::huge_count));
  if (count == nullptr) {
    world().finding("GetVideoAcceleratorGUIDs without a count");
    return hw::E_FAIL;
  }
  if (f == fault::error) return hw::E_FAIL;
  const auto n = static_cast<std::uint32_t>(script.guids.size());
  if (guids == nullptr) {
    *count = f == fault::zero_count ? 0 : f == fault::huge_count ? 0x7FFFFFFF : n;
    return hw::S_OK;
  }
  // The room is read before the count is overwritten. The count faults change only the reported
  // number, not what is copied: with three GUIDs and room for two, two are written even when the
  // count then says 0x7FFFFFFF.
  const std::uint32_t room = *count;
  const std::uint32_t written = std::min(room, n);
  for (std::uint32_t i = 0; i < written; ++i) guids[i] = script.guids[i];
  *count = f == fault::huge_count ? 0x7FFFFFFF : f == fault::zero_count ? 0 : written;
  return hw::S_OK;
}

hw::hresult SoftAccelerator::GetUncompFormatsSupported(const hw::guid* profile, std::uint32_t* count,
                                                       hw::DDPIXELFORMAT* formats) {
  const fault f = world().faults.hit("SoftAccelerator::GetUncompFormatsSupported",
                                     faults_error | fault_bit(fault::zero_count));
  if (profile == nullptr || count == nullptr) {
    world().finding("GetUncompFormatsSupported without a profile or count");
    return hw::E_FAIL;
  }
  if (formats != nullptr) world().finding("GetUncompFormatsSupported with a list");
  if (f == fault::error) return hw::E_FAIL;
  // The scripted answer may be a success code other than S_OK, so it is tested for failure here
  // and otherwise returned unchanged at the end.
  if (hw::failed(script.formats_answer)) return script.formats_answer;
  bool listed = false;
  // A profile that is not in the scripted GUID list is no error: the call succeeds with a count of
  // 0.
  for (const hw::guid& g : script.guids) listed |= hw::guid_bytes_equal(g, *profile);
  *count = listed && f != fault::zero_count ? script.formats : 0;
  return script.formats_answer;
}

hw::hresult SoftAccelerator::GetInternalCompBufferInfo(std::uint32_t* count, hw::AMVACompBufferInfo* info) {
  const fault f = world().faults.hit("SoftAccelerator::GetInternalCompBufferInfo",
                                     faults_error | fault_bit(fault::zero_count) | fault_bit(fault::huge_count));
  if (count == nullptr || info == nullptr) {
    world().finding("GetInternalCompBufferInfo without a count or records");
    return hw::E_FAIL;
  }
  if (*count != hw::dxva1_buffer_type_count) world().finding("GetInternalCompBufferInfo for " + std::to_string(*count));
  if (f == fault::error) return hw::E_FAIL;
  // The records are indexed by buffer type number, not by slot. A type without a slot keeps a
  // zeroed record, and the number written is limited by both the caller's count and the script.
  // Here the zero_count fault clears the sizes and leaves the count as it is.
  const std::uint32_t n = std::min(*count, script.info_records);
  for (std::uint32_t t = 0; t < n; ++t) {
    info[t] = hw::AMVACompBufferInfo{};
    const int slot = buffers_.slot_of(t);
    if (slot >= 0 && f != fault::zero_count) info[t].dwBytesToAllocate = bytes_of(slot);
  }
  *count = f == fault::huge_count ? 1000 : n;
  return hw::S_OK;
}

hw::hresult SoftAccelerator::BeginFrame(const hw::AMVABeginFrameInfo* info) {
  const fault f = world().faults.hit("SoftAccelerator::BeginFrame", faults_error | fault_bit(fault::busy));
  if (info == nullptr) {
    world().finding("BeginFrame without its record");
    return hw::E_FAIL;
  }
  const std::uint32_t index = info->dwDestSurfaceIndex;
  world().log("BeginFrame " + std::to_string(index));
  // Busy is answered before any state changes or argument checks, so the caller can repeat the
  // call and only the log shows the failed try.
  if (f == fault::busy) return hw::E_PENDING;
  if (frame_.in_frame) world().finding("BeginFrame inside a frame");
  // An index out of range must end the call here, because it selects the surface below and
  // EndFrame uses it again.
  if (index >= surfaces_.size()) {
    world().finding("BeginFrame on surface " + std::to_string(index) + " of " + std::to_string(surfaces_.size()));
    return hw::E_FAIL;
  }
  // The order of the tests matters: the 16-bit index is read only once the pointer and the size
  // are known to fit.
  if (info->pInputData == nullptr || info->dwSizeInputData != 2 ||
      *static_cast<const std::uint16_t*>(info->pInputData) != index)
    world().finding("BeginFrame input is not the 16-bit surface index");
  if (info->pOutputData != nullptr || info->dwSizeOutputData != 0) world().finding("BeginFrame with output data");
  // The injected error comes after the checks, so the arguments are judged all the same, but no
  // frame opens and no frame call is recorded.
  if (f == fault::error) return hw::E_FAIL;
  // 0xFFFF stands for a value not given: the input when there was none, and the end data until
  // EndFrame fills it in.
  frames_.push_back(frame_call{index, info->pInputData ? *static_cast<const std::uint16_t*>(info->pInputData)
                                                      : std::uint16_t{0xFFFF},
                               0xFFFF});
  frame_.begin(world(), *surfaces_[index], static_cast<int>(index));
  return hw::S_OK;
}

hw::hresult SoftAccelerator::GetBuffer(std::uint32_t type, std::uint32_t index, std::int32_t read_only, void** out,
                                       std::int32_t* stride) {
  const fault f = world().faults.hit("SoftAccelerator::GetBuffer",
                                     faults_error | fault_bit(fault::busy) | fault_bit(fault::null_pointer));
  world().log("GetBuffer " + std::to_string(type));
  if (f == fault::busy) return hw::E_PENDING;
  if (out == nullptr || stride == nullptr) {
    world().finding("GetBuffer without result words");
    return hw::E_FAIL;
  }
  if (index != 0) world().finding("GetBuffer of buffer index " + std::to_string(index));
  if (read_only != 0) world().finding("GetBuffer read-only");
  // The slot lookup is told whether a frame is open. A negative slot refuses the request, and this
  // comes before the injected error so that a wrong request is noticed in either case.
  const int i = buffers_.slot_for_get(world(), type, frame_.in_frame);
  if (i < 0) return hw::E_FAIL;
  if (f == fault::error) return hw::E_FAIL;
  // The buffer is taken even when the null_pointer fault hides its address. The caller then gets
  // S_OK with a null pointer and still has a buffer to release.
  std::uint8_t* memory = buffers_.take(i, bytes_of(i));
  *out = f == fault::null_pointer ? nullptr : memory;
  *stride = 0;
  return hw::S_OK;
}

hw::hresult SoftAccelerator::ReleaseBuffer(std::uint32_t type, std::uint32_t index) {
  const fault f = world().faults.hit("SoftAccelerator::ReleaseBuffer", faults_error);
  world().log("ReleaseBuffer " + std::to_string(type));
  if (index != 0) world().finding("ReleaseBuffer of buffer index " + std::to_string(index));
  const int i = buffers_.slot_for_release(world(), type);
  if (i < 0) return hw::E_FAIL;
  // The submitted mark is cleared even when the injected fault makes the call fail, so a failed
  // release does not leave the slot looking executed.
  buffers_[i].submitted = false;
  return f == fault::error ? hw::E_FAIL : hw::S_OK;
}

// Handles the two configuration steps that arrive through Execute: the probe, which may be
// answered with a changed proposal, and the lock, which is echoed. Both expect one configuration
// record in and one out, and no buffers.
hw::hresult SoftAccelerator::query(std::uint32_t function, const void* input, std::uint32_t input_size, void* output,
                                   std::uint32_t output_size, std::uint32_t buffer_count,
                                   const hw::AMVABUFFERINFO* buffers) {
  if (input == nullptr || output == nullptr || input_size != sizeof(hw::DXVA_ConfigPictureDecode) ||
      output_size != sizeof(hw::DXVA_ConfigPictureDecode) || buffer_count != 0 || buffers != nullptr) {
    world().finding("a configuration query with other arguments");
    return hw::E_FAIL;
  }
  if (frame_.in_frame) world().finding("a configuration query inside a frame");
  const auto& in = *static_cast<const hw::DXVA_ConfigPictureDecode*>(input);
  auto& reply = *static_cast<hw::DXVA_ConfigPictureDecode*>(output);
  queries_.push_back(in);
  if (function == hw::DXVA_PICTURE_DECODE_PROBE_QUERY) {
    if (!is_probe_proposal(in)) world().finding("the probe proposes another configuration");
    // With proposed_raw 0 the output record is left untouched, though the scripted answer is still
    // returned. Otherwise the reply is the proposal with the scripted raw mode and no host inverse
    // scan, and its reply flag is set or cleared as the script says.
    if (script.proposed_raw) {
      reply = in;
      reply.dwFunction = script.reply_flag ? hw::DXVA_PICTURE_DECODE_PROBE_QUERY | hw::DXVA_REPLY_FLAG
                                           : hw::DXVA_PICTURE_DECODE_PROBE_QUERY & ~hw::DXVA_REPLY_FLAG;
      reply.bConfigBitstreamRaw = script.proposed_raw;
      reply.bConfigHostInverseScan = 0;
    }
    return script.probe_answer;
  }
  if (in.dwFunction != hw::DXVA_PICTURE_DECODE_LOCK_QUERY) world().finding("the lock record names another function");
  // Raw mode 2 is the one with short slice records, which the pass record expects. Another mode is
  // reported, but the lock is still answered by the script.
  if (in.bConfigBitstreamRaw != 2) world().finding("the lock names a configuration without short slice records");
  reply = in;
  return script.lock_answer;
}

hw::hresult SoftAccelerator::Execute(std::uint32_t function, const void* input, std::uint32_t input_size,
                                     void* output, std::uint32_t output_size, std::uint32_t buffer_count,
                                     const hw::AMVABUFFERINFO* buffers) {
  const fault f = world().faults.hit("SoftAccelerator::Execute", faults_error);
  // Queries share this entry point with decoding but belong to no frame, so they branch off before
  // the log line and the frame checks.
  if (function == hw::DXVA_PICTURE_DECODE_PROBE_QUERY || function == hw::DXVA_PICTURE_DECODE_LOCK_QUERY) {
    if (f == fault::error) return hw::E_FAIL;
    return query(function, input, input_size, output, output_size, buffer_count, buffers);
  }
  std::string call = "Execute";
  // The count has not been checked yet, so the log shows at most four buffers and does not run
  // through an arbitrary number.
  const std::uint32_t shown = std::min<std::uint32_t>(buffer_count, 4);
  for (std::uint32_t k = 0; buffers && k < shown; ++k)
    call.append(" ").append(std::to_string(buffers[k].dwTypeIndex)).append(":").append(std::to_string(buffers[k].dwDataSize));
  world().log(call);
  if (function != hw::DXVA_PICTURE_DECODE_EXECUTE) {
    world().finding("Execute of function " + std::to_string(function));
    return hw::E_FAIL;
  }
  if (!frame_.in_frame) world().finding("Execute outside a frame");
  // These conditions guard the copies below: with n buffers, the input must hold exactly n
  // descriptions beside the n information records. Four is the limit because there are four slots.
  if (buffer_count == 0 || buffer_count > 4 || buffers == nullptr || input == nullptr ||
      input_size != buffer_count * sizeof(hw::DXVA_BufferDescription)) {
    world().finding("Execute with " + std::to_string(buffer_count) + " buffers and " + std::to_string(input_size) +
                    " bytes of descriptions");
    return hw::E_FAIL;
  }
  if (output == nullptr || output_size != 4 || *static_cast<const std::uint32_t*>(output) != 0)
    world().finding("Execute without its zeroed 4-byte output word");
  const auto* desc = static_cast<const hw::DXVA_BufferDescription*>(input);
  execute_call record{std::vector<hw::DXVA_BufferDescription>(desc, desc + buffer_count),
                      std::vector<hw::AMVABUFFERINFO>(buffers, buffers + buffer_count), input_size, output_size};
  // The call is kept before its buffers are judged, so a test can inspect the descriptions of a
  // faulty or failed Execute too.
  executes_.push_back(record);
  std::vector<executed_buffer> executed;
  bool seen[4] = {};
  for (std::uint32_t k = 0; k < buffer_count; ++k) {
    const hw::DXVA_BufferDescription& d = desc[k];
    const hw::AMVABUFFERINFO& b = buffers[k];
    if (d.dwBufferIndex != 0 || d.dwDataOffset != 0 || d.dwFirstMBaddress != 0 || d.dwNumMBsInBuffer != 0 ||
        d.dwWidth != 0 || d.dwHeight != 0 || d.dwStride != 0 || d.dwReservedBits != 0)
      world().finding("Execute description with a member other than type and size set");
    if (b.dwTypeIndex != d.dwTypeIndex || b.dwBufferIndex != 0 || b.dwDataOffset != 0 || b.dwDataSize != d.dwDataSize)
      world().finding("Execute buffer information differs from its description");
    const int i = buffers_.slot_of(d.dwTypeIndex);
    // A type is refused if it has no slot, was already described in this call or is not held by
    // the caller. The tests run in this order because a negative slot must not index the arrays.
    if (i < 0 || seen[i] || !buffers_[i].taken) {
      world().finding("Execute describes buffer type " + std::to_string(d.dwTypeIndex) + " that is not taken");
      continue;
    }
    seen[i] = true;
    // An oversized buffer is skipped so that its contents are not read past their end. It is
    // already marked as seen, so it does not also count as missing below.
    if (d.dwDataSize > bytes_of(i)) {
      world().finding("Execute DataSize " + std::to_string(d.dwDataSize) + " above the buffer size");
      continue;
    }
    buffers_[i].submitted = true;
    executed.push_back(buffers_.contents(i, d.dwDataSize));
  }
  for (int i = 0; i < soft_buffer_slots::count; ++i)
    if (buffers_[i].taken && !seen[i]) world().finding("a taken buffer missing from Execute");
  // On an injected error the frame is marked broken and the buffers do not enter the pass, yet
  // their slots stay marked as submitted and must still be released.
  if (f == fault::error) {
    frame_.broken = true;
    return hw::E_FAIL;
  }
  frame_.pass.executes.push_back(std::move(executed));
  return hw::S_OK;
}

hw::hresult SoftAccelerator::EndFrame(const hw::AMVAEndFrameInfo* info) {
  const fault f = world().faults.hit("SoftAccelerator::EndFrame", faults_error);
  world().log("EndFrame");
  // Without an open frame there is no valid target surface, so the call stops before it touches
  // the frame state.
  if (!frame_.in_frame) {
    world().finding("EndFrame outside a frame");
    return hw::E_FAIL;
  }
  if (info == nullptr || info->pMiscData == nullptr || info->dwSizeMiscData != 2 ||
      *static_cast<const std::uint16_t*>(info->pMiscData) != frame_.pass.target)
    world().finding("EndFrame data is not the 16-bit index of its BeginFrame");
  // The end data is stored as it was sent, even when it differs from the target, so a test can
  // compare the two values of the frame.
  if (!frames_.empty() && info && info->pMiscData)
    frames_.back().end_data = *static_cast<const std::uint16_t*>(info->pMiscData);
  // Buffers must be released before the frame ends. The text tells one that was executed and kept
  // from one that was taken and not submitted.
  for (int i = 0; i < soft_buffer_slots::count; ++i)
    if (buffers_[i].taken)
      world().finding("EndFrame with buffer type " + std::to_string(slot_types[i]) +
                      (buffers_[i].submitted ? " executed and not released" : " taken"));
  // The frame is closed even when the call is made to fail; the failure is passed on with the
  // target surface. The index needs no new check, since BeginFrame opened the frame only for a
  // listed surface.
  frame_.end(world(), *surfaces_[static_cast<std::size_t>(frame_.pass.target)], f == fault::error);
  return f == fault::error ? hw::E_FAIL : hw::S_OK;
}

}  // namespace vl::test::softgpu
