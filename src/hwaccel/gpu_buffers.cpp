// Frames and compressed buffers: begin and end frame, buffer mapping, writes
// (with the slice chunk writer), execute and release. The DXVA2 form calls the
// decoder here; a record without one takes the DXVA1 form.
#include "hwaccel/gpu_buffers.h"

#include <cstring>

#include "hwaccel/gpu_dxva1_buffers.h"
#include "hwaccel/platform/dxva_buffers.h"

namespace vl {
namespace {

// The slot's write position must not pass its size: the subtraction is unsigned and would wrap to
// a huge free space. The writers here keep that by checking the room before they advance.
std::uint32_t space(const gpu_buffer_slot& b) { return b.size - gpu_buffer_written(b); }

// The slot changes only after a successful mapping. A non-null start is the mark by which the
// writers, execute and release know a mapped slot.
bool map_slot(gpu_decoder* d, int index) {
  gpu_buffer_slot& b = d->buffers[index];
  std::uint8_t* start = nullptr;
  std::uint32_t size = 0;
  if (!gpu_decoder_map_buffer(d, index, &start, &size)) return false;
  b.start = b.write_position = start;
  b.size = size;
  return true;
}

// For example 1003 gives 1130 / 128 = 8 chunks, that is 1024; an exact multiple stays as it is.
std::uint32_t round_up_chunk(std::uint32_t n) { return (n + gpu_chunk_alignment - 1) / gpu_chunk_alignment * gpu_chunk_alignment; }

// Where a chunk lies in its slice: it starts the slice when it carries the
// start code, and ends it when it takes the whole rest.
std::uint32_t chopping(bool start_code, bool whole_rest) {
  namespace sh = hw::slice_h264_short;
  if (start_code) return whole_rest ? sh::chopping_whole_slice : sh::chopping_first_part;
  return whole_rest ? sh::chopping_last_part : sh::chopping_middle_part;
}

// Index 3: the slice's chunks, executing full buffers and going on in fresh ones.
std::int32_t write_slice(gpu_decoder* d, const std::uint8_t* bytes, std::uint32_t count) {
  gpu_buffer_slot& bitstream = d->buffers[GPU_BUFFER_BITSTREAM];
  gpu_buffer_slot& control = d->buffers[GPU_BUFFER_SLICE_CONTROL];
  // Only the slice control is mapped here; the caller has already mapped the bitstream buffer.
  if (control.start == nullptr && !map_slot(d, GPU_BUFFER_SLICE_CONTROL)) return 0;
  std::uint32_t done = 0;
  bool start_code = true;
  // Remembers that the bitstream buffer is still empty. A chunk refused then can't be helped by
  // another buffer, so the loop gives up instead of executing and mapping forever.
  bool fresh = gpu_buffer_written(bitstream) == 0;
  while (done < count) {
    const std::uint32_t n = gpu_write_h264_slice_chunk(&bitstream, &control, bytes + done, count - done, start_code);
    // The remaining count is above 0 here, so an answer of 0 can only mean that one of the two
    // buffers lacks room.
    if (n == 0) {
      if (fresh) return 0;
      gpu_decoder_execute(d);
      if (!map_slot(d, GPU_BUFFER_BITSTREAM) || !map_slot(d, GPU_BUFFER_SLICE_CONTROL)) return 0;
      fresh = true;
      // Neither the position nor the start-code flag has moved, so the refused chunk is tried
      // again unchanged; a slice refused at its first chunk still gets its start code in the new
      // buffer.
      continue;
    }
    done += n;
    start_code = false;
    fresh = false;
  }
  return 1;
}

}  // namespace

std::int32_t gpu_decoder_begin_frame(gpu_decoder* d, gpu_surface_slot* target) {
  if (target == nullptr) return 0;
  // This comes before the surface check, so the DXVA1 form receives a target whose surface is
  // null.
  if (d->decoder == nullptr) return gpu_dxva1_begin_frame(d, target);
  if (target->surface == nullptr) return 0;
  hw::IDirectXVideoDecoder* dec = d->decoder;
  hw::IDirect3DSurface9* surface = target->surface;
  return hw::succeeded(gpu_with_busy_retry([&] { return dec->BeginFrame(surface, nullptr); })) ? 1 : 0;
}

std::int32_t gpu_decoder_end_frame(gpu_decoder* d, gpu_surface_slot* target) {
  // A null target fails only in the DXVA1 form; the DXVA2 form doesn't look at the target.
  if (d->decoder == nullptr) return target ? gpu_dxva1_end_frame(d, target) : 0;
  return hw::succeeded(d->decoder->EndFrame(nullptr)) ? 1 : 0;
}

bool gpu_decoder_map_buffer(gpu_decoder* d, int index, std::uint8_t** start, std::uint32_t* size) {
  *start = nullptr;
  *size = 0;
  // The type table has entries for just these indices, so the check must precede the lookup.
  if (index < 0 || index >= gpu_mapped_buffer_kinds) return false;
  if (d->decoder == nullptr) return gpu_dxva1_map_buffer(d, index, start, size);
  const std::uint32_t type = d->buffer_types[index];
  void* buffer = nullptr;
  std::uint32_t bytes = 0;
  hw::IDirectXVideoDecoder* dec = d->decoder;
  const hw::hresult hr = gpu_with_busy_retry([&] { return dec->GetBuffer(type, &buffer, &bytes); });
  if (hw::failed(hr)) return false;
  if (buffer == nullptr || bytes == 0) {
    // A mapped buffer that cannot be used is given back at once.
    dec->ReleaseBuffer(type);
    return false;
  }
  *start = static_cast<std::uint8_t*>(buffer);
  *size = bytes;
  return true;
}

std::int32_t gpu_decoder_write_buffer(gpu_decoder* d, int index, const void* bytes, std::uint32_t count) {
  // Tested before the pointer, so a count of 0 succeeds even with null bytes.
  if (index == GPU_BUFFER_NONE || count == 0) return 1;
  if (index < 0 || index > GPU_BUFFER_BITSTREAM || bytes == nullptr) return 0;
  gpu_buffer_slot& b = d->buffers[index];
  if (b.start == nullptr && !map_slot(d, index)) return 0;
  if (index == GPU_BUFFER_BITSTREAM) return write_slice(d, static_cast<const std::uint8_t*>(bytes), count);
  // Comparing with the free space, rather than adding the count to the bytes written, leaves no
  // sum that could overflow.
  if (count > space(b)) return 0;
  std::memcpy(b.write_position, bytes, count);
  b.write_position += count;
  return 1;
}

// With 600 bytes free and a 1000-byte slice, the aligned space is 512: the start code and 509
// bytes fill it, and the record says first part. The caller passes the other 491 bytes later
// without a start code; given room, they're padded to 512 and marked last part.
std::uint32_t gpu_write_h264_slice_chunk(gpu_buffer_slot* bitstream, gpu_buffer_slot* slice_control,
                                         const std::uint8_t* bytes, std::uint32_t count, bool start_code) {
  if (bitstream->start == nullptr || slice_control->start == nullptr) return 0;
  if (space(*slice_control) < hw::slice_h264_short::size) return 0;
  // Rounding the free space down guarantees that the chunk still fits after its length is rounded
  // up to a multiple of 128.
  const std::uint32_t free_aligned = space(*bitstream) / gpu_chunk_alignment * gpu_chunk_alignment;
  if (free_aligned < gpu_chunk_min_space) return 0;
  const std::uint32_t prefix = start_code ? 3 : 0;
  // The subtraction can't wrap, because at least 512 bytes are free at this point.
  const std::uint32_t n = count < free_aligned - prefix ? count : free_aligned - prefix;
  // Taken before the write position advances: the record needs the offset of the chunk's first
  // byte, start code included.
  const std::uint32_t location = gpu_buffer_written(*bitstream);
  std::uint8_t* out = bitstream->write_position;
  if (prefix) {
    out[0] = 0;
    out[1] = 0;
    out[2] = 1;
  }
  std::memcpy(out + prefix, bytes, n);
  const std::uint32_t total = round_up_chunk(prefix + n);
  std::memset(out + prefix + n, 0, total - prefix - n);
  bitstream->write_position += total;

  std::uint8_t* record = slice_control->write_position;
  hw::put_le32(record, hw::slice_h264_short::BSNALunitDataLocation, location);
  // The size covers start code and padding, while the function answers only the slice bytes
  // consumed.
  hw::put_le32(record, hw::slice_h264_short::SliceBytesInBuffer, total);
  // The count is what remained of the slice at this call, so equality means that this chunk ends
  // it.
  hw::put_le16(record, hw::slice_h264_short::wBadSliceChopping, chopping(start_code, n == count));
  slice_control->write_position += hw::slice_h264_short::size;
  return n;
}

std::int32_t gpu_decoder_execute(gpu_decoder* d) {
  if (d->decoder == nullptr) return gpu_dxva1_execute(d);
  std::memset(d->buffer_descs, 0, sizeof d->buffer_descs);
  std::uint32_t n = 0;
  for (int i = 0; i < gpu_buffer_slot_count; ++i) {
    gpu_buffer_slot& b = d->buffers[i];
    // Unmapped slots are skipped and descriptors are counted apart from the slot index, so the
    // array handed to Execute has no gaps.
    if (b.start == nullptr) continue;
    const std::uint32_t type = i < gpu_mapped_buffer_kinds ? d->buffer_types[i] : 0;
    d->buffer_descs[n].CompressedBufferType = type;
    // Must be read before the slot is cleared below, since the length comes from its two pointers.
    d->buffer_descs[n].DataSize = gpu_buffer_written(b);
    ++n;
    d->decoder->ReleaseBuffer(type);
    // Clearing the slot makes the next write map a new buffer instead of writing through a pointer
    // already given back.
    b = gpu_buffer_slot{};
  }
  if (n == 0) return 1;
  d->execute_params.NumCompBuffers = n;
  d->execute_params.pCompressedBuffers = d->buffer_descs;
  d->execute_params.pExtensionData = nullptr;
  return hw::succeeded(d->decoder->Execute(&d->execute_params)) ? 1 : 0;
}

std::int32_t gpu_decoder_release_buffers(gpu_decoder* d) {
  for (int i = 0; i < gpu_buffer_slot_count; ++i) {
    gpu_buffer_slot& b = d->buffers[i];
    if (b.start == nullptr) continue;
    // Higher slots have no entry in the type table, so they are only cleared.
    if (i < gpu_mapped_buffer_kinds) {
      if (d->decoder) {
        d->decoder->ReleaseBuffer(d->buffer_types[i]);
      } else if (d->accelerator) {
        d->accelerator->ReleaseBuffer(d->buffer_types[i], 0);
      }
    }
    b = gpu_buffer_slot{};
  }
  return 1;
}

}  // namespace vl
