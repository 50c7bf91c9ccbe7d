// A small scripted device for the bridge's unit tables: surfaces with real
// memory, a decoder that logs every call and keeps what it executed, a
// decoder service with tables of ids, formats and configurations, and a
// device manager. Answers are set per test; nothing here decodes.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hwaccel/platform/host_system.h"
#include "hwaccel/platform/video_acceleration.h"

namespace vl::test {

using call_log = std::vector<std::string>;

// Tests set the public fields to script the answers and read them back to see what was asked. The
// memory starts as zeros and stays readable without a lock.
class stub_surface : public hw::IDirect3DSurface9 {
 public:
  // Room for a luma plane and a half-height chroma plane at the full pitch, plus 64 bytes: pitch
  // 128 and height 96 give 18432 + 64 = 18496.
  stub_surface(hw::d3d_format format, std::uint32_t w, std::uint32_t h, std::int32_t pitch)
      : format(format), width(w), height(h), pitch(pitch), bytes(std::size_t(pitch) * h * 3 / 2 + 64) {
    ++live;
  }
  ~stub_surface() override { --live; }
  // Counts the surfaces alive across all devices in the process; a test that ends with a value
  // other than 0 has leaked one.
  static inline int live = 0;
  // The flags are recorded even when the lock fails, but a failed lock is not counted, so the
  // caller must not unlock it.
  hw::hresult LockRect(hw::D3DLOCKED_RECT* r, const hw::RECT*, std::uint32_t flags) override {
    lock_flags = flags;
    if (hw::failed(lock_answer)) return lock_answer;
    ++locked;
    // A scripted pitch changes only what the caller is told; the memory keeps the size computed
    // from the real pitch. 0 means no override.
    r->Pitch = reported_pitch ? reported_pitch : pitch;
    r->pBits = null_bits ? nullptr : bytes.data();
    return hw::S_OK;
  }
  hw::hresult GetDesc(hw::D3DSURFACE_DESC* d) override {
    d->Format = format;
    d->Width = width;
    d->Height = height;
    return hw::S_OK;
  }
  hw::hresult UnlockRect() override {
    --locked;
    return hw::S_OK;
  }
  hw::d3d_format format;
  std::uint32_t width, height;
  std::int32_t pitch;
  std::vector<std::uint8_t> bytes;
  hw::hresult lock_answer = hw::S_OK;
  std::int32_t reported_pitch = 0;
  bool null_bits = false;
  // Locks minus unlocks, so it is back at 0 when each successful lock was matched.
  int locked = 0;
  std::uint32_t lock_flags = 0;
};

// One Execute as the decoder saw it: per description the type, the size and
// the bytes the buffer held.
struct executed_buffer {
  std::uint32_t type;
  // The size the caller declared. It can be larger than `bytes`, which stops at the end of the
  // buffer.
  std::uint32_t size;
  std::vector<std::uint8_t> bytes;
};

// Buffer contents pass through three stages: GetBuffer() hands out `memory`, ReleaseBuffer()
// copies it to `released`, and Execute() stores what it finds there in `executes`.
class stub_decoder : public hw::IDirectXVideoDecoder {
 public:
  explicit stub_decoder(call_log* log) : log(log) {}
  hw::hresult BeginFrame(hw::IDirect3DSurface9* target, void*) override {
    log->push_back("BeginFrame");
    begin_target = target;
    // Answers pending for the scripted number of calls and then gives the real answer. Each try is
    // logged, so busy_begins = 2 leads to three BeginFrame entries for a caller that retries until
    // it succeeds.
    if (busy_begins > 0) {
      --busy_begins;
      return hw::E_PENDING;
    }
    return begin_answer;
  }
  hw::hresult GetBuffer(std::uint32_t type, void** buffer, std::uint32_t* size) override {
    log->push_back("GetBuffer " + std::to_string(type));
    if (busy_gets > 0) {
      --busy_gets;
      return hw::D3DERR_WASSTILLDRAWING;
    }
    if (hw::failed(get_answer)) return get_answer;
    auto& mem = memory[type];
    // Refilled on every call, so nothing of the previous contents survives and bytes the caller
    // did not write stay recognisable as 0xEE. With null_buffer the call still succeeds and
    // reports the size, but the pointer is null.
    mem.assign(buffer_size(type), 0xEE);
    *buffer = null_buffer ? nullptr : mem.data();
    *size = static_cast<std::uint32_t>(mem.size());
    return hw::S_OK;
  }
  hw::hresult ReleaseBuffer(std::uint32_t type) override {
    log->push_back("ReleaseBuffer " + std::to_string(type));
    // The copy is taken at release, so anything written through the old pointer afterwards does
    // not appear in what Execute() records.
    released[type] = memory[type];
    return hw::S_OK;
  }
  hw::hresult Execute(const hw::DXVA2_DecodeExecuteParams* p) override {
    log->push_back("Execute " + std::to_string(p->NumCompBuffers));
    std::vector<executed_buffer> e;
    for (std::uint32_t i = 0; i < p->NumCompBuffers; ++i) {
      const auto& d = p->pCompressedBuffers[i];
      // The length is clipped to the buffer: a DataSize of 5000 over the default 4096 bytes is
      // recorded as size 5000 with 4096 bytes. The record is kept even if the scripted answer is a
      // failure.
      auto& mem = released[d.CompressedBufferType];
      e.push_back({d.CompressedBufferType, d.DataSize,
                   std::vector<std::uint8_t>(mem.begin(), mem.begin() + std::min<std::size_t>(d.DataSize, mem.size()))});
    }
    executes.push_back(std::move(e));
    return execute_answer;
  }
  hw::hresult EndFrame(void*) override {
    log->push_back("EndFrame");
    return end_answer;
  }
  // Types without an entry in `sizes` get 4096 bytes; a test adds an entry to make a buffer small
  // or large.
  std::size_t buffer_size(std::uint32_t type) const {
    auto it = sizes.find(type);
    return it == sizes.end() ? 4096 : it->second;
  }
  call_log* log;
  std::map<std::uint32_t, std::size_t> sizes;
  std::map<std::uint32_t, std::vector<std::uint8_t>> memory, released;
  std::vector<std::vector<executed_buffer>> executes;
  // Kept for comparison only; no reference is taken, so it must not be used after the surface is
  // gone.
  hw::IDirect3DSurface9* begin_target = nullptr;
  int busy_begins = 0, busy_gets = 0;
  bool null_buffer = false;
  hw::hresult begin_answer = hw::S_OK, get_answer = hw::S_OK, execute_answer = hw::S_OK, end_answer = hw::S_OK;
};

// Hands out lists as a driver does: task memory that the caller frees.
template <class T>
T* task_copy(const std::vector<T>& v) {
  // An empty list still allocates one element, so the caller gets a real pointer with a count of 0
  // and can free it as usual. The elements are copied as raw bytes, so T must be trivially
  // copyable.
  auto* p = static_cast<T*>(hw::CoTaskMemAlloc(sizeof(T) * (v.empty() ? 1 : v.size())));
  if (!v.empty()) std::memcpy(p, v.data(), sizeof(T) * v.size());
  return p;
}

inline hw::DXVA2_ConfigPictureDecode config_with_raw(std::uint32_t raw) {
  hw::DXVA2_ConfigPictureDecode c{};
  c.guidConfigBitstreamEncryption = hw::DXVA_NoEncrypt;
  c.ConfigBitstreamRaw = raw;
  return c;
}

// Plays the driver for decoder creation: the lists it offers, the failures it answers and the last
// description and configuration it saw are all plain fields.
class stub_service : public hw::IDirectXVideoDecoderService {
 public:
  explicit stub_service(call_log* log) : log(log) { reset(); }
  // Back to a driver that offers one NV12 configuration of raw short slices.
  void reset() {
    guids = {hw::DXVA2_ModeH264_E};
    formats = {hw::D3DFMT_NV12};
    configs.clear();
    configs[hw::D3DFMT_NV12] = {config_with_raw(2)};
    // Only the list is emptied, since the surfaces belong to whoever received them. `made` is left
    // alone because it holds references that the destructor has to release.
    surfaces.clear();
    decoder = nullptr;
    pitch = 0;
    // An index that no surface reaches, so none is left out.
    null_surface = ~0u;
    guid_count_override = 0;
    null_guid_list = false;
    guids_answer = surface_answer = decoder_answer = hw::S_OK;
  }
  ~stub_service() override {
    for (auto* d : made) d->Release();
  }
  hw::hresult CreateSurface(std::uint32_t w, std::uint32_t h, std::uint32_t back, hw::d3d_format f, std::uint32_t pool,
                            std::uint32_t usage, std::uint32_t type, hw::IDirect3DSurface9** out, void*) override {
    // Pool, usage and type are written without spaces between them: 3 extra surfaces with pool 0,
    // usage 0 and type 1 give "CreateSurface 3 001".
    log->push_back("CreateSurface " + std::to_string(back) + " " + std::to_string(pool) + std::to_string(usage) +
                   std::to_string(type));
    if (hw::failed(surface_answer)) return surface_answer;
    // `back` counts the surfaces beyond the first, so 3 makes four and `out` needs room for back +
    // 1 pointers.
    for (std::uint32_t i = 0; i <= back; ++i) {
      // The chosen entry keeps whatever the caller had stored there, while the call still reports
      // success.
      if (i == null_surface) continue;
      auto* s = new stub_surface(f, w, h, pitch ? pitch : static_cast<std::int32_t>(w));
      surfaces.push_back(s);
      out[i] = s;
    }
    return hw::S_OK;
  }
  // The count and the list can be made to disagree: an override changes only the number reported,
  // and null_guid_list gives a null list with a count.
  hw::hresult GetDecoderDeviceGuids(std::uint32_t* count, hw::guid** out) override {
    log->push_back("GetDecoderDeviceGuids");
    if (hw::failed(guids_answer)) return guids_answer;
    *count = guid_count_override ? guid_count_override : static_cast<std::uint32_t>(guids.size());
    *out = null_guid_list ? nullptr : task_copy(guids);
    return hw::S_OK;
  }
  hw::hresult GetDecoderRenderTargets(const hw::guid&, std::uint32_t* count, hw::d3d_format** out) override {
    log->push_back("GetDecoderRenderTargets");
    *count = static_cast<std::uint32_t>(formats.size());
    *out = task_copy(formats);
    return hw::S_OK;
  }
  hw::hresult GetDecoderConfigurations(const hw::guid&, const hw::DXVA2_VideoDesc* d, void*, std::uint32_t* count,
                                       hw::DXVA2_ConfigPictureDecode** out) override {
    log->push_back("GetDecoderConfigurations");
    desc_seen = *d;
    // A format without configurations gets an empty entry here and is answered with a count of 0,
    // not with a failure.
    const auto& v = configs[d->Format];
    *count = static_cast<std::uint32_t>(v.size());
    *out = task_copy(v);
    return hw::S_OK;
  }
  hw::hresult CreateVideoDecoder(const hw::guid&, const hw::DXVA2_VideoDesc* d, const hw::DXVA2_ConfigPictureDecode* c,
                                 hw::IDirect3DSurface9**, std::uint32_t n, hw::IDirectXVideoDecoder** out) override {
    log->push_back("CreateVideoDecoder " + std::to_string(n));
    // A scripted failure returns before anything is recorded, so `decoder` and config_seen still
    // describe the previous success.
    if (hw::failed(decoder_answer)) return decoder_answer;
    desc_seen = *d;
    config_seen = *c;
    decoder = new stub_decoder(log);
    // The decoder then has two references, one for the caller and one for `made`, so a test can
    // read its records after the caller has released it.
    decoder->AddRef();  // kept for inspection
    made.push_back(decoder);
    *out = decoder;
    return hw::S_OK;
  }
  call_log* log;
  std::vector<hw::guid> guids;
  std::vector<hw::d3d_format> formats;
  std::map<hw::d3d_format, std::vector<hw::DXVA2_ConfigPictureDecode>> configs;
  std::vector<stub_surface*> surfaces;  // not owned: the pools hold them
  stub_decoder* decoder = nullptr;  // the last one made
  std::vector<stub_decoder*> made;
  hw::DXVA2_VideoDesc desc_seen{};
  hw::DXVA2_ConfigPictureDecode config_seen{};
  std::int32_t pitch = 0;
  std::uint32_t null_surface = ~0u;
  std::uint32_t guid_count_override = 0;
  bool null_guid_list = false;
  hw::hresult guids_answer = hw::S_OK, surface_answer = hw::S_OK, decoder_answer = hw::S_OK;
};

class stub_manager : public hw::IDirect3DDeviceManager9 {
 public:
  // The manager owns the service's first reference and drops it in its destructor; each
  // GetVideoService() adds one for its caller.
  explicit stub_manager(call_log* log) : log(log), service(new stub_service(log)) {}
  ~stub_manager() override { service->Release(); }
  hw::hresult ResetDevice(hw::IDirect3DDevice9* device, std::uint32_t token) override {
    log->push_back("ResetDevice " + std::to_string(token));
    reset_device = device;
    return hw::S_OK;
  }
  hw::hresult OpenDeviceHandle(hw::device_handle* h) override {
    log->push_back("OpenDeviceHandle");
    if (hw::failed(open_answer)) return open_answer;
    *h = ++open_handles;
    return hw::S_OK;
  }
  // The handle passed in is not checked; only the balance of opens and closes is kept, which the
  // tests expect to end at 0.
  hw::hresult CloseDeviceHandle(hw::device_handle) override {
    log->push_back("CloseDeviceHandle");
    --open_handles;
    return hw::S_OK;
  }
  hw::hresult GetVideoService(hw::device_handle, const hw::guid& id, void** out) override {
    log->push_back("GetVideoService");
    // Only the decoder service is offered; a request for another interface fails and takes no
    // reference.
    if (!hw::guid_bytes_equal(id, hw::IID_IDirectXVideoDecoderService)) return hw::E_FAIL;
    service->AddRef();
    *out = static_cast<hw::IDirectXVideoDecoderService*>(service);
    return hw::S_OK;
  }
  call_log* log;
  stub_service* service;
  hw::IDirect3DDevice9* reset_device = nullptr;
  std::intptr_t open_handles = 0;
  hw::hresult open_answer = hw::S_OK;
};

}  // namespace vl::test
