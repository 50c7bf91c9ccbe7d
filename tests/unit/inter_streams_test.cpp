// P-slice conformance streams decoded through the internal slice path: the
// slice harness with a small decoded picture buffer of frames (sliding-window
// marking, the initial P list of descending FrameNumWrap) in place of picture
// management, picture by picture against the expected MD5 files, on every
// kernel tier.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "support/harness_streams.h"

namespace vl::test {
namespace {

// Reference frames of streams without list modification, memory management
// operations, fields or B slices: enough for the streams below.
class frame_dpb {
 public:
  // The slice's lists; the picture the slice belongs to is current.
  const inter_slice_input* lists_for(const slice_header& sh, const seq_parameter_set& sps) {
    current_ = sh;
    max_frames_ = std::max(1, sps.max_num_ref_frames);
    max_frame_num_ = 1 << (sps.log2_max_frame_num_minus4 + 4);
    if (sh.nal.idr_flag) frames_.clear();
    if (sh.slice_type % 5 == SLICE_I) return nullptr;
    std::vector<const entry*> order;
    for (const entry& e : frames_) order.push_back(&e);
    std::sort(order.begin(), order.end(), [&](const entry* a, const entry* b) { return wrap(*a) > wrap(*b); });
    input_ = std::make_unique<inter_slice_input>();
    slice_ref_view& refs = input_->refs;
    refs.lists = 2;
    refs.chroma_array_type = sps.chroma_format_idc;
    for (auto& l : refs.list)
      for (auto& e : l.entry) e.identity = -1;
    const int active = sh.num_ref_idx_l0_active_minus1 + 1;
    for (int i = 0; i < active && !order.empty(); ++i) {
      const entry& e = *order[std::min<std::size_t>(static_cast<std::size_t>(i), order.size() - 1)];
      input_->list[0][i] = {view_of(*e.pic), 1};
      refs.list[0].entry[i].identity = 4 * e.id;
      refs.list[0].count = i + 1;
    }
    return input_.get();
  }

  // A finished picture: kept as a reference when it was one.
  void picture_done(const harness_picture& p) {
    if (current_.nal.nal_ref_idc == 0) return;
    if (static_cast<int>(frames_.size()) == max_frames_) {
      const auto oldest = std::min_element(frames_.begin(), frames_.end(),
                                           [&](const entry& a, const entry& b) { return wrap(a) < wrap(b); });
      frames_.erase(oldest);
    }
    frames_.push_back({std::make_shared<harness_picture>(p), static_cast<int>(current_.frame_num), next_id_++});
  }

 private:
  struct entry {
    std::shared_ptr<harness_picture> pic;
    int frame_num;
    int id;
  };

  int wrap(const entry& e) const {
    const int current = static_cast<int>(current_.frame_num);
    return e.frame_num > current ? e.frame_num - max_frame_num_ : e.frame_num;
  }

  static inter_reference view_of(const harness_picture& p) {
    inter_reference v{};
    for (int c = 0; c < 3; ++c) {
      v.plane[c] = p.plane_origin(c);
      v.pitch[c] = p.pitch[c];
    }
    v.luma_width = 16 * p.width_mbs;
    v.luma_height = 16 * p.height_mbs;
    v.chroma_width = p.chroma_width;
    v.chroma_height = p.chroma_height;
    v.luma_sample_bytes = p.luma_bytes;
    v.chroma_sample_bytes = p.chroma_bytes;
    v.mb_rows = p.height_mbs;
    return v;
  }

  std::vector<entry> frames_;
  slice_header current_{};
  int max_frames_ = 1, max_frame_num_ = 16, next_id_ = 1;
  std::unique_ptr<inter_slice_input> input_;
};

struct stream_case {
  const char* name;
  std::uint32_t cpu;
};

class inter_stream : public ::testing::TestWithParam<stream_case> {};

TEST_P(inter_stream, decodes_bit_exactly) {
  const auto dir = conformance_dir();
  if (dir.empty()) GTEST_SKIP() << "conformance corpus not found";
  const std::filesystem::path stream = dir / "streams" / GetParam().name;
  frame_dpb dpb;
  harness_hooks hooks;
  hooks.adjust_input = [&](slice_setup_input& in) { in.inter = dpb.lists_for(*in.header, *in.sps); };
  hooks.picture_done = [&](const harness_picture& p) { dpb.picture_done(p); };
  expect_stream_md5(stream, dir / "expected" / (stream.stem().string() + ".md5"), GetParam().cpu, hooks);
}

INSTANTIATE_TEST_SUITE_P(streams, inter_stream,
                         ::testing::Values(stream_case{"NLMQ2_JVC_C.264", 0}, stream_case{"NLMQ2_JVC_C.264", 0x200},
                                           stream_case{"NLMQ2_JVC_C.264", 0x2200}, stream_case{"SVA_NL2_E.264", 0},
                                           stream_case{"SVA_NL2_E.264", 0x200}, stream_case{"SVA_NL2_E.264", 0x2200}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           return n.substr(0, n.find('.')) + (info.param.cpu & 0x2000 ? "_sse2" : info.param.cpu ? "_mmx" : "_plain");
                         });

}  // namespace
}  // namespace vl::test
