// The hardware decoder of one stream: a record whose first thirteen words are
// operation slots, always called with the record, followed by the state of the
// video-acceleration form it drives.
//
// Two forms share the record and the slot order: the DXVA2 form decodes
// through an IDirectXVideoDecoder over a Direct3D 9 device manager (the
// host's, or one of the decoder's own on a hidden window) and may hold a video
// processor with four render targets for output processing; the DXVA1 form
// decodes through the host's IAMVideoAccelerator, and its slot 10 is null.
// Every operation that differs chooses by the decoder interface: present
// means DXVA2, absent DXVA1.
//
// Ownership: every interface pointer holds one reference, released by slot 8
// (destroy), which also undoes a set-up that stopped halfway. The record uses
// the memory functions it was allocated with (the C library's unless a lookup
// answers others) for itself and its pools' arrays.
//
// Threading: no lock of its own. Everything but the surface operations of the
// pools runs on the thread that drives the stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hwaccel/gpu_surface_pool.h"
#include "hwaccel/platform/dxva1_accelerator.h"
#include "hwaccel/platform/host_system.h"
#include "hwaccel/platform/video_acceleration.h"
#include "hwaccel/platform/video_processor.h"
#include "vl_hb_dec_avc.h"

namespace vl {

// Logical compressed-buffer indices; the record's type table maps them to the
// form's buffer types.
enum gpu_buffer_index : int {
  GPU_BUFFER_PICTURE_PARAMS = 0,
  GPU_BUFFER_IQ_MATRIX = 1,
  GPU_BUFFER_SLICE_CONTROL = 2,
  GPU_BUFFER_BITSTREAM = 3,
  GPU_BUFFER_NONE = 4,  // accepted and ignored by write buffer
};
inline constexpr int gpu_buffer_slot_count = 18;
inline constexpr int gpu_mapped_buffer_kinds = 4;  // indices 0 to 3 are ever mapped
inline constexpr std::uint32_t gpu_render_targets = 4;
inline constexpr int gpu_procamp_ranges = 4;
// Entries of the record's procamp_ranges.
enum gpu_procamp_index : int {
  GPU_PROCAMP_BRIGHTNESS = 0,
  GPU_PROCAMP_CONTRAST = 1,
  GPU_PROCAMP_HUE = 2,
  GPU_PROCAMP_SATURATION = 3,
};
inline constexpr int gpu_filter_ranges = 13;  // by filter property 1 to 12; entry 0 stays zero

// Bitstream chunks start 128-aligned and are padded to a multiple of 128; a
// chunk needs at least this much aligned free space.
inline constexpr std::uint32_t gpu_chunk_alignment = 128;
inline constexpr std::uint32_t gpu_chunk_min_space = 512;

// BeginFrame and GetBuffer are tried again after a 1 ms sleep while the driver
// says it is busy, at most this many times (about 2 s), so that a stuck driver
// cannot hang the host's thread.
inline constexpr int gpu_busy_retry_limit = 2000;

// One mapped compressed buffer; start null: not mapped.
struct gpu_buffer_slot {
  std::uint32_t size;
  std::uint8_t* start;
  std::uint8_t* write_position;
};
// The bytes written into a mapped buffer so far.
inline std::uint32_t gpu_buffer_written(const gpu_buffer_slot& b) {
  return static_cast<std::uint32_t>(b.write_position - b.start);
}

using gpu_alloc_fn = void* (*)(std::size_t bytes);
using gpu_free_fn = void (*)(void* block);

struct gpu_decoder {
  gpu_surface_slot* (*get_free_surface)(gpu_decoder* d);                                        // 0
  std::int32_t (*noop)(gpu_decoder* d);                                                         // 1
  std::int32_t (*begin_frame)(gpu_decoder* d, gpu_surface_slot* target);                        // 2
  std::int32_t (*end_frame)(gpu_decoder* d, gpu_surface_slot* target);                          // 3
  void* empty_slot4;                                                                            // 4
  std::int32_t (*write_buffer)(gpu_decoder* d, int index, const void* bytes, std::uint32_t count);  // 5
  std::int32_t (*execute)(gpu_decoder* d);                                                      // 6
  std::int32_t (*release_buffers)(gpu_decoder* d);                                              // 7
  void (*destroy)(gpu_decoder* d);                                                              // 8
  std::int32_t (*adapter_identifier)(gpu_decoder* d, hw::D3DADAPTER_IDENTIFIER9* identifier);   // 9
  // Slot 10 (DXVA2 only): the processor's copy with fixed choices.
  std::int32_t (*blit)(gpu_decoder* d, gpu_surface_slot* source, gpu_surface_slot** result,
                       std::int32_t field_order);                                               // 10
  void* empty_slot11;                                                                           // 11
  // Slot 12: writes the surface to hand out, with one use for the holder.
  std::int32_t (*process_output)(gpu_decoder* d, gpu_surface_slot* source, gpu_surface_slot** result,
                                 const std::uint8_t* field_order);

