// Failure injection into the bridge's submission: every call of every soft
// object, at each occurrence, fails in each way it can (an error, an
// unusable success, "busy" that ends or lasts), over a short stream of two IDR
// pictures with field pairs. No run may report a protocol fault or leave
// anything alive; the pictures before the failure and from the next IDR
// picture on come out bit-exact.
#include <gtest/gtest.h>

#include "hwaccel/platform/test_interface.h"
#include "support/hw_crafted_streams.h"
#include "support/softgpu/reference_run.h"
#include "support/softgpu/submission_driver.h"

namespace vl::test::softgpu {
namespace {

void no_sleep(std::uint32_t) {}

struct sleep_off {
  sleep_off() { test_interface::install_sleep(no_sleep); }
  ~sleep_off() { test_interface::install_sleep(nullptr); }
};

// The first picture from which every picture must be exact again: the next
// IDR picture after the one during which the fault fired. (Its reference
// entries still name the pictures before it, which the verifying decoder may
// have missed, so the cross-checks hold from the picture after it.)
std::size_t recovered_from(const std::vector<picture_outcome>& o) {
  std::size_t fired = o.size();
  for (std::size_t i = 0; i < o.size(); ++i)
    if (o[i].fault_after) {
      fired = i;
      break;
    }
  if (fired == o.size()) return 0;  // never fired during the pictures
  if (o[fired].fault_before) return 0;  // fired in the set-up: all must be exact
  for (std::size_t i = fired + 1; i < o.size(); ++i)
    if (o[i].idr) return i;
  return o.size();
}

class submission_faults : public ::testing::TestWithParam<bool> {};

// Over the host's device manager, and over a device of the decoder's own
// (modules, window, Direct3D object and device manager of the soft world).
TEST_P(submission_faults, every_call_fails_in_every_way) {
  const crafted_case stream = two_idrs_with_fields();
  const reference_run ref = run_reference(stream.bytes);
  ASSERT_TRUE(ref.ok);
  sleep_off quiet;
  submission_options options;
  options.own_device = GetParam();
  std::vector<fault_plan::site> sites;
  {
    soft_world world;
    const submission_result clean = run_submissions(ref, world, options);
    ASSERT_TRUE(clean.set_up);
    ASSERT_EQ(clean.mismatches, 0);
    ASSERT_TRUE(clean.findings.empty());
    sites = world.faults.sites();
  }
  ASSERT_GT(sites.size(), 10u);
  int runs = 0;
  for (const fault_case& c : fault_cases(sites)) {
    SCOPED_TRACE(c.name());
    soft_world world;
    c.arm(world.faults);
    const submission_result r = run_submissions(ref, world, options);
    ++runs;
    EXPECT_TRUE(world.faults.fired());
    for (const std::string& f : r.device_findings) ADD_FAILURE() << "protocol: " << f;
    for (const std::string& f : r.leftovers) ADD_FAILURE() << "left over: " << f;
    if (!r.set_up) continue;
    const std::size_t from = recovered_from(r.outcomes);
    for (std::size_t i = 0; i < r.outcomes.size(); ++i) {
      const picture_outcome& o = r.outcomes[i];
      if (o.fault_after && i < from) continue;
      if (o.compared) {
        EXPECT_TRUE(o.same) << "picture " << i;
      }
      if (o.fault_after && i == from) continue;
      for (const std::string& f : o.findings) ADD_FAILURE() << "picture " << i << ": " << f;
    }
  }
  EXPECT_GT(runs, 100);
  RecordProperty("runs", runs);
}

INSTANTIATE_TEST_SUITE_P(devices, submission_faults, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "own_device" : "host_manager"; });

}  // namespace
}  // namespace vl::test::softgpu

namespace vl::test::softgpu {
namespace {

// A device whose picture-parameter or matrix buffer cannot take the record:
// every pass is given up after its begin frame (no slices without their
// record), the protocol holds and nothing is left behind.
TEST(submission_faults, buffers_too_small_for_the_records) {
  const reference_run ref = run_reference(two_idrs_with_fields().bytes);
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which ? "matrix buffer of 200 bytes" : "picture parameter buffer of 1,000 bytes");
    soft_world world;
    (which ? world.config.qmatrix_bytes : world.config.picture_params_bytes) = which ? 200 : 1000;
    const submission_result r = run_submissions(ref, world);
    ASSERT_TRUE(r.set_up);
    for (const std::string& f : r.device_findings) ADD_FAILURE() << "protocol: " << f;
    for (const std::string& f : r.leftovers) ADD_FAILURE() << "left over: " << f;
    EXPECT_EQ(r.mismatches, r.compared);
    for (const std::string& call : world.calls())
      EXPECT_NE(call.rfind("Execute", 0), 0u) << "nothing is executed: " << call;
  }
}

}  // namespace
}  // namespace vl::test::softgpu
