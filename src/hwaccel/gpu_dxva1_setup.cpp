#include "hwaccel/gpu_dxva1_setup.h"

#include <cstring>

#include "hwaccel/gpu_dxva1_buffers.h"

namespace vl {
namespace {

// The probe's proposal: H.264 with short slice-control records, no encryption.
hw::DXVA_ConfigPictureDecode probe_record() {
  hw::DXVA_ConfigPictureDecode c{};
  c.dwFunction = hw::DXVA_PICTURE_DECODE_PROBE_QUERY;
  c.guidConfigBitstreamEncryption = hw::DXVA_NoEncrypt;
  c.guidConfigMBcontrolEncryption = hw::DXVA_NoEncrypt;
  c.guidConfigResidDiffEncryption = hw::DXVA_NoEncrypt;
  c.bConfigBitstreamRaw = hw::dxva1_bitstream_raw_short;
  c.bConfigResidDiffAccelerator = 1;
  c.bConfigHostInverseScan = 1;
  c.bConfigSpecificIDCT = 2;
  return c;
}

// Looks the profile up and asks for its uncompressed formats. S_OK when a
// listed entry has at least one; otherwise a failure: the format query's
// error at the last listed entry, or E_FAIL (not listed, or no format).
hw::hresult find_profile(gpu_decoder& d) {
  hw::IAMVideoAccelerator& acc = *d.accelerator;
  std::uint32_t count = 0;
  hw::hresult hr = acc.GetVideoAcceleratorGUIDs(&count, nullptr);
  if (hw::failed(hr) || count == 0 || count > gpu_dxva1_max_profiles) return hw::E_FAIL;
  const std::uint64_t bytes = std::uint64_t{count} * sizeof(hw::guid);
  auto* guids = static_cast<hw::guid*>(d.alloc(static_cast<std::size_t>(bytes)));
  if (guids == nullptr) return hw::E_FAIL;
  std::memset(guids, 0, static_cast<std::size_t>(bytes));
  std::uint32_t listed = count;
  hr = acc.GetVideoAcceleratorGUIDs(&listed, guids);
  if (listed > count) listed = count;
  if (hw::succeeded(hr)) {
    hw::hresult found = hw::E_FAIL;
    for (std::uint32_t i = 0; i < listed; ++i) {
      if (!gpu_guid_equal(&guids[i], &d.decoder_guid)) continue;
      std::uint32_t formats = 0;
      const hw::hresult f = acc.GetUncompFormatsSupported(&d.decoder_guid, &formats, nullptr);
      if (hw::succeeded(f) && formats >= 1) {
        found = hw::S_OK;
        break;
      }
      found = hw::failed(f) ? f : hw::E_FAIL;
    }
    hr = found;
  }
  d.free(guids);
  return hr;
}

// The probe and the lock of the configuration the probe accepted.
hw::hresult negotiate(gpu_decoder& d) {
  hw::IAMVideoAccelerator& acc = *d.accelerator;
  hw::DXVA_ConfigPictureDecode input = probe_record();
  hw::DXVA_ConfigPictureDecode reply{};
  hw::hresult hr = acc.Execute(hw::DXVA_PICTURE_DECODE_PROBE_QUERY, &input, sizeof input, &reply, sizeof reply, 0,
                               nullptr);
  if (hr == hw::S_OK) {
    d.dxva1_config = input;
  } else if ((reply.dwFunction & hw::DXVA_REPLY_FLAG) && reply.bConfigBitstreamRaw == hw::dxva1_bitstream_raw_short) {
    d.dxva1_config = reply;
  } else {
    return hw::E_FAIL;
  }
  if (hw::failed(hr)) return hr;
  // The lock names the configuration that was accepted: the proposal sent,
  // or the accelerator's own.
  hw::DXVA_ConfigPictureDecode lock = d.dxva1_config;
  lock.dwFunction = hw::DXVA_PICTURE_DECODE_LOCK_QUERY;
  std::memset(&reply, 0, sizeof reply);
  hr = acc.Execute(hw::DXVA_PICTURE_DECODE_LOCK_QUERY, &lock, sizeof lock, &reply, sizeof reply, 0, nullptr);
  return hr == hw::S_OK ? hw::S_OK : hw::E_FAIL;
}

hw::hresult read_buffer_info(gpu_decoder& d) {
  std::uint32_t count = hw::dxva1_buffer_type_count;
  const hw::hresult hr = d.accelerator->GetInternalCompBufferInfo(&count, d.dxva1_buffer_info);
  // Records past those the accelerator says it wrote are no answer of its.
  if (count > hw::dxva1_buffer_type_count) count = hw::dxva1_buffer_type_count;
  for (std::uint32_t t = count; t < hw::dxva1_buffer_type_count; ++t) d.dxva1_buffer_info[t] = hw::AMVACompBufferInfo{};
  // Sizes that fail every map would fail every pass: no decoding with them.
  if (hw::succeeded(hr) && !gpu_dxva1_buffer_sizes_usable(d)) return hw::E_FAIL;
  return hr;
}

}  // namespace

gpu_decoder* gpu_decoder_create_dxva1(resource_lookup lookup, hw::IAMVideoAccelerator* accelerator,
                                      const hw::guid* decoder_guid, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t surface_count) {
  if (accelerator == nullptr) return nullptr;
  gpu_decoder* d =
      gpu_decoder_allocate(lookup, decoder_guid, width, height, surface_count, gpu_dxva1_buffer_types, false);
  if (d == nullptr) return nullptr;
  d->accelerator = accelerator;
  accelerator->AddRef();
  if (!gpu_decoder_init_dxva1(d)) {
    d->destroy(d);
    return nullptr;
  }
  return d;
}

bool gpu_decoder_init_dxva1(gpu_decoder* d) {
  if (d->accelerator == nullptr) return false;
  hw::hresult hr = find_profile(*d);
  if (hw::succeeded(hr)) hr = negotiate(*d);
  if (hw::succeeded(hr)) hr = read_buffer_info(*d);
  if (hw::succeeded(hr) && !gpu_pool_create(d, &d->decoder_pool, d->surface_count)) hr = hw::E_OUTOFMEMORY;
  return hw::succeeded(hr);
}

}  // namespace vl
