// The software device's DXVA1 accelerator, as a host hands it to the stream.
// It answers from its script (the profiles, their format count, the probe and
// lock replies, the compressed-buffer sizes), holds NV12 surfaces addressed by
// their index, hands out one buffer per type at index 0, and checks the
// protocol of every pass:
// - BeginFrame only outside a frame, on one of its surfaces, with the index
//   again as its 16-bit input data and no output; a picture's first pass
//   never on a surface whose picture is still in use (the world's
//   `surface_in_use`);
// - GetBuffer of types 1, 5, 6 and 7 only, index 0, not read-only, each taken
//   once until released, only inside a frame;
// - Execute(0x01000000) inside a frame with one 40-byte description per
//   buffer and a 4-byte output word; every description carries only its type,
//   index 0, offset 0 and a size within the buffer, names a buffer still
//   taken, and matches its AMVABUFFERINFO; every taken buffer is described;
// - ReleaseBuffer after the Execute that submitted the buffer (a release
//   before it gives the buffer back unsubmitted);
// - EndFrame inside a frame, with the index of its BeginFrame as its data and
//   no buffer still taken.
// The probe and lock queries are checked against the records the stream must
// send. Each pass goes into a pass record, its buffer types written as the
// DXVA2 ones, and through the world's `on_pass` to the verifying decoder,
// unless a call of the pass failed.
#pragma once

#include <cstdint>
#include <vector>

#include "hwaccel/platform/dxva1_accelerator.h"
#include "support/softgpu/soft_buffer_slots.h"
#include "support/softgpu/soft_world.h"

namespace vl::test::softgpu {

class SoftSurface;

// What the accelerator answers.
struct accelerator_script {
  // GetVideoAcceleratorGUIDs, in the driver's order.
  std::vector<hw::guid> guids{hw::DXVA2_ModeH264_E};
  // GetUncompFormatsSupported of any listed profile.
  std::uint32_t formats = 1;
  hw::hresult formats_answer = hw::S_OK;
  // The probe's answer and reply: when `proposed_raw` is not 0 the reply is a
  // configuration of the accelerator's own (bConfigBitstreamRaw as given,
  // bConfigHostInverseScan 0), marked as a proposal by the reply flag 0x100
  // unless `reply_flag` is false; otherwise the reply stays zero.
  hw::hresult probe_answer = hw::S_OK;
  std::uint8_t proposed_raw = 0;
  bool reply_flag = true;
  hw::hresult lock_answer = hw::S_OK;
  // Compressed-buffer sizes by type (1, 5, 6, 7) and how many records
  // GetInternalCompBufferInfo writes.
  std::uint32_t picture_params_bytes = 4096;
  std::uint32_t qmatrix_bytes = 4096;
  std::uint32_t slice_control_bytes = 10 * 4096;
  std::uint32_t bitstream_bytes = 1 << 20;
  std::uint32_t info_records = hw::dxva1_buffer_type_count;
};

class SoftAccelerator final : public soft_object<hw::IAMVideoAccelerator> {
 public:
  // `surfaces` NV12 surfaces of width x height at the world's pitch.
  SoftAccelerator(soft_world& w, std::uint32_t width, std::uint32_t height, std::uint32_t surfaces);

  hw::hresult GetVideoAcceleratorGUIDs(std::uint32_t* count, hw::guid* guids) override;
  hw::hresult GetUncompFormatsSupported(const hw::guid* profile, std::uint32_t* count,
                                        hw::DDPIXELFORMAT* formats) override;
  hw::hresult GetInternalCompBufferInfo(std::uint32_t* count, hw::AMVACompBufferInfo* info) override;
  hw::hresult BeginFrame(const hw::AMVABeginFrameInfo* info) override;
  hw::hresult EndFrame(const hw::AMVAEndFrameInfo* info) override;
  hw::hresult GetBuffer(std::uint32_t type, std::uint32_t index, std::int32_t read_only, void** buffer,
                        std::int32_t* stride) override;
  hw::hresult ReleaseBuffer(std::uint32_t type, std::uint32_t index) override;
  hw::hresult Execute(std::uint32_t function, const void* input, std::uint32_t input_size, void* output,
                      std::uint32_t output_size, std::uint32_t buffer_count,
                      const hw::AMVABUFFERINFO* buffers) override;

  accelerator_script script;

  std::uint32_t surface_count() const { return static_cast<std::uint32_t>(surfaces_.size()); }
  SoftSurface* surface(std::uint32_t i) const { return surfaces_[i]; }
  int passes() const { return frame_.passes; }
  // The query records the stream sent, in order (probe, lock).
  const std::vector<hw::DXVA_ConfigPictureDecode>& queries() const { return queries_; }
  // The descriptions and buffer list of every decoding Execute, in order.
  struct execute_call {
    std::vector<hw::DXVA_BufferDescription> descriptions;
    std::vector<hw::AMVABUFFERINFO> buffers;
    std::uint32_t input_size, output_size;
  };
  const std::vector<execute_call>& executes() const { return executes_; }
  // Each frame's surface index and the 16-bit copies its BeginFrame and
  // EndFrame carried.
  struct frame_call {
    std::uint32_t index;
    std::uint16_t begin_data, end_data;
  };
  const std::vector<frame_call>& frames() const { return frames_; }

 private:
  ~SoftAccelerator() override;
  std::uint32_t bytes_of(int slot) const;
  hw::hresult query(std::uint32_t function, const void* input, std::uint32_t input_size, void* output,
                    std::uint32_t output_size, std::uint32_t buffer_count, const hw::AMVABUFFERINFO* buffers);

  std::vector<SoftSurface*> surfaces_;  // one reference each
  soft_buffer_slots buffers_;  // `submitted`: executed since it was taken
  soft_pass_frame frame_;
  std::vector<hw::DXVA_ConfigPictureDecode> queries_;
  std::vector<execute_call> executes_;
  std::vector<frame_call> frames_;
};

}  // namespace vl::test::softgpu
