// Direct3D 9 as the hardware path uses it: the records it fills or reads, the
// constants it passes and the interfaces it calls, each with exactly the
// members and methods the decoder reaches.
//
// Members that hold an address are pointer-sized; members the decoder never
// touches are reserved and stay 0. Interfaces are abstract classes over
// `com_object`; every out-parameter is written only on success unless a method
// says otherwise, and callers check what they read.
#pragma once

#include <cstdint>

#include "hwaccel/platform/com_object.h"
#include "hwaccel/platform/hresult.h"

namespace vl::hw {

using window_handle = void*;     // HWND
using instance_handle = void*;   // HINSTANCE / HMODULE of a process module
using cursor_handle = void*;     // HCURSOR
using d3d_format = std::uint32_t;  // D3DFMT_* value or FOURCC

inline constexpr std::uint32_t make_fourcc(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

inline constexpr d3d_format D3DFMT_NV12 = make_fourcc('N', 'V', '1', '2');
inline constexpr d3d_format D3DFMT_IMC3 = make_fourcc('I', 'M', 'C', '3');
inline constexpr d3d_format D3DFMT_X8R8G8B8 = 22;

inline constexpr std::uint32_t D3D_SDK_VERSION = 32;
inline constexpr std::uint32_t D3DADAPTER_DEFAULT = 0;
inline constexpr std::uint32_t D3DDEVTYPE_HAL = 1;
inline constexpr std::uint32_t D3DCREATE_MULTITHREADED = 0x4;
inline constexpr std::uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
inline constexpr std::uint32_t D3DSWAPEFFECT_DISCARD = 1;
inline constexpr std::uint32_t D3DPRESENTFLAG_VIDEO = 0x10;
inline constexpr std::uint32_t D3DPRESENT_INTERVAL_ONE = 1;
inline constexpr std::uint32_t D3DPOOL_DEFAULT = 0;
inline constexpr std::uint32_t D3DLOCK_READONLY = 0x10;

inline constexpr std::uint32_t vendor_id_amd = 0x1002;
inline constexpr std::uint32_t vendor_id_nvidia = 0x10de;

// GetAdapterIdentifier's answer; the decoder reads VendorId only.
struct D3DADAPTER_IDENTIFIER9 {
  std::uint32_t VendorId;
  std::uint32_t reserved[15];
};
static_assert(sizeof(D3DADAPTER_IDENTIFIER9) == 64);

// Presentation parameters of a device the decoder creates itself.
struct D3DPRESENT_PARAMETERS {
  std::uint32_t BackBufferWidth;
  std::uint32_t BackBufferHeight;
  d3d_format BackBufferFormat;
  std::uint32_t BackBufferCount;
  std::uint32_t MultiSampleType;
  std::uint32_t MultiSampleQuality;
  std::uint32_t SwapEffect;
  window_handle hDeviceWindow;
  std::int32_t Windowed;
  std::int32_t EnableAutoDepthStencil;
  d3d_format AutoDepthStencilFormat;
  std::uint32_t Flags;
  std::uint32_t FullScreen_RefreshRateInHz;
  std::uint32_t PresentationInterval;
};
static_assert(sizeof(D3DPRESENT_PARAMETERS) == 13 * 4 + sizeof(void*) + (sizeof(void*) == 8 ? 4 : 0));

// A surface locked for reading: bytes per row and the first byte.
struct D3DLOCKED_RECT {
  std::int32_t Pitch;
  void* pBits;
};

struct RECT {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
};
static_assert(sizeof(RECT) == 16);

struct D3DSURFACE_DESC {
  d3d_format Format;
  std::uint32_t Width;
  std::uint32_t Height;
  std::uint32_t reserved;
};

class IDirect3DDevice9 : public com_object {};

class IDirect3DSurface9 : public com_object {
 public:
  // Locks the whole surface (rect null) or a part; writes Pitch and pBits.
  virtual hresult LockRect(D3DLOCKED_RECT* locked, const RECT* rect, std::uint32_t flags) = 0;
  virtual hresult GetDesc(D3DSURFACE_DESC* desc) = 0;
  virtual hresult UnlockRect() = 0;
};

class IDirect3D9 : public com_object {
 public:
  virtual hresult GetAdapterIdentifier(std::uint32_t adapter, std::uint32_t flags,
                                       D3DADAPTER_IDENTIFIER9* identifier) = 0;
  // Writes the new device, carrying one reference for the caller, into *device.
  virtual hresult CreateDevice(std::uint32_t adapter, std::uint32_t device_type, window_handle focus_window,
                               std::uint32_t behavior_flags, D3DPRESENT_PARAMETERS* parameters,
                               IDirect3DDevice9** device) = 0;
};

// Entry point of the "d3d9.dll" module.
using Direct3DCreate9_fn = IDirect3D9* (*)(std::uint32_t sdk_version);

}  // namespace vl::hw
