// DirectX Video Acceleration 1 as the hardware path uses it: the host's
// IAMVideoAccelerator and the records it takes and fills, each with exactly
// the members and methods the decoder reaches.
//
// The records keep the published sizes where the decoder relies on them
// (DXVA_ConfigPictureDecode 76 bytes, DXVA_BufferDescription 40,
// AMVABUFFERINFO four words); the members the decoder never touches are
// reserved, and where the decoder names only a few members of a record they
// sit at offsets of this platform's own. Members that hold an address are
// pointer-sized.
//
// Answers are not trusted: a caller checks every count, pointer and size the
// accelerator writes before it uses them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hwaccel/platform/com_object.h"
#include "hwaccel/platform/guid.h"
#include "hwaccel/platform/hresult.h"

namespace vl::hw {

// Compressed-buffer types of the accelerator.
inline constexpr std::uint32_t DXVA_PictureDecodeBufferType = 1;
inline constexpr std::uint32_t DXVA_InverseQuantizationMatrixBufferType = 5;
inline constexpr std::uint32_t DXVA_SliceControlBufferType = 6;
inline constexpr std::uint32_t DXVA_BitStreamDateBufferType = 7;
// Buffer-information records GetInternalCompBufferInfo fills, one per type.
inline constexpr std::uint32_t dxva1_buffer_type_count = 18;

// Function words of Execute.
inline constexpr std::uint32_t DXVA_PICTURE_DECODE_PROBE_QUERY = 0xFFFFF101;
inline constexpr std::uint32_t DXVA_PICTURE_DECODE_LOCK_QUERY = 0xFFFFF501;
inline constexpr std::uint32_t DXVA_PICTURE_DECODE_EXECUTE = 0x01000000;
// Set in a reply's dwFunction when it carries a configuration of its own.
inline constexpr std::uint32_t DXVA_REPLY_FLAG = 0x100;

// bConfigBitstreamRaw of H.264 with short slice-control records.
inline constexpr std::uint8_t dxva1_bitstream_raw_short = 2;

// The picture-decoding configuration of a probe or lock query and its reply.
struct DXVA_ConfigPictureDecode {
  std::uint32_t dwFunction;
  std::uint32_t dwReservedBits[3];
  guid guidConfigBitstreamEncryption;
  guid guidConfigMBcontrolEncryption;
  guid guidConfigResidDiffEncryption;
  std::uint8_t bConfigBitstreamRaw;
  std::uint8_t bConfigResidDiffAccelerator;
  std::uint8_t bConfigHostInverseScan;
  std::uint8_t bConfigSpecificIDCT;
  std::uint8_t bReserved[8];
};
static_assert(sizeof(DXVA_ConfigPictureDecode) == 76);
static_assert(offsetof(DXVA_ConfigPictureDecode, guidConfigBitstreamEncryption) == 16);
static_assert(offsetof(DXVA_ConfigPictureDecode, bConfigBitstreamRaw) == 64);

// One compressed buffer of an Execute, as the private input describes it.
struct DXVA_BufferDescription {
  std::uint32_t dwTypeIndex;
  std::uint32_t dwBufferIndex;
  std::uint32_t dwDataOffset;
  std::uint32_t dwDataSize;
  std::uint32_t dwFirstMBaddress;
  std::uint32_t dwNumMBsInBuffer;
  std::uint32_t dwWidth;
  std::uint32_t dwHeight;
  std::uint32_t dwStride;
  std::uint32_t dwReservedBits;
};
static_assert(sizeof(DXVA_BufferDescription) == 40);

// One compressed buffer of an Execute, as its buffer list names it.
struct AMVABUFFERINFO {
  std::uint32_t dwTypeIndex;
  std::uint32_t dwBufferIndex;
  std::uint32_t dwDataOffset;
  std::uint32_t dwDataSize;
};
static_assert(sizeof(AMVABUFFERINFO) == 16);

// What the accelerator says of one buffer type; the decoder reads only the
// size it allocates for each buffer.
struct AMVACompBufferInfo {
  std::uint32_t dwBytesToAllocate;
  std::uint32_t dwReserved[7];
};
static_assert(sizeof(AMVACompBufferInfo) == 32);

// An uncompressed format the accelerator can decode into; the decoder only
// asks how many there are.
struct DDPIXELFORMAT {
  std::uint32_t dwFourCC;
  std::uint32_t dwReserved[7];
};
static_assert(sizeof(DDPIXELFORMAT) == 32);

struct AMVABeginFrameInfo {
  std::uint32_t dwDestSurfaceIndex;
  const void* pInputData;
  std::uint32_t dwSizeInputData;
  void* pOutputData;
  std::uint32_t dwSizeOutputData;
};
static_assert(offsetof(AMVABeginFrameInfo, pInputData) == sizeof(void*));
static_assert(sizeof(AMVABeginFrameInfo) == 5 * sizeof(void*));

struct AMVAEndFrameInfo {
  std::uint32_t dwSizeMiscData;
  const void* pMiscData;
};
static_assert(sizeof(AMVAEndFrameInfo) == 2 * sizeof(void*));

class IAMVideoAccelerator : public com_object {
 public:
  // `guids` null: writes the number of profiles into *count. Otherwise *count
  // is the room of `guids` on entry and the number written on return.
  virtual hresult GetVideoAcceleratorGUIDs(std::uint32_t* count, guid* guids) = 0;
  // Likewise for the uncompressed formats of `profile`.
  virtual hresult GetUncompFormatsSupported(const guid* profile, std::uint32_t* count, DDPIXELFORMAT* formats) = 0;
  // *count is the room of `info` on entry and the number of records written
  // on return; record t describes buffer type t.
  virtual hresult GetInternalCompBufferInfo(std::uint32_t* count, AMVACompBufferInfo* info) = 0;
  virtual hresult BeginFrame(const AMVABeginFrameInfo* info) = 0;
  virtual hresult EndFrame(const AMVAEndFrameInfo* info) = 0;
  // Maps buffer `index` of `type`: its first byte and its stride.
  virtual hresult GetBuffer(std::uint32_t type, std::uint32_t index, std::int32_t read_only, void** buffer,
                            std::int32_t* stride) = 0;
  virtual hresult ReleaseBuffer(std::uint32_t type, std::uint32_t index) = 0;
  // A query (probe, lock: private input and output are configurations, no
  // buffers) or a decoding execution (function DXVA_PICTURE_DECODE_EXECUTE:
  // the private input holds one DXVA_BufferDescription per buffer).
  virtual hresult Execute(std::uint32_t function, const void* input, std::uint32_t input_size, void* output,
                          std::uint32_t output_size, std::uint32_t buffer_count, const AMVABUFFERINFO* buffers) = 0;
};

}  // namespace vl::hw
