// The DXVA2 video processor as the hardware path uses it: the processor
// service and the processor, the records they take and fill, and the
// extended-format words of the processor's samples.
//
// Records hold the members the decoder names, in that order, at natural
// alignment; members that hold an address are pointer-sized, and records of
// which the decoder reads one member keep the rest reserved. Lists the service
// answers are task memory the caller frees with CoTaskMemFree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hwaccel/platform/direct3d9.h"
#include "hwaccel/platform/video_acceleration.h"

namespace vl::hw {

// ---- Extended-format words ---------------------------------------------------

// Sample formats (bits 0-7 of DXVA2_ExtendedFormat).
inline constexpr std::uint32_t DXVA2_SampleProgressiveFrame = 2;
inline constexpr std::uint32_t DXVA2_SampleFieldInterleavedEvenFirst = 3;
inline constexpr std::uint32_t DXVA2_SampleFieldInterleavedOddFirst = 4;

// The decoded pictures: MPEG-2 chroma siting, 0-255, BT.709 matrix, dim
// lighting, BT.709 primaries and transfer function.
inline constexpr DXVA2_ExtendedFormat extended_format_with(std::uint32_t sample_format,
                                                           std::uint32_t chroma_subsampling = 5) {
  return make_extended_format(sample_format, chroma_subsampling, 1, 1, 3, 2, 5);
}
inline constexpr DXVA2_ExtendedFormat extended_format_progressive = extended_format_with(DXVA2_SampleProgressiveFrame);
inline constexpr DXVA2_ExtendedFormat extended_format_even_first =
    extended_format_with(DXVA2_SampleFieldInterleavedEvenFirst);
inline constexpr DXVA2_ExtendedFormat extended_format_odd_first =
    extended_format_with(DXVA2_SampleFieldInterleavedOddFirst);
// The fixed target of the plain blit: progressive, chroma siting unknown.
inline constexpr DXVA2_ExtendedFormat extended_format_blit_target =
    extended_format_with(DXVA2_SampleProgressiveFrame, 0);
static_assert(extended_format_progressive.value == 0x288C9502u);
static_assert(extended_format_even_first.value == 0x288C9503u);
static_assert(extended_format_odd_first.value == 0x288C9504u);
static_assert(extended_format_blit_target.value == 0x288C9002u);

// ---- Records -------------------------------------------------------------------

// A 16.16 fixed-point value: 1.0 is the word 0x00010000.
struct DXVA2_Fixed32 {
  std::int32_t value;
};
static_assert(sizeof(DXVA2_Fixed32) == 4);
inline constexpr DXVA2_Fixed32 fixed32_one{0x10000};

struct DXVA2_ValueRange {
  DXVA2_Fixed32 MinValue;
  DXVA2_Fixed32 MaxValue;
  DXVA2_Fixed32 DefaultValue;
  DXVA2_Fixed32 StepSize;
};
static_assert(sizeof(DXVA2_ValueRange) == 16);

struct DXVA2_AYUVSample16 {
  std::uint16_t Cr;
  std::uint16_t Cb;
  std::uint16_t Y;
  std::uint16_t Alpha;
};
static_assert(sizeof(DXVA2_AYUVSample16) == 8);

struct DXVA2_AYUVSample8 {
  std::uint8_t Cr;
  std::uint8_t Cb;
  std::uint8_t Y;
  std::uint8_t Alpha;
};
static_assert(sizeof(DXVA2_AYUVSample8) == 4);

struct SIZE {
  std::int32_t cx;
  std::int32_t cy;
};

struct DXVA2_ProcAmpValues {
  DXVA2_Fixed32 Brightness;
  DXVA2_Fixed32 Contrast;
  DXVA2_Fixed32 Hue;
  DXVA2_Fixed32 Saturation;
};

struct DXVA2_FilterValues {
  DXVA2_Fixed32 Level;
  DXVA2_Fixed32 Threshold;
  DXVA2_Fixed32 Radius;
};

// What the service says a processor device can do; the decoder reads only
// the operations word.
struct DXVA2_VideoProcessorCaps {
  std::uint32_t VideoProcessorOperations;
  std::uint32_t reserved[9];
};
static_assert(sizeof(DXVA2_VideoProcessorCaps) == 40);

inline constexpr std::uint32_t DXVA2_VideoProcess_NoiseFilter = 0x400;
inline constexpr std::uint32_t DXVA2_VideoProcess_DetailFilter = 0x800;

// ProcAmp properties of GetProcAmpRange.
inline constexpr std::uint32_t DXVA2_ProcAmp_Brightness = 1;
inline constexpr std::uint32_t DXVA2_ProcAmp_Contrast = 2;
inline constexpr std::uint32_t DXVA2_ProcAmp_Hue = 4;
inline constexpr std::uint32_t DXVA2_ProcAmp_Saturation = 8;
// Filter properties of GetFilterPropertyRange: 1-3 luma noise level,
// threshold, radius; 4-6 chroma noise; 7-9 luma detail; 10-12 chroma detail.
inline constexpr std::uint32_t DXVA2_NoiseFilterLumaLevel = 1;
inline constexpr std::uint32_t DXVA2_NoiseFilterChromaLevel = 4;
inline constexpr std::uint32_t DXVA2_DetailFilterLumaLevel = 7;
inline constexpr std::uint32_t DXVA2_DetailFilterChromaLevel = 10;
inline constexpr std::uint32_t DXVA2_DetailFilterChromaRadius = 12;

// The parameters of one VideoProcessBlt.
struct DXVA2_VideoProcessBltParams {
  std::int64_t TargetFrame;
  RECT TargetRect;
  SIZE ConstrictionSize;
  std::uint32_t StreamingFlags;
  DXVA2_AYUVSample16 BackgroundColor;
  DXVA2_ExtendedFormat DestFormat;
  DXVA2_ProcAmpValues ProcAmpValues;
  DXVA2_Fixed32 Alpha;
  DXVA2_FilterValues NoiseFilterLuma;
  DXVA2_FilterValues NoiseFilterChroma;
  DXVA2_FilterValues DetailFilterLuma;
  DXVA2_FilterValues DetailFilterChroma;
  std::uint32_t DestData;
};
static_assert(offsetof(DXVA2_VideoProcessBltParams, BackgroundColor) == 36);
static_assert(offsetof(DXVA2_VideoProcessBltParams, DestFormat) == 44);
static_assert(offsetof(DXVA2_VideoProcessBltParams, NoiseFilterLuma) == 68);
static_assert(sizeof(DXVA2_VideoProcessBltParams) == 120);

// One input sample of a VideoProcessBlt.
struct DXVA2_VideoSample {
  std::int64_t Start;
  std::int64_t End;
  DXVA2_ExtendedFormat SampleFormat;
  IDirect3DSurface9* SrcSurface;
  RECT SrcRect;
  RECT DstRect;
  DXVA2_AYUVSample8 Pal[16];
  DXVA2_Fixed32 PlanarAlpha;
  std::uint32_t SampleData;
};
static_assert(offsetof(DXVA2_VideoSample, SrcSurface) == (sizeof(void*) == 8 ? 24 : 20));
static_assert(sizeof(DXVA2_VideoSample) == (sizeof(void*) == 8 ? 136 : 128));

// ---- Interfaces ------------------------------------------------------------------

class IDirectXVideoProcessor : public com_object {
 public:
  virtual hresult GetProcAmpRange(std::uint32_t property, DXVA2_ValueRange* range) = 0;
  virtual hresult GetFilterPropertyRange(std::uint32_t property, DXVA2_ValueRange* range) = 0;
  // Processes `count` samples into `target` (reserved: null).
  virtual hresult VideoProcessBlt(IDirect3DSurface9* target, const DXVA2_VideoProcessBltParams* parameters,
                                  const DXVA2_VideoSample* samples, std::uint32_t count, void* reserved) = 0;
};

class IDirectXVideoProcessorService : public IDirectXVideoAccelerationService {
 public:
  // The processor devices that take input described by `description`.
  virtual hresult GetVideoProcessorDeviceGuids(const DXVA2_VideoDesc* description, std::uint32_t* count,
                                               guid** guids) = 0;
  virtual hresult GetVideoProcessorRenderTargets(const guid& device, const DXVA2_VideoDesc* description,
                                                 std::uint32_t* count, d3d_format** formats) = 0;
  virtual hresult GetVideoProcessorCaps(const guid& device, const DXVA2_VideoDesc* description,
                                        d3d_format render_target, DXVA2_VideoProcessorCaps* caps) = 0;
  // Writes the new processor, with one reference for the caller.
  virtual hresult CreateVideoProcessor(const guid& device, const DXVA2_VideoDesc* description,
                                       d3d_format render_target, std::uint32_t sub_streams,
                                       IDirectXVideoProcessor** processor) = 0;
};

}  // namespace vl::hw
