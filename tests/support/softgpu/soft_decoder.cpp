#include "support/softgpu/soft_decoder.h"

#include <cstring>
#include <string>

#include "support/softgpu/soft_surface.h"

namespace vl::test::softgpu {
namespace {

constexpr std::uint32_t slot_types[4] = {BUFFER_PICTURE_PARAMS, BUFFER_IQ_MATRIX, BUFFER_SLICE_CONTROL,
                                         BUFFER_BITSTREAM};
constexpr std::size_t buffer_guard = 64;
constexpr std::uint8_t buffer_guard_value = 0x5A;

}  // namespace

int SoftDecoder::slot_of(std::uint32_t type) {
  for (int i = 0; i < 4; ++i)
    if (slot_types[i] == type) return i;
  return -1;
}

SoftDecoder::SoftDecoder(soft_world& w, const hw::guid& device, const hw::DXVA2_VideoDesc& description,
                         const hw::DXVA2_ConfigPictureDecode& configuration, hw::IDirect3DSurface9** surfaces,
                         std::uint32_t count)
    : soft_object(w, "SoftDecoder"), device_(device), description_(description), configuration_(configuration) {
  for (std::uint32_t i = 0; i < count; ++i) {
    auto* s = static_cast<SoftSurface*>(surfaces[i]);
    s->AddRef();
    surfaces_.push_back(s);
  }
  for (int i = 0; i < 4; ++i) buffers_[i].memory.assign(w.config.buffer_bytes(slot_types[i]) + buffer_guard, buffer_guard_value);
  w.decoder_made(this);
}

SoftDecoder::~SoftDecoder() {
  if (in_frame_) world().finding("decoder released inside a frame");
  for (const buffer& b : buffers_)
    if (b.taken) world().finding("decoder released with a buffer taken");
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
  if (f == fault::busy) return hw::E_PENDING;
  if (in_frame_) world().finding("BeginFrame inside a frame");
  if (index < 0) {
    world().finding("BeginFrame on a surface that is not the decoder's");
    return hw::E_FAIL;
  }
  if (private_data) world().finding("BeginFrame with private data");
  if (f == fault::error) return hw::E_FAIL;
  SoftSurface& s = *surfaces_[static_cast<std::size_t>(index)];
  const bool second_field = s.first_field_only && index == last_target_;
  world().check_first_pass_target(s, index, second_field);
  in_frame_ = true;
  broken_ = false;
  pass_ = pass_record{};
  pass_.target = index;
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
  const int i = slot_of(type);
  if (out == nullptr || size == nullptr) {
    world().finding("GetBuffer without result words");
    return hw::E_FAIL;
  }
  if (i < 0) {
    world().finding("GetBuffer of type " + std::to_string(type));
    return hw::E_FAIL;
  }
  if (!in_frame_) world().finding("GetBuffer outside a frame");
  buffer& b = buffers_[i];
  if (b.taken) {
    world().finding("GetBuffer of type " + std::to_string(type) + " taken already");
    return hw::E_FAIL;
  }
  if (f == fault::error) return hw::E_FAIL;
  b.taken = true;
  b.unusable = f == fault::null_pointer || f == fault::zero_count;
  std::fill(b.memory.begin(), b.memory.end(), buffer_guard_value);
  *out = f == fault::null_pointer ? nullptr : b.memory.data();
  const std::uint32_t real = static_cast<std::uint32_t>(b.memory.size() - buffer_guard);
  *size = f == fault::zero_count ? 0 : real;
  return hw::S_OK;
}

hw::hresult SoftDecoder::ReleaseBuffer(std::uint32_t type) {
  const fault f = world().faults.hit("SoftDecoder::ReleaseBuffer", faults_error);
  world().log("ReleaseBuffer " + std::to_string(type));
  const int i = slot_of(type);
  if (i < 0 || !buffers_[i].taken) {
    world().finding("ReleaseBuffer of type " + std::to_string(type) + " not taken");
    return hw::E_FAIL;
  }
  buffer& b = buffers_[i];
  const std::uint32_t real = static_cast<std::uint32_t>(b.memory.size() - buffer_guard);
  for (std::size_t k = real; k < b.memory.size(); ++k)
    if (b.memory[k] != buffer_guard_value) {
      world().finding("buffer of type " + std::to_string(type) + " written past its size");
      break;
    }
  b.taken = false;
  b.released = in_frame_;  // outside a frame the buffer is given back unsubmitted
  return f == fault::error ? hw::E_FAIL : hw::S_OK;
}

hw::hresult SoftDecoder::Execute(const hw::DXVA2_DecodeExecuteParams* p) {
  const fault f = world().faults.hit("SoftDecoder::Execute", faults_error);
  std::string call = "Execute";
  if (p && p->pCompressedBuffers)
    for (std::uint32_t k = 0; k < p->NumCompBuffers && k < 18; ++k)
      call.append(" ")
          .append(std::to_string(p->pCompressedBuffers[k].CompressedBufferType))
          .append(":")
          .append(std::to_string(p->pCompressedBuffers[k].DataSize));
  world().log(call);
  if (!in_frame_) world().finding("Execute outside a frame");
  for (int i = 0; i < 4; ++i)
    if (buffers_[i].taken) world().finding("Execute with buffer type " + std::to_string(slot_types[i]) + " taken");
  if (p == nullptr || p->pCompressedBuffers == nullptr || p->NumCompBuffers == 0 || p->NumCompBuffers > 4) {
    world().finding("Execute with " + std::to_string(p ? p->NumCompBuffers : 0) + " buffers");
    return hw::E_FAIL;
  }
  if (p->pExtensionData) world().finding("Execute with extension data");
  std::vector<executed_buffer> executed;
  bool seen[4] = {};
  for (std::uint32_t k = 0; k < p->NumCompBuffers; ++k) {
    const hw::DXVA2_DecodeBufferDesc& d = p->pCompressedBuffers[k];
    const int i = slot_of(d.CompressedBufferType);
    for (std::uint32_t r : d.reserved)
      if (r != 0) world().finding("Execute description with a member other than type and size set");
    if (i >= 0 && buffers_[i].unusable) {
      world().finding("Execute describes buffer type " + std::to_string(d.CompressedBufferType) +
                      " that was handed out unusable");
      continue;
    }
    if (i < 0 || seen[i] || !buffers_[i].released) {
      world().finding("Execute describes buffer type " + std::to_string(d.CompressedBufferType) +
                      " that was not released since the last Execute");
      continue;
    }
    seen[i] = true;
    const std::uint32_t real = static_cast<std::uint32_t>(buffers_[i].memory.size() - buffer_guard);
    if (d.DataSize > real) {
      world().finding("Execute DataSize " + std::to_string(d.DataSize) + " above the buffer size");
      continue;
    }
    executed.push_back(executed_buffer{d.CompressedBufferType,
                                       std::vector<std::uint8_t>(buffers_[i].memory.begin(),
                                                                 buffers_[i].memory.begin() + d.DataSize)});
  }
  for (int i = 0; i < 4; ++i) {
    if (buffers_[i].released && !seen[i] && !buffers_[i].unusable)
      world().finding("a released buffer missing from Execute");
    buffers_[i].released = false;
  }
  if (f == fault::error) {
    fail_pass();
    return hw::E_FAIL;
  }
  pass_.executes.push_back(std::move(executed));
  return hw::S_OK;
}

hw::hresult SoftDecoder::EndFrame(void* handle_complete) {
  const fault f = world().faults.hit("SoftDecoder::EndFrame", faults_error);
  world().log("EndFrame");
  if (handle_complete) world().finding("EndFrame with a completion handle");
  if (!in_frame_) {
    world().finding("EndFrame outside a frame");
    return hw::E_FAIL;
  }
  for (int i = 0; i < 4; ++i) {
    if (buffers_[i].taken) world().finding("EndFrame with buffer type " + std::to_string(slot_types[i]) + " taken");
    buffers_[i].released = false;  // released and not executed: discarded
  }
  in_frame_ = false;
  last_target_ = pass_.target;
  ++passes_;
  if (f == fault::error) fail_pass();
  world().end_pass(pass_, *surfaces_[static_cast<std::size_t>(pass_.target)], broken_);
  return f == fault::error ? hw::E_FAIL : hw::S_OK;
}

}  // namespace vl::test::softgpu
