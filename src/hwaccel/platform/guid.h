// 16-byte interface and profile identifiers, and the ones the decoder uses.
//
// The two video-processor devices carry their published values. The decoding
// profiles, the two service interface ids and the no-encryption id are this
// platform's stand-ins: values of our own whose only required property is that
// they differ from each other and from every other id here.
#pragma once

#include <cstdint>
#include <cstring>

namespace vl::hw {

struct guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};
static_assert(sizeof(guid) == 16);

// Byte-for-byte comparison of all 16 bytes.
inline bool guid_bytes_equal(const guid& a, const guid& b) { return std::memcmp(&a, &b, sizeof(guid)) == 0; }

// Published video-processor devices.
inline constexpr guid DXVA2_VideoProcBobDevice = {
    0x335AA36E, 0x7884, 0x43A4, {0x9C, 0x91, 0x7F, 0x87, 0xFA, 0xF3, 0xE3, 0x7E}};
inline constexpr guid DXVA2_VideoProcProgressiveDevice = {
    0x5A54A0C9, 0xC7EC, 0x4BD9, {0x8E, 0xDE, 0xF3, 0xC7, 0x5D, 0xC4, 0x39, 0x3B}};

// Stand-ins of this platform (see above).
inline constexpr guid DXVA2_ModeH264_E = {0x564C4857, 0x0001, 0x4801, {0x56, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0E}};
inline constexpr guid DXVA2_ModeH264_F = {0x564C4857, 0x0001, 0x4801, {0x56, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F}};
inline constexpr guid IID_IDirectXVideoDecoderService = {
    0x564C4857, 0x0002, 0x4801, {0x56, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline constexpr guid IID_IDirectXVideoProcessorService = {
    0x564C4857, 0x0002, 0x4801, {0x56, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};
inline constexpr guid DXVA_NoEncrypt = {0x564C4857, 0x0003, 0x4801, {0x56, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};

}  // namespace vl::hw
