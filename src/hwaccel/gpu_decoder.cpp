/*
 * Builds the decoder record, fills its operation slots and tears it down again. Creation allocates
 * and zeroes the record, takes a reference on the host's device manager and then runs the DXVA2
 * set-up. If that fails, the record's own destroy slot undoes whatever was reached, which works
 * because null pointers and the invalid device handle mark what was never made. The record keeps
 * the free function it was created with, so destroying it needs no other argument.
 */
#include "hwaccel/gpu_decoder.h"

#include <cstdlib>
#include <cstring>

#include "hwaccel/gpu_buffers.h"
#include "hwaccel/gpu_dxva2_setup.h"
#include "hwaccel/gpu_output.h"

namespace vl {
namespace {

void* crt_alloc(std::size_t bytes) { return std::malloc(bytes); }
void crt_free(void* block) { std::free(block); }

// Runs after the record is zeroed: the two empty slots aren't written here and stay null from
// that.
void install_slots(gpu_decoder& d, bool with_blit) {
  d.get_free_surface = gpu_decoder_get_free_surface;
  d.noop = gpu_decoder_noop_slot;
  d.begin_frame = gpu_decoder_begin_frame;
  d.end_frame = gpu_decoder_end_frame;
  d.write_buffer = gpu_decoder_write_buffer;
  d.execute = gpu_decoder_execute;
  d.release_buffers = gpu_decoder_release_buffers;
  d.destroy = gpu_decoder_destroy;
  d.adapter_identifier = gpu_decoder_adapter_identifier;
  d.blit = with_blit ? gpu_decoder_blit : nullptr;
  d.process_output = gpu_decoder_process_output;
}

// Takes the pointer by reference and nulls it, so releasing the same member again does nothing.
template <class T>
void release_interface(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

gpu_decoder* gpu_decoder_allocate(resource_lookup lookup, const hw::guid* decoder_guid, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t surface_count, const std::uint32_t* buffer_types,
                                  bool with_blit) {
  if (decoder_guid == nullptr) return nullptr;
  gpu_alloc_fn alloc = crt_alloc;
  gpu_free_fn release = crt_free;
  if (lookup) {
    if (auto a = reinterpret_cast<gpu_alloc_fn>(lookup("malloc"))) alloc = a;
    if (auto f = reinterpret_cast<gpu_free_fn>(lookup("free"))) release = f;
  }
  auto* d = static_cast<gpu_decoder*>(alloc(sizeof(gpu_decoder)));
  if (d == nullptr) return nullptr;
  std::memset(static_cast<void*>(d), 0, sizeof *d);
  d->alloc = alloc;
  d->free = release;
  install_slots(*d, with_blit);
  // Destroy closes a handle that differs from this value, so the mark must be in place before a
  // set-up step can fail.
  d->device_handle = hw::invalid_device_handle;
  d->width = width;
  d->height = height;
  d->surface_count = surface_count;
  d->decoder_guid = *decoder_guid;
  // Only the pointer is kept, so the table must outlive the record.
  d->buffer_types = buffer_types;
  return d;
}

gpu_decoder* gpu_decoder_create_dxva2(resource_lookup lookup, hw::IDirect3DDeviceManager9* device_manager,
                                      const hw::guid* decoder_guid, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t surface_count) {
  gpu_decoder* d =
      gpu_decoder_allocate(lookup, decoder_guid, width, height, surface_count, gpu_dxva2_buffer_types, true);
  if (d == nullptr) return nullptr;
  d->device_manager = device_manager;
  // Taken before the set-up, so that destroy on the failure path gives back exactly this
  // reference.
  if (device_manager) device_manager->AddRef();
  if (!gpu_decoder_init_dxva2(d)) {
    d->destroy(d);
    return nullptr;
  }
  return d;
}

void gpu_decoder_destroy(gpu_decoder* d) {
  if (d == nullptr) return;
  gpu_pool_destroy(d, &d->decoder_pool);
  gpu_pool_destroy(d, &d->render_target_pool);
  release_interface(d->processor);
  release_interface(d->processor_service);
  release_interface(d->decoder);
  release_interface(d->decoder_service);
  if (d->device_manager) {
    // The handle is closed through the manager, so this must precede the manager's release.
    if (d->device_handle != hw::invalid_device_handle) d->device_manager->CloseDeviceHandle(d->device_handle);
    d->device_handle = hw::invalid_device_handle;
    release_interface(d->device_manager);
  }
  release_interface(d->own_device);
  release_interface(d->d3d);
  if (d->hidden_window) hw::DestroyWindow(d->hidden_window);
  d->hidden_window = nullptr;
  release_interface(d->accelerator);
  // The modules go after the interfaces, whose code may live in them; unloading first could leave
  // the Release calls without code to run.
  if (d->dxva2_module) hw::FreeLibrary(d->dxva2_module);
  if (d->d3d9_module) hw::FreeLibrary(d->d3d9_module);
  gpu_free_fn release = d->free;
  release(d);
}

std::int32_t gpu_decoder_adapter_identifier(gpu_decoder*, hw::D3DADAPTER_IDENTIFIER9* identifier) {
  hw::module_handle m = hw::LoadLibraryA("d3d9.dll");
  if (m == nullptr) return 0;
  // Starting from failure lets a missing entry point or a failed object creation answer 0 without
  // branches of their own.
  hw::hresult hr = hw::E_FAIL;
  if (auto create = reinterpret_cast<hw::Direct3DCreate9_fn>(hw::GetProcAddress(m, "Direct3DCreate9"))) {
    if (hw::IDirect3D9* d3d = create(hw::D3D_SDK_VERSION)) {
      hr = identifier ? d3d->GetAdapterIdentifier(hw::D3DADAPTER_DEFAULT, 0, identifier) : hw::E_FAIL;
      // The object must be gone before its module is freed below.
      d3d->Release();
    }
  }
  hw::FreeLibrary(m);
  return hw::succeeded(hr) ? 1 : 0;
}

std::int32_t gpu_decoder_noop_slot(gpu_decoder*) { return 0; }

// Both pointers are dereferenced unchecked, so neither may be null.
bool gpu_guid_equal(const hw::guid* a, const hw::guid* b) { return hw::guid_bytes_equal(*a, *b); }

}  // namespace vl
