// Failure injection through the whole stream: every call of every soft
// object, at each occurrence, fails in each way it can, over a short stream
// of two IDR pictures with field pairs decoded by a host over the soft device.
// A failed set-up answers -1 and the stream decodes on in software,
// bit-exact; a later failure never crashes, hangs or leaks, the pictures taken
// before it and those from the next IDR picture on are bit-exact, and stop and
// close leave nothing alive.
#include <gtest/gtest.h>

#include <algorithm>

#include "hwaccel/gpu_decoder.h"
#include "hwaccel/platform/host_system.h"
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

class stream_faults : public ::testing::TestWithParam<bool> {};

// Over the host's device manager, and over a device of the decoder's own.
TEST_P(stream_faults, every_call_fails_in_every_way) {
  const crafted_case stream = two_idrs_with_fields();
  const reference_run ref = run_reference(stream.bytes);
  ASSERT_TRUE(ref.ok);
  hw::install_sleep(no_sleep);
  host_options options;
  options.own_device = GetParam();
  std::vector<fault_plan::site> sites;
  {
    soft_world world;
    const host_result clean = run_hardware_host(stream.bytes, ref, world, options);
    EXPECT_TRUE(clean.hardware_path);
    EXPECT_TRUE(clean.bad_outputs.empty());
    EXPECT_TRUE(clean.findings.empty());
    sites = world.faults.sites();
  }
  // The sweep reaches the set-up, the passes and the NV12 fetch of the frames.
  std::vector<std::string> methods;
  for (const fault_plan::site& site : sites) methods.push_back(site.method);
  for (const char* m : {"SoftDecoderService::CreateVideoDecoder", "SoftDecoder::Execute", "SoftSurface::LockRect",
                        "SoftSurface::GetDesc", "SoftSurface::UnlockRect"})
    EXPECT_NE(std::find(methods.begin(), methods.end(), m), methods.end()) << m;
  if (GetParam()) {
    for (const char* m : {"CreateWindowExA", "Direct3DCreate9", "SoftDirect3D::CreateDevice"})
      EXPECT_NE(std::find(methods.begin(), methods.end(), m), methods.end()) << m;
  }
  int runs = 0;
  for (const fault_plan::site& site : sites)
    for (int occurrence = 1; occurrence <= site.calls; ++occurrence)
      for (int k = 1; k <= static_cast<int>(fault::busy); ++k) {
        const fault kind = static_cast<fault>(k);
        if (!(site.kinds & fault_bit(kind))) continue;
        for (int busy_calls : kind == fault::busy ? std::vector<int>{3, gpu_busy_retry_limit + 1} : std::vector<int>{1}) {
          SCOPED_TRACE(site.method + " call " + std::to_string(occurrence) + ": " + fault_name(kind) +
                       (kind == fault::busy ? " x" + std::to_string(busy_calls) : ""));
          soft_world world;
          world.faults.arm(site.method, occurrence, kind, busy_calls);
          const host_result r = run_hardware_host(stream.bytes, ref, world, options);
          ++runs;
          EXPECT_TRUE(world.faults.fired());
          for (const std::string& f : r.device_findings) ADD_FAILURE() << "protocol: " << f;
          for (const std::string& f : r.leftovers) ADD_FAILURE() << "left over: " << f;
          EXPECT_EQ(r.outputs, static_cast<int>(ref.outputs.size()));
          const std::uint32_t from = r.hardware_path ? recovery_key(ref, r.fault_counter) : 0;
          for (const host_result::output_record& o : r.records) {
            if (!o.after_fault || o.key >= from) {
              EXPECT_FALSE(o.bad) << "picture " << o.key;
            }
          }
        }
      }
  hw::install_sleep(nullptr);
  EXPECT_GT(runs, 100);
  RecordProperty("runs", runs);
}

INSTANTIATE_TEST_SUITE_P(devices, stream_faults, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "own_device" : "host_manager"; });

}  // namespace
}  // namespace vl::test::softgpu
