/*
 * Runs the conformance streams through the reference decoder and then through the soft device once
 * for each of two adapter vendors, and prints a line for each run that differs. The reference
 * run's first structure decides whether a stream is taken at all.
 */
#include <gtest/gtest.h>
#include "support/conformance_streams.h"
#include "support/softgpu/reference_run.h"
#include "support/softgpu/submission_driver.h"
#include "hwaccel/gpu_stream_bridge.h"
namespace vl::test::softgpu {
TEST(dbg, all) {
  for (auto& p : conformance_streams()) {
    auto r = run_reference(read_file(p));
    if (r.structures.empty() || !gpu_sequence_eligible(r.structures.front().sps)) { printf("%s: not eligible\n", p.filename().c_str()); continue; }
    if (r.structures.front().sps.pic_order_cnt_type == 1) { printf("%s: poc type 1\n", p.filename().c_str()); continue; }
    for (std::uint32_t v : {0x10deu, 0x1002u}) {
      soft_world w; w.config.vendor_id = v;
      auto res = run_submissions(r, w);
      // A run prints when set-up failed, a picture differed, a finding was recorded, or fewer or
      // more pictures were compared than the reference put out.
      if (!res.set_up || res.mismatches || !res.findings.empty() || res.compared != (int)r.outputs.size())
        printf("%s v%x: setup %d compared %d/%zu mismatches %d findings %zu: %s\n", p.filename().c_str(), v, res.set_up, res.compared, r.outputs.size(), res.mismatches, res.findings.size(), res.findings.empty() ? "" : res.findings[0].c_str());
    }
  }
}
}
