/*
 * Plays a decoder whose calls are checked step by step while an injected fault may decide the
 * answer. BeginFrame opens the pass; GetBuffer and ReleaseBuffer move a slot from taken to
 * submitted; Execute copies the submitted bytes into the pass record, and EndFrame closes the pass
 * and gives it to the world. Most breaches of protocol are reported as findings and the call
 * carries on, but those that leave no usable surface, slot or description list also fail it. The
 * slots and the frame are the state these calls share.
 */
#include "support/softgpu/soft_decoder.h"

#include <string>

#include "support/softgpu/soft_surface.h"

namespace vl::test::softgpu {
namespace {

// The decoder's buffer types are the ones the pass record names.
constexpr std::uint32_t slot_types[soft_buffer_slots::count] = {BUFFER_PICTURE_PARAMS, BUFFER_IQ_MATRIX,
                                                                BUFFER_SLICE_CONTROL, BUFFER_BITSTREAM};

}  // namespace

SoftDecoder::SoftDecoder(soft_world& w, const hw::guid& device, const hw::DXVA2_VideoDesc& description,
                         const hw::DXVA2_ConfigPictureDecode& configuration, hw::IDirect3DSurface9** surfaces,
                         std::uint32_t count)
    : soft_object(w, "SoftDecoder"),
      device_(device),
      description_(description),
      configuration_(configuration),
      buffers_(slot_types, slot_types) {
  // The surfaces must be SoftSurface objects, since the cast is unchecked. The reference taken on
  // each keeps it alive until the destructor releases it.
  for (std::uint32_t i = 0; i < count; ++i) {
    auto* s = static_cast<SoftSurface*>(surfaces[i]);
    s->AddRef();
    surfaces_.push_back(s);
  }
  for (int i = 0; i < soft_buffer_slots::count; ++i) buffer_bytes_[i] = w.config.buffer_bytes(slot_types[i]);
  w.decoder_made(this);
}

SoftDecoder::~SoftDecoder() {
  if (frame_.in_frame) world().finding("decoder released inside a frame");
  for (int i = 0; i < soft_buffer_slots::count; ++i)
    if (buffers_[i].taken) world().finding("decoder released with a buffer taken");
  for (SoftSurface* s : surfaces_) s->Release();
  world().decoder_gone(this);
}

int SoftDecoder::surface_index(const hw::IDirect3DSurface9* s) const {
  for (std::size_t i = 0; i < surfaces_.size(); ++i)
    if (surfaces_[i] == s) return static_cast<int>(i);
  return -1;
}

hw::hresult SoftDecoder::BeginFrame(hw::IDirect3DSurface9* target, void* private_data) {
  const fault f = world().faults.hit("SoftDecoder::BeginFrame", faults_error | fault_bit(fault::busy));
  const int index = surface_index(target);
  world().log("BeginFrame " + std::to_string(index));
  // A busy answer comes before the checks and changes no state, so the caller can repeat the call
  // without causing a finding.
  if (f == fault::busy) return hw::E_PENDING;
  if (frame_.in_frame) world().finding("BeginFrame inside a frame");
  if (index < 0) {
    world().finding("BeginFrame on a surface that is not the decoder's");
    return hw::E_FAIL;
  }
  if (private_data) world().finding("BeginFrame with private data");
  // The injected error comes after the checks but before the frame opens, so in_frame stays false
  // and an EndFrame after this failure is itself a finding.
  if (f == fault::error) return hw::E_FAIL;
  frame_.begin(world(), *surfaces_[static_cast<std::size_t>(index)], index);
  return hw::S_OK;
}

hw::hresult SoftDecoder::GetBuffer(std::uint32_t type, void** out, std::uint32_t* size) {
  // A size larger than the buffer cannot be told from a real one, so the
  // unusable answers are a null buffer and a size of 0.
  const fault f = world().faults.hit("SoftDecoder::GetBuffer", faults_error | fault_bit(fault::busy) |
                                                                 fault_bit(fault::null_pointer) |
                                                                 fault_bit(fault::zero_count));
  world().log("GetBuffer " + std::to_string(type));
  if (f == fault::busy) return hw::E_PENDING;
  if (out == nullptr || size == nullptr) {
    world().finding("GetBuffer without result words");
    return hw::E_FAIL;
  }
  const int i = buffers_.slot_for_get(world(), type, frame_.in_frame);
  if (i < 0) return hw::E_FAIL;
  // Failing before take leaves the slot free: the caller owes no release and may ask for the type
  // again.
  if (f == fault::error) return hw::E_FAIL;
  std::uint8_t* memory = buffers_.take(i, buffer_bytes_[i]);
  // Set after take, which clears the mark. The slot counts as taken even when the caller got a
  // null pointer or a size of 0, so it still has to be released.
  buffers_[i].unusable = f == fault::null_pointer || f == fault::zero_count;
  *out = f == fault::null_pointer ? nullptr : memory;
  *size = f == fault::zero_count ? 0 : buffers_[i].size();
  return hw::S_OK;
}

hw::hresult SoftDecoder::ReleaseBuffer(std::uint32_t type) {
  const fault f = world().faults.hit("SoftDecoder::ReleaseBuffer", faults_error);
  world().log("ReleaseBuffer " + std::to_string(type));
  const int i = buffers_.slot_for_release(world(), type);
  if (i < 0) return hw::E_FAIL;
  // slot_for_release has already cleared `taken`, so the buffer counts as returned even when the
  // injected error makes this call fail.
  buffers_[i].submitted = frame_.in_frame;  // outside a frame the buffer is given back unsubmitted
  return f == fault::error ? hw::E_FAIL : hw::S_OK;
}

hw::hresult SoftDecoder::Execute(const hw::DXVA2_DecodeExecuteParams* p) {
  const fault f = world().faults.hit("SoftDecoder::Execute", faults_error);
  std::string call = "Execute";
  // The log line is built before the count is checked, so the loop stops at 18 descriptions
  // however large NumCompBuffers is.
  if (p && p->pCompressedBuffers)
    for (std::uint32_t k = 0; k < p->NumCompBuffers && k < 18; ++k)
      call.append(" ")
          .append(std::to_string(p->pCompressedBuffers[k].CompressedBufferType))
          .append(":")
          .append(std::to_string(p->pCompressedBuffers[k].DataSize));
  world().log(call);
  if (!frame_.in_frame) world().finding("Execute outside a frame");
  for (int i = 0; i < soft_buffer_slots::count; ++i)
    if (buffers_[i].taken) world().finding("Execute with buffer type " + std::to_string(slot_types[i]) + " taken");
  // Each type may be described once, so more descriptions than slots cannot be valid. This also
  // keeps the loop below from reading through a null list.
  if (p == nullptr || p->pCompressedBuffers == nullptr || p->NumCompBuffers == 0 ||
      p->NumCompBuffers > soft_buffer_slots::count) {
    world().finding("Execute with " + std::to_string(p ? p->NumCompBuffers : 0) + " buffers");
    return hw::E_FAIL;
  }
  if (p->pExtensionData) world().finding("Execute with extension data");
  std::vector<executed_buffer> executed;
  bool seen[soft_buffer_slots::count] = {};
  for (std::uint32_t k = 0; k < p->NumCompBuffers; ++k) {
    const hw::DXVA2_DecodeBufferDesc& d = p->pCompressedBuffers[k];
    const int i = buffers_.slot_of(d.CompressedBufferType);
    for (std::uint32_t r : d.reserved)
      if (r != 0) world().finding("Execute description with a member other than type and size set");
    // Tested before the submitted mark, because an unusable buffer released inside the frame
    // carries that mark too and would otherwise be accepted.
    if (i >= 0 && buffers_[i].unusable) {
      world().finding("Execute describes buffer type " + std::to_string(d.CompressedBufferType) +
                      " that was handed out unusable");
      continue;
    }
    // The test for -1 comes first because `i` indexes both arrays after it. With two descriptions
    // of type 0, the second finds its slot already seen and is left out of the record.
    if (i < 0 || seen[i] || !buffers_[i].submitted) {
      world().finding("Execute describes buffer type " + std::to_string(d.CompressedBufferType) +
                      " that was not released since the last Execute");
      continue;
    }
    // Marked before the size check, so an oversized description gives one finding and is not
    // reported again as missing below.
    seen[i] = true;
    // Keeps the copy in contents within the buffer: with a size of 4096, a DataSize of 4096 is
    // recorded and 4097 is not.
    if (d.DataSize > buffers_[i].size()) {
      world().finding("Execute DataSize " + std::to_string(d.DataSize) + " above the buffer size");
      continue;
    }
    executed.push_back(buffers_.contents(i, d.DataSize));
  }
  // Clearing the mark on every slot means that a second Execute in the same frame needs buffers
  // taken and released anew. Unusable ones are exempt from the missing check, as the caller had
  // nothing to submit.
  for (int i = 0; i < soft_buffer_slots::count; ++i) {
    if (buffers_[i].submitted && !seen[i] && !buffers_[i].unusable)
      world().finding("a released buffer missing from Execute");
    buffers_[i].submitted = false;
  }
  // The collected buffers are dropped and the pass stays broken until the next BeginFrame, even if
  // a later Execute succeeds.
  if (f == fault::error) {
    frame_.broken = true;
    return hw::E_FAIL;
  }
  frame_.pass.executes.push_back(std::move(executed));
  return hw::S_OK;
}

hw::hresult SoftDecoder::EndFrame(void* handle_complete) {
  const fault f = world().faults.hit("SoftDecoder::EndFrame", faults_error);
  world().log("EndFrame");
  if (handle_complete) world().finding("EndFrame with a completion handle");
  // Returning here matters because the target of a record that was never begun may not be a valid
  // index into surfaces_.
  if (!frame_.in_frame) {
    world().finding("EndFrame outside a frame");
    return hw::E_FAIL;
  }
  for (int i = 0; i < soft_buffer_slots::count; ++i) {
    if (buffers_[i].taken) world().finding("EndFrame with buffer type " + std::to_string(slot_types[i]) + " taken");
    buffers_[i].submitted = false;  // released and not executed: discarded
  }
  // The frame closes even when the call answers with an error, so the next BeginFrame is not taken
  // for a nested one.
  frame_.end(world(), *surfaces_[static_cast<std::size_t>(frame_.pass.target)], f == fault::error);
  return f == fault::error ? hw::E_FAIL : hw::S_OK;
}

}  // namespace vl::test::softgpu
