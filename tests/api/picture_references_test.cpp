// Every picture returns to its pool: after a stream and the end-of-stream
// message no store holds a reference, a reset in the middle of a stream frees
// every block the pictures took, and the same stream decodes the same way
// again; a counting lookup sees every block back at close.
#include <gtest/gtest.h>

#include "decoder/sequence_context.h"
#include "support/conformance_streams.h"
#include "support/counting_lookup.h"
#include "support/stream_driver.h"
#include "support/test_names.h"

namespace vl {
namespace {

// Stores held by anything but the hold queue (at the end of a stream decoded
// with picture threads the pictures held back for the workers go out through
// the display queue and stay in the hold queue until the next picture starts).
int stores_in_use(const sequence_context& c) {
  int n = 0;
  for (int i = 0; i < c.store_count; ++i) {
    int held = 0;
    for (int k = 0; k < c.hold_queue.count; ++k) held += c.hold_queue.item[k] == &c.stores[i];
    n += c.stores[i].use_count != held;
  }
  for (const picture_object& g : c.gap_pool) n += g.use_count != 0;
  return n;
}

class references : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    test::counter().reset();
    s = open_v264uz_Video_stream_ex(test::counting_lookup, 0, 0);
    ASSERT_NE(s, nullptr);
  }
  void TearDown() override {
    s->close(s);
    EXPECT_EQ(test::counter().live(), 0);
    test::counter().reset();
  }
  decoder_state& core() { return stream_private_of(s)->core->state; }
  video_stream* s = nullptr;
};

TEST_P(references, every_store_is_free_after_the_stream_and_a_mid_stream_reset) {
  std::string why;
  const auto path = test::conformance_stream(GetParam(), &why);
  if (path.empty()) GTEST_SKIP() << why;
  const auto data = test::read_file(path);
  const auto full = test::drive_stream(s, data, {});
  ASSERT_FALSE(full.empty());
  EXPECT_EQ(s->control(s, 0, CTRL_END_OF_STREAM, nullptr, 0), 0);
  ASSERT_NE(core().pic.current_context, nullptr);
  EXPECT_EQ(stores_in_use(*core().pic.current_context), 0);
  EXPECT_EQ(core().pic.current_context->dpb.count, 0);

  // Half the stream, then a reset: the context and every picture buffer go.
  s->control(s, 0, CTRL_RESET, nullptr, 0);
  const long baseline = test::counter().live();
  std::vector<std::uint8_t> half(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2));
  test::drive_options o;
  o.piece = 997;
  const auto part = test::drive_stream(s, half, o);
  EXPECT_GT(test::counter().live(), baseline);
  std::size_t pos = 0;
  while (pos < data.size() / 2 + 5000 && pos < data.size()) {
    const std::int32_t used = s->push_bytes(s, data.data() + data.size() / 2 + pos, 1000);
    if (used <= 0) break;
    pos += static_cast<std::size_t>(used);
  }
  s->control(s, 0, CTRL_RESET, nullptr, 0);
  EXPECT_EQ(core().pic.current_context, nullptr);
  EXPECT_EQ(test::counter().live(), baseline);

  // The same stream decodes the same way after the reset.
  const auto again = test::drive_stream(s, data, {});
  ASSERT_EQ(again.size(), full.size());
  for (std::size_t i = 0; i < full.size(); ++i) EXPECT_EQ(again[i].decode_order, full[i].decode_order) << i;
  static_cast<void>(part);
}

// Long streams in small pieces, the host holding each picture until its next
// push: without workers the pool of DPB size + 1 stores is enough, with 16
// picture workers the pool of DPB + workers and its spare stores; nothing is
// dropped, and the pictures come out in order. HPCV_BRCM_A is an IBBP stream
// with a small DPB, LS_SVA_D a Baseline stream whose DPB of 16 frames leaves
// the pool only one spare store beyond the DPB and the workers.
struct pool_case {
  const char* stream;
  std::int32_t threading, workers;
  std::size_t pictures;
};

class picture_pool_stress : public ::testing::TestWithParam<pool_case> {};

TEST_P(picture_pool_stress, long_stream_with_a_host_holding_each_picture) {
  const pool_case& pc = GetParam();
  std::string why;
  const auto path = test::conformance_stream(pc.stream, &why);
  if (path.empty()) GTEST_SKIP() << why;
  video_stream* s = open_v264uz_Video_stream();
  ASSERT_NE(s, nullptr);
  s->control(s, pc.workers, CTRL_SET_WORKER_COUNT, nullptr, 0);
  test::drive_options o;
  o.threading = pc.threading;
  o.piece = 61;
  std::size_t held_while_decoding = 0;
  o.on_picture = [&](picture_object& p) { held_while_decoding += p.use_count > 0; };
  bool ok = false;
  const auto out = test::drive_stream(s, test::read_file(path), o, &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(out.size(), pc.pictures);
  EXPECT_EQ(held_while_decoding, pc.pictures);
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (!out[i].resets_order) {
      EXPECT_LT(out[i - 1].output_poc, out[i].output_poc) << i;
    }
  }
  const sequence_context& c = *stream_private_of(s)->core->state.pic.current_context;
  EXPECT_EQ(c.store_count, pc.threading ? std::min(33, c.dpb_size + 2 * pc.workers) : c.dpb_size + 1);
  s->close(s);
}

INSTANTIATE_TEST_SUITE_P(threads, picture_pool_stress,
                         ::testing::Values(pool_case{"HPCV_BRCM_A.264", 0, 1, 300},
                                           pool_case{"HPCV_BRCM_A.264", 2, 16, 300},
                                           pool_case{"LS_SVA_D.264", 0, 1, 1700},
                                           pool_case{"LS_SVA_D.264", 2, 16, 1700}),
                         [](const auto& info) {
                           std::string n = info.param.stream;
                           n = n.substr(0, n.find('.'));
                           return n + (info.param.threading ? "_pictures16" : "_none");
                         });

INSTANTIATE_TEST_SUITE_P(streams, references,
                         ::testing::Values("HPCV_BRCM_A.264", "CVFC1_Sony_C.jsv", "MR2_MW_A.264", "HPCAFL_BRCM_C.264",
                                           "FRExt2_Panasonic.avc", "test_vd_1d.264"),
                         test::file_names{});

}  // namespace
}  // namespace vl
