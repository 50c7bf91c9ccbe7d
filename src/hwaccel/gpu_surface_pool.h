// Surface pools: a fixed set of hardware surfaces, each wrapped in a
// `gpu_surface_slot` with a use count, and a counting semaphore that makes a
// taker wait while every surface is in use.
//
// Invariant: while every acquire is matched by a release, the semaphore's count
// equals the number of slots whose use count is 0.
//
// Threading: one lock per pool covers every use-count change and the scan of
// `gpu_pool_take_free`; the semaphore is waited on outside that lock. Takes run
// on the thread that drives the stream; acquires and releases may come from any
// thread (the host returns surfaces from where it likes).
#pragma once

#include <cstdint>

#include "hwaccel/platform/direct3d9.h"
#include "platform/os_wrappers.h"
#include "vl_hb_dec_avc.h"

namespace vl {

struct gpu_decoder;
struct gpu_surface_slot;
struct gpu_surface_pool;

// More slots than any pool holds: a larger count is refused before it sizes
// the arrays.
inline constexpr std::uint32_t gpu_pool_max_slots = 0x10000;

// Called by `gpu_surface_map_for_cpu` while the surface is locked, with the
// NV12 description of its planes; the plane addresses are valid only inside it.
struct gpu_surface_reader {
  void (*read)(void* context, const picture_descriptor& planes);
  void* context;
};

struct gpu_surface_slot {
  std::int32_t (*acquire)(gpu_surface_slot* slot);
  std::int32_t (*release)(gpu_surface_slot* slot);
  std::int32_t (*index)(gpu_surface_slot* slot);
  std::int32_t (*map_for_cpu)(gpu_surface_slot* slot, picture_descriptor* description,
                              const gpu_surface_reader* reader);
  hw::IDirect3DSurface9* (*d3d_surface)(gpu_surface_slot* slot);
  std::int32_t use_count;  // 0: free
  std::uint32_t index_in_pool;
  gpu_surface_pool* pool;
  hw::IDirect3DSurface9* surface;  // no reference of its own; copied from the pool at each take
  gpu_decoder* owner;
};

struct gpu_surface_pool {
  gpu_surface_slot* slots;
  hw::IDirect3DSurface9** surfaces;  // `count` entries, each holding one reference, or null
  std::uint32_t count;
  std::uint32_t last_index;  // the slot handed out most recently
  os_handle semaphore;
  critical_section lock;
  std::int32_t lock_ready;
};

// Creates `count` slots, `count` null surface entries and the semaphore (initial
// and maximum count `count`) with the decoder's memory functions. False when
// an array or the semaphore cannot be had (a count of 0 or above 65,536
// included); what was made stays in the pool for `gpu_pool_destroy`.
[[nodiscard]] bool gpu_pool_create(gpu_decoder* owner, gpu_surface_pool* pool, std::uint32_t count);
// Releases every surface, frees both arrays, closes the semaphore. Safe on a
// zeroed or half-made pool.
void gpu_pool_destroy(gpu_decoder* owner, gpu_surface_pool* pool);
// Waits (without time-out) for a free slot, takes it with use count 1 and the
// semaphore unit it waited for, round robin after the last one handed out.
// Null when the pool has no slots, or (only when the counts disagree with the
// semaphore) when the scan finds none free.
gpu_surface_slot* gpu_pool_take_free(gpu_surface_pool* pool);

// Slot 0 of the gpu_decoder: `gpu_pool_take_free` on the decoder surface pool.
gpu_surface_slot* gpu_decoder_get_free_surface(gpu_decoder* decoder);

// The five slot operations. Acquire and release answer the new use count; a
// release at count 0 or below changes nothing and answers the count.
std::int32_t gpu_surface_acquire(gpu_surface_slot* slot);
std::int32_t gpu_surface_release(gpu_surface_slot* slot);
std::int32_t gpu_surface_index(gpu_surface_slot* slot);
hw::IDirect3DSurface9* gpu_surface_d3d_surface(gpu_surface_slot* slot);
// Zeroes `description`, locks the surface read-only and, when it is NV12 with a
// pitch of at least its width, a non-null first byte and a size within the
// decoder's, describes it (width, height, "NV12", luma plane, interleaved UV
// plane `Pitch` x height bytes later, both strides `Pitch`) and hands that to
// `reader` (may be null) before unlocking. The plane pointers are cleared again
// after the unlock. Answers 0 without a DXVA2 decoder, when the lock fails or
// when the device's answer is not plausible; 1 otherwise, also when the
// description failed or the format is not NV12 (FOURCC left 0).
std::int32_t gpu_surface_map_for_cpu(gpu_surface_slot* slot, picture_descriptor* description,
                                     const gpu_surface_reader* reader);

}  // namespace vl
