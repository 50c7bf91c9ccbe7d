// P-slice conformance streams decoded through the internal slice path: the
// slice harness with a small decoded picture buffer of frames (sliding-window
// marking, the initial P list of descending FrameNumWrap) in place of picture
// management, picture by picture against the expected MD5 files, on every
// kernel tier.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "decoder/picture_object.h"
#include "decoder/slice_record.h"
#include "support/harness_streams.h"

namespace vl::test {
namespace {

// Reference frames of streams without list modification, memory management
// operations, fields or B slices: enough for the streams below. The lists go
// to the set-up as a slice record over picture objects that view the
// harness's pictures.
class frame_dpb {
 public:
  // The slice's record; the picture the slice belongs to is current.
  const slice_record* record_for(const slice_header& sh, const seq_parameter_set& sps) {
    current_ = sh;
    max_frames_ = std::max(1, sps.max_num_ref_frames);
    max_frame_num_ = 1 << (sps.log2_max_frame_num_minus4 + 4);
    if (sh.nal.idr_flag) frames_.clear();
    record_ = std::make_unique<slice_record>();
    slice_record& r = *record_;
    r.header = sh;
    current_pic_.sps = sps;
    current_pic_.structure[0].picture = &current_pic_;
    r.structure = &current_pic_.structure[0];
    if (sh.slice_type % 5 != SLICE_P) return &r;
    std::vector<entry*> order;
    for (entry& e : frames_) order.push_back(&e);
    std::sort(order.begin(), order.end(), [&](const entry* a, const entry* b) { return wrap(*a) > wrap(*b); });
    const int active = sh.num_ref_idx_l0_active_minus1 + 1;
    for (int i = 0; i < active && !order.empty(); ++i) {
      picture_structure& st = order[std::min<std::size_t>(static_cast<std::size_t>(i), order.size() - 1)]->object->structure[0];
      r.ref_list[0][i] = &st;
      r.snapshot[0][i].identity = st.identity;
      r.ref_count[0] = i + 1;
    }
    return &r;
  }

  // A finished picture: kept as a reference when it was one.
  void picture_done(const harness_picture& p) {
    if (current_.nal.nal_ref_idc == 0) return;
    if (static_cast<int>(frames_.size()) == max_frames_) {
      const auto oldest = std::min_element(frames_.begin(), frames_.end(),
                                           [&](const entry& a, const entry& b) { return wrap(a) < wrap(b); });
      frames_.erase(oldest);
    }
    entry e{std::make_shared<harness_picture>(p), std::make_shared<picture_object>(), static_cast<int>(current_.frame_num)};
    picture_structure& st = e.object->structure[0];
    st.picture = e.object.get();
    st.identity = 4 * next_id_++;
    st.height_mbs = p.height_mbs;
    for (int c = 0; c < 3; ++c) {
      st.plane[c] = e.pic->plane_origin(c);
      st.pitch[c] = p.pitch[c];
    }
    st.luma_width = 16 * p.width_mbs;
    st.luma_height = 16 * p.height_mbs;
    st.chroma_width = p.chroma_width;
    st.chroma_height = p.chroma_height;
    st.luma_sample_bytes = p.luma_bytes;
    st.chroma_sample_bytes = p.chroma_bytes;
    frames_.push_back(std::move(e));
  }

 private:
  struct entry {
    std::shared_ptr<harness_picture> pic;
    std::shared_ptr<picture_object> object;
    int frame_num;
  };

  int wrap(const entry& e) const {
    const int current = static_cast<int>(current_.frame_num);
    return e.frame_num > current ? e.frame_num - max_frame_num_ : e.frame_num;
  }

  std::vector<entry> frames_;
  slice_header current_{};
  int max_frames_ = 1, max_frame_num_ = 16, next_id_ = 1;
  picture_object current_pic_{};
  std::unique_ptr<slice_record> record_;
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
  hooks.adjust_input = [&](slice_setup_input& in) { in.references = dpb.record_for(*in.header, *in.sps); };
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