  hw::window_handle hidden_window;
  hw::IDirect3DDeviceManager9* device_manager;
  hw::IDirectXVideoDecoderService* decoder_service;
  hw::IDirectXVideoDecoder* decoder;  // non-null exactly in a set-up DXVA2 form
  hw::IDirectXVideoProcessorService* processor_service;
  hw::IDirectXVideoProcessor* processor;
  hw::IDirect3D9* d3d;
  hw::IDirect3DDevice9* own_device;
  hw::device_handle device_handle;  // invalid_device_handle while none is open
  gpu_surface_pool decoder_pool;
  gpu_surface_pool render_target_pool;
  gpu_buffer_slot buffers[gpu_buffer_slot_count];
  hw::DXVA2_DecodeExecuteParams execute_params;
  hw::DXVA2_DecodeBufferDesc buffer_descs[gpu_buffer_slot_count];
  hw::guid decoder_guid;
  hw::DXVA2_ConfigPictureDecode config;
  hw::DXVA2_VideoDesc video_desc;
  // The video processor's state (DXVA2 form).
  hw::DXVA2_VideoDesc processor_desc;
  hw::DXVA2_VideoProcessorCaps processor_caps;
  hw::DXVA2_ValueRange procamp_ranges[gpu_procamp_ranges];
  hw::DXVA2_ValueRange filter_ranges[gpu_filter_ranges];
  // The DXVA1 form's state.
  hw::IAMVideoAccelerator* accelerator;  // null in the DXVA2 form
  hw::DXVA_ConfigPictureDecode dxva1_config;
  hw::AMVACompBufferInfo dxva1_buffer_info[hw::dxva1_buffer_type_count];  // by DXVA1 buffer type
  hw::DXVA_BufferDescription dxva1_descs[gpu_buffer_slot_count];
  hw::AMVABUFFERINFO dxva1_buffer_infos[gpu_buffer_slot_count];
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t surface_count;
  hw::module_handle d3d9_module;
  hw::module_handle dxva2_module;
  const std::uint32_t* buffer_types;  // gpu_mapped_buffer_kinds entries
  gpu_alloc_fn alloc;
  gpu_free_fn free;
};

static_assert(offsetof(gpu_decoder, write_buffer) == 5 * sizeof(void*));
static_assert(offsetof(gpu_decoder, destroy) == 8 * sizeof(void*));
static_assert(offsetof(gpu_decoder, process_output) == 12 * sizeof(void*));
static_assert(offsetof(gpu_decoder, hidden_window) == 13 * sizeof(void*));

// Buffer types by logical index.
inline constexpr std::uint32_t gpu_dxva2_buffer_types[gpu_mapped_buffer_kinds] = {
    hw::DXVA2_PictureParametersBufferType, hw::DXVA2_InverseQuantizationMatrixBufferType,
    hw::DXVA2_SliceControlBufferType, hw::DXVA2_BitstreamDataBufferType};
inline constexpr std::uint32_t gpu_dxva1_buffer_types[gpu_mapped_buffer_kinds] = {
    hw::DXVA_PictureDecodeBufferType, hw::DXVA_InverseQuantizationMatrixBufferType, hw::DXVA_SliceControlBufferType,
    hw::DXVA_BitStreamDateBufferType};

// The first steps of both constructors: the memory functions (`lookup`'s
// "malloc" and "free", each the C library's when not answered), the zeroed
// record, its slots (slot 10 only when `with_blit`), no device handle, the
// size, the surface count, the profile and the buffer-type table. Null when
// the record cannot be had.
gpu_decoder* gpu_decoder_allocate(resource_lookup lookup, const hw::guid* decoder_guid, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t surface_count, const std::uint32_t* buffer_types,
                                  bool with_blit);

// A new DXVA2 decoder for `decoder_guid` (DXVA2_ModeH264_E or _F) at width x
// height with `surface_count` decoding surfaces, over `device_manager` (which
// gains a reference the decoder releases) or, when null, over a device of its
// own. Memory from `lookup`'s "malloc" and "free" (each the C library's when
// not answered; both without a lookup). Null when the record cannot be had or
// the set-up fails; the host's manager then keeps exactly its own references.
gpu_decoder* gpu_decoder_create_dxva2(resource_lookup lookup, hw::IDirect3DDeviceManager9* device_manager,
                                      const hw::guid* decoder_guid, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t surface_count);

// Slot 8: releases in this order the pools, the processor and its service,
// the decoder and its service, the device handle and the manager, the own
// device and Direct3D object, the window, the accelerator, the two modules and
// the record. Each step acts only on what exists. Null does nothing.
void gpu_decoder_destroy(gpu_decoder* d);
// Slot 9: fills `identifier` for adapter 0 through a Direct3D object of its own
// ("d3d9.dll"). Answers 1 on success, 0 when the module, its entry point, the
// object or the query fails. Neither reads nor writes the decoder.
std::int32_t gpu_decoder_adapter_identifier(gpu_decoder* d, hw::D3DADAPTER_IDENTIFIER9* identifier);
// Slot 1: answers 0.
std::int32_t gpu_decoder_noop_slot(gpu_decoder* d);
// True when the two 16-byte ids are equal byte for byte.
bool gpu_guid_equal(const hw::guid* a, const hw::guid* b);

}  // namespace vl
