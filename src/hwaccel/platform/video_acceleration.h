// DirectX Video Acceleration 2 as the hardware path uses it: the device
// manager, the decoder service and the decoder, with the records and constants
// they take. The video-processor service and the processor are in
// video_processor.h, over the same acceleration service base, and the DXVA1
// accelerator is in dxva1_accelerator.h.
//
// Lists that a service answers (GUIDs, formats, configurations) are allocated
// with CoTaskMemAlloc (host_system.h) and belong to the caller, who frees each
// with CoTaskMemFree. Device answers are not trusted: a caller checks every
// count, pointer and size before it uses them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hwaccel/platform/direct3d9.h"
#include "hwaccel/platform/guid.h"

namespace vl::hw {

// A device handle of a device manager; -1 is no handle.
using device_handle = std::intptr_t;
inline constexpr device_handle invalid_device_handle = -1;

// Compressed-buffer types of the decoder.
inline constexpr std::uint32_t DXVA2_PictureParametersBufferType = 0;
inline constexpr std::uint32_t DXVA2_InverseQuantizationMatrixBufferType = 4;
inline constexpr std::uint32_t DXVA2_SliceControlBufferType = 5;
inline constexpr std::uint32_t DXVA2_BitstreamDataBufferType = 6;

// Surface kinds of CreateSurface.
inline constexpr std::uint32_t DXVA2_VideoDecoderRenderTarget = 0;
inline constexpr std::uint32_t DXVA2_VideoProcessorRenderTarget = 1;

// ConfigBitstreamRaw of a configuration that takes raw slice data with short
// slice-control records.
inline constexpr std::uint32_t config_bitstream_raw_short = 2;

// DXVA2_ExtendedFormat: one 32-bit word of seven fields.
struct DXVA2_ExtendedFormat {
  std::uint32_t value;
};
static_assert(sizeof(DXVA2_ExtendedFormat) == 4);

inline constexpr DXVA2_ExtendedFormat make_extended_format(std::uint32_t sample_format, std::uint32_t chroma_subsampling,
                                                           std::uint32_t nominal_range, std::uint32_t transfer_matrix,
                                                           std::uint32_t lighting, std::uint32_t primaries,
                                                           std::uint32_t transfer_function) {
  return DXVA2_ExtendedFormat{(sample_format & 0xFF) | (chroma_subsampling & 0xF) << 8 | (nominal_range & 0x7) << 12 |
                              (transfer_matrix & 0x7) << 15 | (lighting & 0xF) << 18 | (primaries & 0x1F) << 22 |
                              (transfer_function & 0x1F) << 27};
}

struct DXVA2_Frequency {
  std::uint32_t Numerator;
  std::uint32_t Denominator;
};

struct DXVA2_VideoDesc {
  std::uint32_t SampleWidth;
  std::uint32_t SampleHeight;
  DXVA2_ExtendedFormat SampleFormat;
  d3d_format Format;
  DXVA2_Frequency InputSampleFreq;
  DXVA2_Frequency OutputFrameFreq;
  std::uint32_t UABProtectionLevel;
  std::uint32_t Reserved;
};
static_assert(sizeof(DXVA2_VideoDesc) == 40);

// A decoder configuration: three encryption GUIDs, then ConfigBitstreamRaw.
struct DXVA2_ConfigPictureDecode {
  guid guidConfigBitstreamEncryption;
  guid guidConfigMBcontrolEncryption;
  guid guidConfigResidDiffEncryption;
  std::uint32_t ConfigBitstreamRaw;
  std::uint32_t reserved[12];
};
static_assert(sizeof(DXVA2_ConfigPictureDecode) == 100);
static_assert(offsetof(DXVA2_ConfigPictureDecode, ConfigBitstreamRaw) == 48);

// One compressed buffer of an Execute: only the type and the data size are set.
struct DXVA2_DecodeBufferDesc {
  std::uint32_t CompressedBufferType;
  std::uint32_t DataSize;
  std::uint32_t reserved[8];
};

struct DXVA2_DecodeExecuteParams {
  std::uint32_t NumCompBuffers;
  DXVA2_DecodeBufferDesc* pCompressedBuffers;
  void* pExtensionData;
};

// Surfaces of either service.
class IDirectXVideoAccelerationService : public com_object {
 public:
  // Creates back_buffers + 1 surfaces into surfaces[0..back_buffers], each with
  // one reference for the caller.
  virtual hresult CreateSurface(std::uint32_t width, std::uint32_t height, std::uint32_t back_buffers,
                                d3d_format format, std::uint32_t pool, std::uint32_t usage,
                                std::uint32_t dxva_type, IDirect3DSurface9** surfaces, void* shared_handle) = 0;
};

class IDirectXVideoDecoder : public com_object {
 public:
  virtual hresult BeginFrame(IDirect3DSurface9* target, void* private_data) = 0;
  // Maps the compressed buffer of `type`: its first byte and its size in bytes.
  virtual hresult GetBuffer(std::uint32_t type, void** buffer, std::uint32_t* size) = 0;
  virtual hresult ReleaseBuffer(std::uint32_t type) = 0;
  virtual hresult Execute(const DXVA2_DecodeExecuteParams* parameters) = 0;
  virtual hresult EndFrame(void* handle_complete) = 0;
};

class IDirectXVideoDecoderService : public IDirectXVideoAccelerationService {
 public:
  virtual hresult GetDecoderDeviceGuids(std::uint32_t* count, guid** guids) = 0;
  virtual hresult GetDecoderRenderTargets(const guid& device, std::uint32_t* count, d3d_format** formats) = 0;
  virtual hresult GetDecoderConfigurations(const guid& device, const DXVA2_VideoDesc* description, void* reserved,
                                           std::uint32_t* count, DXVA2_ConfigPictureDecode** configurations) = 0;
  virtual hresult CreateVideoDecoder(const guid& device, const DXVA2_VideoDesc* description,
                                     const DXVA2_ConfigPictureDecode* configuration, IDirect3DSurface9** surfaces,
                                     std::uint32_t surface_count, IDirectXVideoDecoder** decoder) = 0;
};

class IDirect3DDeviceManager9 : public com_object {
 public:
  virtual hresult ResetDevice(IDirect3DDevice9* device, std::uint32_t reset_token) = 0;
  virtual hresult OpenDeviceHandle(device_handle* handle) = 0;
  virtual hresult CloseDeviceHandle(device_handle handle) = 0;
  // Hands out the service named by `service_id` (IID_IDirectXVideoDecoderService
  // or IID_IDirectXVideoProcessorService) with one reference for the caller:
  // *service is a pointer to that interface (IDirectXVideoDecoderService*
  // converted to void*), which the caller converts back.
  virtual hresult GetVideoService(device_handle handle, const guid& service_id, void** service) = 0;
};

// Entry point of the "dxva2.dll" module.
using DXVA2CreateDirect3DDeviceManager9_fn = hresult (*)(std::uint32_t* reset_token,
                                                         IDirect3DDeviceManager9** manager);

}  // namespace vl::hw
