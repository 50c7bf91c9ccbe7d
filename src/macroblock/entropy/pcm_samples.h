// I_PCM samples (ITU-T H.264 7.3.5): their size in bits and their unpacking
// from the slice data into the coefficient buffer.
//
// Threading: on the thread that owns the slice_worker.
#pragma once

#include <cstdint>

namespace vl {

struct slice_worker;

// Unpacks the I_PCM samples starting at byte `data` (clause 7.3.5: 256 luma
// samples, then 64 << (chroma_format_idc - 1) per chroma component, of their
// bit depths, most significant bit first) into the coefficient buffer areas:
// bytes for 8-bit samples, unsigned 16-bit words for deeper ones, row after row.
// Answers the address of the byte after the last sample.
const std::uint8_t* read_pcm_samples(const std::uint8_t* data, slice_worker& sw);

// Bits of the I_PCM samples of a macroblock.
int pcm_sample_bits(int chroma_format_idc, int luma_depth, int chroma_depth);

}  // namespace vl
