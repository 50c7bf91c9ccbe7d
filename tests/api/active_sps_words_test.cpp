// The words of the sequence parameter set record that the public header lets
// hosts read (CTRL_GET_ACTIVE_SPS), checked through the public interface on
// the project's own streams, whose headers are known (make_vui_streams.py).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "vl_hb_dec_avc.h"

namespace {

const std::filesystem::path streams = std::filesystem::path(__FILE__).parent_path().parent_path() / "streams";

// The record of the first picture's sequence, copied; empty when there was none.
std::vector<std::int32_t> first_picture_sps(const char* name) {
  std::ifstream in(streams / name, std::ios::binary);
  const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  video_stream* s = open_v264uz_Video_stream();
  std::vector<std::int32_t> words;
  s->control(s, 0, CTRL_RESET, nullptr, 0);
  s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
  std::size_t pos = 0;
  for (int guard = 0; guard < 100000 && words.empty(); ++guard) {
    const std::int32_t used =
        pos < data.size() ? s->push_bytes(s, data.data() + pos, static_cast<std::uint32_t>(data.size() - pos))
                          : s->push_bytes(s, nullptr, 0);
    if (used < 0) break;
    if (pos < data.size()) pos += static_cast<std::size_t>(used);
    if (s->control(s, 0, CTRL_GET_STATUS, nullptr, 0) & STREAM_STATUS_PICTURE) {
      const std::int32_t* sps = nullptr;
      if (s->control(s, 0, CTRL_GET_ACTIVE_SPS, &sps, sizeof sps) == 0 && sps != nullptr) {
        words.assign(sps, sps + 3152 / 4);
      }
    } else if (pos >= data.size() && used == 0) {
      break;
    }
  }
  s->close(s);
  return words;
}

TEST(active_sps_words, documented_words_hold_the_coded_elements) {
  using word = std::pair<int, std::int32_t>;
  const struct {
    const char* stream;
    std::vector<word> words;
  } cases[] = {
      // profile_idc, level_idc, chroma_format_idc, separate colour planes, bit depths, size, frame_mbs_only
      {"mono_10bit.264", {{16, 110}, {21, 30}, {24, 0}, {25, 0}, {26, 2}, {27, 2}, {539, 1}, {540, 1}, {541, 1},
                          {549, 0}, {551, 0}, {779, 0}}},
      // chroma_format_idc inferred 1; VUI: aspect_ratio_idc 2, chroma location 1, timing 1 / 50, fixed rate
      {"vui_progressive.264", {{16, 77}, {24, 1}, {26, 0}, {541, 1}, {549, 1}, {550, 1}, {551, 2}, {556, 0},
                               {558, 0}, {563, 1}, {564, 1}, {565, 1}, {566, 1}, {567, 1}, {568, 50}, {569, 1},
                               {779, 0}}},
      // field pairs: map units are macroblock pairs; extended SAR 20:22
      {"vui_fields.264", {{540, 0}, {541, 0}, {542, 0}, {550, 1}, {551, 255}, {552, 20}, {553, 22}, {563, 0},
                          {566, 0}}},
      {"vui_mbaff.264", {{541, 0}, {542, 1}, {551, 4}, {564, 2}, {567, 1001}, {568, 60000}}},
      {"vui_pic_struct.264", {{541, 0}, {549, 1}, {550, 0}, {779, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream);
    const std::vector<std::int32_t> sps = first_picture_sps(c.stream);
    ASSERT_FALSE(sps.empty());
    for (const auto& [index, value] : c.words) EXPECT_EQ(sps[index], value) << "word " << index;
  }
}

}  // namespace
