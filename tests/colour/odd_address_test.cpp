// Pictures at any byte address. The public header takes plane pointers as
// bytes and strides as byte counts and asks no alignment, so every destination
// FOURCC is converted from 8- and 10-bit 4:2:0 and 4:2:2 sources, in every
// mode and on every processor tier, with the destination, the source or both
// at odd addresses (also off every wider boundary) and with odd strides. Each
// result must hold the bytes of the same conversion between 64-byte aligned
// pictures, and nothing outside the rows may change. Then the same through
// CTRL_GET_PICTURE, where cropping moves the decoder's planes off their
// alignment. Built with -fsanitize=undefined (the asan build), any load or
// store through a misaligned word pointer stops the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "colour/cc_front_end.h"
#include "colour/colour_formats.h"
#include "colour_reference.h"
#include "kernels/mmx_state.h"
#include "support/crafted_stream.h"
#include "support/stream_fixture.h"
#include "vl_hb_dec_avc.h"

namespace vl::test::colour {
namespace {

using namespace vl::detail;

constexpr const char* destinations[] = {"YV12", "I420", "YV16", "I422", "UYVY", "UyVy", "YUY2", "YUYV", "YuYv",
                                        "VUYA", "AYUV", "BGRA", "BGR4", "R32C", "ARGB", "argb", "BGR3", "R24C",
                                        "R565", "R555", "P010", "P016", "P210", "P216", "Y210", "Y216", "v210"};
static_assert(std::size(destinations) == 27, "every destination FOURCC of the public header");

// Plain, MMX, MMX extensions, SSE2.
constexpr std::uint32_t tier_features[4] = {0x1, 0x21, 0x221, 0x2221};

// Every mode, field interpolation of either field.
constexpr std::uint32_t mode_flags[] = {0,
                                        CC_FLAG_INTERLACED,
                                        CC_DEINT_FIELD_INTERP,
                                        CC_DEINT_FIELD_INTERP | CC_FLAG_FIELD_SELECT,
                                        CC_DEINT_BLEND,
                                        CC_FLAG_CHROMA_FILTER,
                                        CC_FLAG_CHROMA_FILTER | CC_FLAG_INTERLACED,
                                        CC_FLAG_FIELD_SWAP};

// Aligned: the top row in memory on a 64-byte boundary, rows a multiple of 64
// bytes apart. Odd: plane k starts 2k + 1 bytes past a 64-byte boundary and
// its rows are an odd number of bytes apart.
enum class placement { aligned, odd };

// `rows` rows of `row_bytes` bytes in a guarded buffer that starts out as the
// sentinel everywhere; row 0 on top, or at the bottom with a negative stride.
struct placed_plane {
  int rows = 0, row_bytes = 0;
  std::size_t offset = 0, pitch = 0;
  std::int32_t stride = 0;
  std::unique_ptr<guarded_buffer> buf;
  std::uint8_t* first = nullptr;

