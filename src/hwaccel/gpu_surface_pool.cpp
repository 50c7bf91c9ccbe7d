/*
 * Hands out a fixed set of hardware surfaces and counts their users. Creation makes slots, an
 * array of null surface pointers and a full semaphore; the pool's owner then fills the array, as
 * the render-target set-up does through CreateSurface. A take waits for a semaphore unit, then
 * claims a free slot under the pool lock, and the release that brings the use count back to 0
 * returns that unit. Holders call acquire, release and mapping through the function pointers in
 * the slot. Mapping takes no pool lock, so the caller must hold a use of the slot meanwhile.
 */
#include "hwaccel/gpu_surface_pool.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "hwaccel/gpu_decoder.h"

namespace vl {
namespace {

void install_slot(gpu_surface_slot& s, gpu_surface_pool* pool, std::uint32_t index, gpu_decoder* owner) {
  s.acquire = gpu_surface_acquire;
  s.release = gpu_surface_release;
  s.index = gpu_surface_index;
  s.map_for_cpu = gpu_surface_map_for_cpu;
  s.d3d_surface = gpu_surface_d3d_surface;
  s.use_count = 0;
  s.index_in_pool = index;
  s.pool = pool;
  s.surface = nullptr;
  s.owner = owner;
}

}  // namespace

// `pool` must come zeroed or with its lock already made, since lock_ready is read before it is set
// and last_index is not set here.
bool gpu_pool_create(gpu_decoder* owner, gpu_surface_pool* pool, std::uint32_t count) {
  pool->count = count;
  if (!pool->lock_ready) {
    mutex_init(&pool->lock);
    pool->lock_ready = 1;
  }
  if (count == 0 || count > gpu_pool_max_slots) return false;
  pool->slots = static_cast<gpu_surface_slot*>(owner->alloc(sizeof(gpu_surface_slot) * count));
  if (pool->slots == nullptr) return false;
  std::memset(pool->slots, 0, sizeof(gpu_surface_slot) * count);
  pool->surfaces = static_cast<hw::IDirect3DSurface9**>(owner->alloc(sizeof(hw::IDirect3DSurface9*) * count));
  if (pool->surfaces == nullptr) return false;
  std::memset(pool->surfaces, 0, sizeof(hw::IDirect3DSurface9*) * count);
  // Starts with all `count` units available, matching slots whose use counts all start at 0.
  if (semaphore_create(&pool->semaphore, static_cast<std::int32_t>(count), static_cast<std::int32_t>(count)) != 0)
    return false;
  for (std::uint32_t i = 0; i < count; ++i) install_slot(pool->slots[i], pool, i, owner);
  return true;
}

// Use counts are not looked at, so no slot may still be in use: the slot array is freed with the
// rest. `count` keeps its value.
void gpu_pool_destroy(gpu_decoder* owner, gpu_surface_pool* pool) {
  if (pool->surfaces) {
    for (std::uint32_t i = 0; i < pool->count; ++i) {
      if (pool->surfaces[i]) pool->surfaces[i]->Release();
      pool->surfaces[i] = nullptr;
    }
    owner->free(pool->surfaces);
    pool->surfaces = nullptr;
  }
  if (pool->slots) {
    owner->free(pool->slots);
    pool->slots = nullptr;
  }
  if (pool->semaphore) semaphore_close(&pool->semaphore);
  if (pool->lock_ready) {
    mutex_destroy(&pool->lock);
    pool->lock_ready = 0;
  }
}

gpu_surface_slot* gpu_pool_take_free(gpu_surface_pool* pool) {
  if (pool == nullptr || pool->slots == nullptr || pool->semaphore == nullptr || pool->count == 0) return nullptr;
  // The unit this wait takes belongs to the slot handed out below.
  semaphore_wait(&pool->semaphore, -1);
  lock_guard hold(pool->lock);
  // In a zeroed pool of 4 the first takes give slots 1, 2, 3 and then 0, as i = 4 wraps.
  std::uint32_t i = pool->last_index + 1;
  for (std::uint32_t n = 0; n < pool->count; ++n, ++i) {
    if (i >= pool->count) i = 0;
    gpu_surface_slot& s = pool->slots[i];
    if (s.use_count == 0) {
      // Set directly, as the unit is already taken; gpu_surface_acquire would lock again and wait
      // for a second one.
      s.use_count = 1;
      s.surface = pool->surfaces ? pool->surfaces[i] : nullptr;
      pool->last_index = i;
      return &s;
    }
  }
  semaphore_release(&pool->semaphore, nullptr);
  return nullptr;
}

gpu_surface_slot* gpu_decoder_get_free_surface(gpu_decoder* d) {
  return d ? gpu_pool_take_free(&d->decoder_pool) : nullptr;
}

// A slot in use already owns its unit, so a further user only raises the count. If two callers
// both find 0, each waits for a unit; the first makes the count 1, the second gives its unit back
// and makes it 2.
std::int32_t gpu_surface_acquire(gpu_surface_slot* s) {
  gpu_surface_pool& pool = *s->pool;
  {
    lock_guard hold(pool.lock);
    if (s->use_count > 0) return ++s->use_count;
  }
  // A free slot takes a semaphore unit, waited for outside the lock.
  semaphore_wait(&pool.semaphore, -1);
  lock_guard hold(pool.lock);
  // A taker may have claimed the slot meanwhile with a unit of its own.
  if (s->use_count > 0) semaphore_release(&pool.semaphore, nullptr);
  return ++s->use_count;
}

std::int32_t gpu_surface_release(gpu_surface_slot* s) {
  gpu_surface_pool& pool = *s->pool;
  lock_guard hold(pool.lock);
  assert(s->use_count > 0 && "surface released more often than acquired");
  // Where assert is compiled out, this keeps a surplus release from adding a unit that no free
  // slot backs.
  if (s->use_count <= 0) return s->use_count;
  // Going from 2 to 1 leaves the semaphore alone; only 1 to 0 returns the unit.
  if (--s->use_count == 0) semaphore_release(&pool.semaphore, nullptr);
  return s->use_count;
}

std::int32_t gpu_surface_index(gpu_surface_slot* s) { return static_cast<std::int32_t>(s->index_in_pool); }

hw::IDirect3DSurface9* gpu_surface_d3d_surface(gpu_surface_slot* s) { return s->surface; }

std::int32_t gpu_surface_map_for_cpu(gpu_surface_slot* s, picture_descriptor* out, const gpu_surface_reader* reader) {
  if (out) std::memset(out, 0, sizeof *out);
  const gpu_decoder* d = s->owner;
  if (d == nullptr || d->decoder == nullptr || s->surface == nullptr || out == nullptr) return 0;
  hw::D3DLOCKED_RECT locked{};
  if (hw::failed(s->surface->LockRect(&locked, nullptr, hw::D3DLOCK_READONLY))) return 0;
  hw::D3DSURFACE_DESC desc{};
  int answer = 1;
  // Another format skips the reader yet still answers 1, which is why gpu_copy_held_surface also
  // tests its own `done` flag.
  if (hw::succeeded(s->surface->GetDesc(&desc)) && desc.Format == hw::D3DFMT_NV12) {
    // The pitch is at least the width and, padded as drivers pad rows, not
    // beyond twice the width or 4 KiB more than it: a larger one would read
    // past the surface.
    const std::uint32_t pitch = locked.Pitch > 0 ? static_cast<std::uint32_t>(locked.Pitch) : 0;
    // For a width of 1920 the pitch may reach max(3840, 6016) = 6016; for 5000 it may reach
    // max(10000, 9096) = 10000.
    const bool plausible = locked.pBits != nullptr && desc.Width > 0 && desc.Height > 0 && desc.Width <= d->width &&
                           desc.Height <= d->height && pitch >= desc.Width &&
                           pitch <= std::max(2 * desc.Width, desc.Width + 4096);
    if (plausible) {
      auto* base = static_cast<std::uint8_t*>(locked.pBits);
      out->width = static_cast<std::int32_t>(desc.Width);
      out->height = static_cast<std::int32_t>(desc.Height);
      out->fourcc = hw::D3DFMT_NV12;
      out->plane[0] = base;
      // With a pitch of 2048 and a height of 1088 the chroma starts 2,228,224 bytes after the
      // luma.
      out->plane[1] = base + std::size_t{static_cast<std::uint32_t>(locked.Pitch)} * desc.Height;
      out->stride[0] = locked.Pitch;
      out->stride[1] = locked.Pitch;
      if (reader && reader->read) reader->read(reader->context, *out);
      out->plane[0] = out->plane[1] = nullptr;
    } else {
      answer = 0;
    }
  }
  // Reached on every path after a successful LockRect, an implausible answer included.
  s->surface->UnlockRect();
  return answer;
}

}  // namespace vl
