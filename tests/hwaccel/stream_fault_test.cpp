// Failure injection through the whole stream: every call of every soft
// object, at each occurrence, fails in each way it can, over a short stream
// of two IDR pictures with field pairs decoded by a host over the soft device
// (the host's manager, a device of the decoder's own, a DXVA1 accelerator, or
// the host's manager with a processor and processed hand-outs).
// A failed set-up answers -1 and the stream decodes on in software,
// bit-exact; a later failure never crashes, hangs or leaks, the pictures taken
// before it and those from the next IDR picture on are bit-exact, and stop and
// close leave nothing alive. A failure of the processor or its service costs
// no picture: a failed processor set-up leaves hardware decoding with the
// decoded surfaces handed out, and a failed blit hands out the decoded surface.
#include <gtest/gtest.h>

#include <algorithm>

#include "hwaccel/platform/test_interface.h"
#include "support/hw_crafted_streams.h"
#include "support/softgpu/hardware_host.h"

namespace vl::test::softgpu {
namespace {

void no_sleep(std::uint32_t) {}

// The key of the first IDR picture the decoder had not started when the
// fault fired.
std::uint32_t recovery_key(const reference_run& ref, std::int64_t fault_counter) {
  for (const reference_structure& s : ref.structures)
    if (s.first_slice.nal.nal_unit_type == 5 && static_cast<std::int64_t>(s.picture_key) >= fault_counter)
      return s.picture_key;
  return ~0u;
}

enum class sweep_device { host_manager, own_device, accelerator, processor };

bool processor_site(const std::string& method) { return method.rfind("SoftProcessor", 0) == 0; }

void configure(soft_world& world, sweep_device device) {
  if (device != sweep_device::processor) return;
  processor_config& p = world.config.processor;
  p.offered = true;
  p.devices = {{hw::D3DFMT_NV12, {hw::DXVA2_VideoProcBobDevice}}};
  p.render_targets = {{hw::DXVA2_VideoProcBobDevice, {hw::D3DFMT_NV12}}};
  p.operations = hw::DXVA2_VideoProcess_NoiseFilter | hw::DXVA2_VideoProcess_DetailFilter;
}

std::string device_name(const ::testing::TestParamInfo<sweep_device>& i) {
  static const char* const names[] = {"host_manager", "own_device", "accelerator", "processor"};
  return names[static_cast<int>(i.param)];
}

class stream_faults : public ::testing::TestWithParam<sweep_device> {};

TEST_P(stream_faults, every_call_fails_in_every_way) {
  const crafted_case stream = two_idrs_with_fields();
  const reference_run ref = run_reference(stream.bytes);
  ASSERT_TRUE(ref.ok);
  test_interface::install_sleep(no_sleep);
  host_options options;
  options.own_device = GetParam() == sweep_device::own_device;
  if (GetParam() == sweep_device::accelerator) options.mode = GPU_MODE_DXVA1;
  if (GetParam() == sweep_device::processor) options.surface_value = 1;
  std::vector<fault_plan::site> sites;
  {
    soft_world world;
    configure(world, GetParam());
    const host_result clean = run_hardware_host(stream.bytes, ref, world, options);
    EXPECT_TRUE(clean.hardware_path);
    EXPECT_TRUE(clean.bad_outputs.empty());
    EXPECT_TRUE(clean.findings.empty());
    if (GetParam() == sweep_device::processor) {
      EXPECT_EQ(clean.processed, clean.outputs);
    }
    sites = world.faults.sites();
  }
  // The sweep reaches the set-up, the passes and the NV12 fetch of the frames.
  std::vector<std::string> methods;
  for (const fault_plan::site& site : sites) methods.push_back(site.method);
  std::vector<const char*> reached;
  switch (GetParam()) {
    case sweep_device::own_device:
      reached = {"CreateWindowExA", "Direct3DCreate9", "SoftDirect3D::CreateDevice"};
      [[fallthrough]];
    case sweep_device::host_manager:
      for (const char* m : {"SoftDecoderService::CreateVideoDecoder", "SoftDecoder::Execute", "SoftSurface::LockRect",
                            "SoftSurface::GetDesc", "SoftSurface::UnlockRect"})
        reached.push_back(m);
      break;
    case sweep_device::accelerator:
      reached = {"SoftAccelerator::GetVideoAcceleratorGUIDs", "SoftAccelerator::GetUncompFormatsSupported",
                 "SoftAccelerator::GetInternalCompBufferInfo", "SoftAccelerator::BeginFrame",
                 "SoftAccelerator::GetBuffer", "SoftAccelerator::Execute", "SoftAccelerator::ReleaseBuffer",
                 "SoftAccelerator::EndFrame"};
      break;
    case sweep_device::processor:
      reached = {"SoftProcessorService::GetVideoProcessorDeviceGuids",
                 "SoftProcessorService::GetVideoProcessorRenderTargets", "SoftProcessorService::GetVideoProcessorCaps",
                 "SoftProcessorService::CreateVideoProcessor", "SoftProcessorService::CreateSurface",
                 "SoftProcessor::GetProcAmpRange", "SoftProcessor::GetFilterPropertyRange",
                 "SoftProcessor::VideoProcessBlt"};
      break;
  }
  for (const char* m : reached) EXPECT_NE(std::find(methods.begin(), methods.end(), m), methods.end()) << m;
  int runs = 0;
  for (const fault_case& c : fault_cases(sites)) {
    SCOPED_TRACE(c.name());
    soft_world world;
    configure(world, GetParam());
    c.arm(world.faults);
    const host_result r = run_hardware_host(stream.bytes, ref, world, options);
    ++runs;
    EXPECT_TRUE(world.faults.fired());
    for (const std::string& f : r.device_findings) ADD_FAILURE() << "protocol: " << f;
    for (const std::string& f : r.leftovers) ADD_FAILURE() << "left over: " << f;
    EXPECT_EQ(r.outputs, static_cast<int>(ref.outputs.size()));
    if (processor_site(c.method)) {
      EXPECT_TRUE(r.hardware_path);
    }
    if (c.method == "SoftProcessor::VideoProcessBlt") {
      EXPECT_EQ(r.processed, r.outputs - 1) << "the failed blit's hand-out alone is the decoded surface";
    }
    const bool costs_pictures = r.hardware_path && !processor_site(c.method);
    const std::uint32_t from = costs_pictures ? recovery_key(ref, r.fault_counter) : 0;
    for (const host_result::output_record& o : r.records) {
      if (!o.after_fault || o.key >= from) {
        EXPECT_FALSE(o.bad) << "picture " << o.key;
      }
    }
  }
  test_interface::install_sleep(nullptr);
  EXPECT_GT(runs, 100);
  RecordProperty("runs", runs);
}

INSTANTIATE_TEST_SUITE_P(devices, stream_faults,
                         ::testing::Values(sweep_device::host_manager, sweep_device::own_device,
                                           sweep_device::accelerator, sweep_device::processor),
                         device_name);

}  // namespace
}  // namespace vl::test::softgpu