  placed_plane() = default;
  placed_plane(int rows_, int row_bytes_, placement where, int k, bool bottom_up) : rows(rows_), row_bytes(row_bytes_) {
    const auto n = static_cast<std::size_t>(row_bytes);
    pitch = where == placement::aligned ? ((n + 63) & ~std::size_t{63}) + 64 : (n + 4) | 1;
    offset = where == placement::aligned ? 0 : static_cast<std::size_t>(2 * k + 1);
    buf = std::make_unique<guarded_buffer>(offset + pitch * static_cast<std::size_t>(rows));
    const std::size_t top = bottom_up && rows > 0 ? pitch * static_cast<std::size_t>(rows - 1) : 0;
    first = buf->data() + offset + top;
    stride = static_cast<std::int32_t>(bottom_up ? -static_cast<std::ptrdiff_t>(pitch) : static_cast<std::ptrdiff_t>(pitch));
  }
  std::uint8_t* row(int r) const { return first + static_cast<std::ptrdiff_t>(r) * stride; }
  // Empty when no byte outside the rows (gaps, the bytes before the first
  // row, the guard bands) changed.
  std::string outside_rows_untouched() const {
    if (!buf) return {};
    if (!buf->guards_intact()) return "guard band changed";
    for (std::size_t i = 0; i < buf->size(); ++i) {
      const bool in_row = i >= offset && (i - offset) / pitch < static_cast<std::size_t>(rows) &&
                          (i - offset) % pitch < static_cast<std::size_t>(row_bytes);
      if (!in_row && buf->data()[i] != guarded_buffer::sentinel)
        return "byte " + std::to_string(i) + " outside the rows changed";
    }
    return {};
  }
};

struct placed_picture {
  std::uint32_t fourcc = 0;
  int width = 0, height = 0, planes = 0;
  placed_plane plane[3];
  cc_picture view() const {
    return {width, height, fourcc, {plane[0].first, plane[1].first, plane[2].first},
            {plane[0].stride, plane[1].stride, plane[2].stride}};
  }
  picture_descriptor descriptor() const {
    picture_descriptor d{};
    d.width = width, d.height = height, d.fourcc = fourcc;
    for (int k = 0; k < 3; ++k) d.plane[k] = plane[k].first, d.stride[k] = plane[k].stride;
    return d;
  }
};

std::unique_ptr<placed_picture> place_dest(std::uint32_t fourcc, int w, int h, placement where, bool bottom_up) {
  auto d = std::make_unique<placed_picture>();
  d->fourcc = fourcc, d->width = w, d->height = h;
  const dest_layout l = layout_of(fourcc, w, h);
  d->planes = l.planes;
  for (int k = 0; k < l.planes; ++k) d->plane[k] = placed_plane(l.rows[k], l.row_bytes[k], where, k, bottom_up);
  return d;
}

// A copy of a source picture's planes at odd addresses with odd strides.
std::unique_ptr<placed_picture> place_source_odd(const source_picture& s, bool bottom_up) {
  auto d = std::make_unique<placed_picture>();
  d->fourcc = s.fourcc, d->width = s.width, d->height = s.height, d->planes = 3;
  for (int k = 0; k < 3; ++k) {
    const plane& from = s.planes[k];
    d->plane[k] = placed_plane(from.rows, from.row_bytes, placement::odd, k, bottom_up);
    for (int r = 0; r < from.rows; ++r) std::memcpy(d->plane[k].row(r), from.row(r), static_cast<std::size_t>(from.row_bytes));
  }
  return d;
}

// Empty when `got` holds the bytes of `want` in every row and nothing outside
// its rows changed.
std::string compare_rows(const placed_picture& want, const placed_picture& got) {
  for (int k = 0; k < got.planes; ++k) {
    const placed_plane& a = want.plane[k];
    const placed_plane& b = got.plane[k];
    for (int r = 0; r < b.rows; ++r)
      for (int i = 0; i < b.row_bytes; ++i)
        if (a.row(r)[i] != b.row(r)[i])
          return "plane " + std::to_string(k) + " row " + std::to_string(r) + " byte " + std::to_string(i) +
                 ": want " + std::to_string(a.row(r)[i]) + " got " + std::to_string(b.row(r)[i]);
    const std::string outside = b.outside_rows_untouched();
    if (!outside.empty()) return "plane " + std::to_string(k) + ": " + outside;
  }
  return {};
}

// True when the first row of plane 0 no longer holds the sentinel alone.
bool rows_written(const placed_picture& p) {
  const placed_plane& y = p.plane[0];
  for (int i = 0; i < y.row_bytes; ++i)
    if (y.row(0)[i] != guarded_buffer::sentinel) return true;
  return false;
}

struct converter {
  cc_converter_core core{};
  explicit converter(std::uint32_t features) {
    core.cpu_features = features;
    core.thread_count = 1;
    core.alloc_fn = std::malloc;
    core.free_fn = std::free;
  }
  ~converter() { cc_release(&core); }
  converter(const converter&) = delete;
  converter& operator=(const converter&) = delete;
  int convert(const placed_picture& dst, const cc_picture& src, std::uint32_t flags) {
    const int r = cc_convert(&core, dst.view(), src, flags | CC_FLAG_NO_THREADS);
    leave_mmx_state();
    return r;
  }
};

class odd_addresses : public ::testing::TestWithParam<const char*> {};

TEST_P(odd_addresses, convert_as_between_aligned_pictures) {
  const std::uint32_t dst_fourcc = fourcc_of(GetParam());
  const bool video_rgb = dst_fourcc == fourcc_of("R32C") || dst_fourcc == fourcc_of("R24C");
  struct size {
    int w, h;
  };
  for (const char* src_name : {"YV12", "W010", "YV16", "W210"}) {
    for (const size sz : {size{64, 10}, size{37, 7}}) {
      for (const bool bottom_up : {false, true}) {
        const std::uint32_t seed = kernel_seed(dst_fourcc ^ fourcc_of(src_name) * 5 ^ static_cast<std::uint32_t>(sz.w * 31 + bottom_up));
        const auto src = make_source(fourcc_of(src_name), sz.w, sz.h, bottom_up, seed);
        const auto odd_src = place_source_odd(*src, bottom_up);
        for (int tier = 0; tier < 4; ++tier) {
          // The SSE2 forms of the video-range RGB layouts round six green
          // values differently by design; the frames at odd addresses get the
          // plain form, so these two compare with the plain variant's output.
          const std::uint32_t reference_features = video_rgb && tier == 3 ? tier_features[0] : tier_features[tier];
          converter on_tier(tier_features[tier]), reference(reference_features);
          for (const std::uint32_t flags : mode_flags) {
            const std::string where = std::string(src_name) + " to " + GetParam() + " " + std::to_string(sz.w) + "x" +
                                      std::to_string(sz.h) + (bottom_up ? " bottom-up" : "") + " tier " +
                                      std::to_string(tier) + " flags " + std::to_string(flags) + " seed " +
                                      std::to_string(seed);
            const auto want = place_dest(dst_fourcc, sz.w, sz.h, placement::aligned, bottom_up);
            ASSERT_EQ(reference.convert(*want, view_of(*src), flags), 1) << where;
            struct trial {
              const char* name;
              placement dst;
              const placed_picture* src;
            };
            for (const trial& t : {trial{"odd destination", placement::odd, nullptr},
                                   trial{"odd source", placement::aligned, odd_src.get()},
                                   trial{"both odd", placement::odd, odd_src.get()}}) {
              const auto got = place_dest(dst_fourcc, sz.w, sz.h, t.dst, bottom_up);
              const cc_picture s = t.src ? t.src->view() : view_of(*src);
              cc_plan plan;
              ASSERT_TRUE(cc_plan_conversion(got->view(), s, flags, tier_features[tier], &plan)) << where;
              EXPECT_EQ(plan.variant, CC_VARIANT_PLAIN) << t.name << ", " << where;
              ASSERT_EQ(on_tier.convert(*got, s, flags), 1) << t.name << ", " << where;
              ASSERT_EQ(compare_rows(*want, *got), "") << t.name << ", " << where;
            }
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(colour, odd_addresses, ::testing::ValuesIn(destinations),
                         [](const auto& info) { return std::string(info.param); });

// Through the public API: cropping by one column pair puts the decoder's
// chroma planes at odd addresses (8-bit) or off 4-byte boundaries (10-bit),
// and the host frame lies at odd addresses with odd strides.
struct cropped_stream {
  const char* name;
  std::uint64_t chroma_format_idc, depth_minus8, crop_left, crop_top;
};

test::crafted_stream stream_of(const cropped_stream& c) {
  test::crafted_stream s;
  s.sps.profile_idc = c.chroma_format_idc == 1 && c.depth_minus8 == 0 ? 100 : 244;
  s.sps.chroma_format_idc = c.chroma_format_idc;
  s.sps.bit_depth_luma_minus8 = s.sps.bit_depth_chroma_minus8 = c.depth_minus8;
  s.sps.width_mbs_minus1 = 3;
  s.sps.height_map_units_minus1 = 1;
  s.sps.crop = true;
  s.sps.crop_left = c.crop_left;
  s.sps.crop_top = c.crop_top;
  s.sps.crop_right = 1;
  return s;
}

// Fills the planes of the own-layout hand-out (which point into the decoded
// picture) with a pattern, so that the conversions have samples to move.
void fill_own_planes(const picture_descriptor& own, int chroma_format_idc, int depth) {
  const int bytes = depth > 8 ? 2 : 1;
  for (int k = 0; k < 3; ++k) {
    const int w = k ? (own.width + 1) / 2 : own.width;
    const int h = k && chroma_format_idc == 1 ? (own.height + 1) / 2 : own.height;
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) {
        const std::uint32_t v = ((static_cast<std::uint32_t>(x * 37 + r * 101 + k * 53) * 2654435761u) >> 9) &
                                ((1u << depth) - 1);
        std::uint8_t* d = own.plane[k] + static_cast<std::ptrdiff_t>(r) * own.stride[k] + x * bytes;
        d[0] = static_cast<std::uint8_t>(v);
        if (bytes == 2) d[1] = static_cast<std::uint8_t>(v >> 8);
      }
  }
}

struct odd_host_frames : test::stream_test {};

TEST_F(odd_host_frames, cropped_pictures_convert_into_frames_at_odd_addresses) {
  const cropped_stream streams[] = {
      {"8-bit 4:2:0, left crop 2", 1, 0, 1, 0},
      {"10-bit 4:2:0, left crop 2, top crop 2", 1, 2, 1, 1},
      {"8-bit 4:2:2, left crop 2, top crop 1", 2, 0, 1, 1},
      {"10-bit 4:2:2, left crop 2", 2, 2, 1, 0},
  };
  for (const cropped_stream& c : streams) {
    SCOPED_TRACE(c.name);
    start();
    const int seen = test::decode_with(s, stream_of(c).bytes(), [&] {
      picture_descriptor own{};
      ASSERT_EQ(control(CTRL_GET_PICTURE, 0, &own, sizeof own), 0);
      fill_own_planes(own, static_cast<int>(c.chroma_format_idc), 8 + static_cast<int>(c.depth_minus8));
      // The cropped chroma planes lie off the boundary of two samples.
      const std::uintptr_t sample_pair = c.depth_minus8 ? 4 : 2;
      EXPECT_NE(reinterpret_cast<std::uintptr_t>(own.plane[1]) % sample_pair, 0u);
      for (const char* name : destinations) {
        SCOPED_TRACE(name);
        for (const std::int32_t output_flags : {0, 0x100, 0x200, 0x400, 0x800}) {
          const auto want = place_dest(fourcc_of(name), own.width, own.height, placement::aligned, false);
          const auto got = place_dest(fourcc_of(name), own.width, own.height, placement::odd, false);
          picture_descriptor a = want->descriptor(), b = got->descriptor();
          ASSERT_EQ(control(CTRL_GET_PICTURE, output_flags, &a, sizeof a), 0);
          ASSERT_EQ(control(CTRL_GET_PICTURE, output_flags, &b, sizeof b), 0);
          ASSERT_TRUE(rows_written(*want)) << "output flags " << output_flags;
          ASSERT_EQ(compare_rows(*want, *got), "") << "output flags " << output_flags;
        }
      }
    });
    EXPECT_EQ(seen, 1);
  }
}

}  // namespace
}  // namespace vl::test::colour
