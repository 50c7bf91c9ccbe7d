// The bilinear weight records of the chroma interpolation: record
// xFrac + 8 yFrac holds A = (8 - xFrac)(Y - yFrac), B = xFrac (Y - yFrac),
// C = (8 - xFrac) yFrac, D = xFrac yFrac with Y = 8 for 4:2:0 (eighths) and
// Y = 4 for 4:2:2 (quarters); every lane of a vector holds the same weight.
#include <array>

#include "kernels/interp/chroma_interp.h"

namespace vl {
namespace {

template <int Records, int YSteps>
constexpr std::array<chroma_weight_record, Records> make_chroma_weights() {
  std::array<chroma_weight_record, Records> out{};
  for (int k = 0; k < Records; ++k) {
    const int dx = k & 7, dy = k >> 3;
    for (int lane = 0; lane < 8; ++lane) {
      out[k].a[lane] = static_cast<std::uint16_t>((8 - dx) * (YSteps - dy));
      out[k].b[lane] = static_cast<std::uint16_t>(dx * (YSteps - dy));
      out[k].c[lane] = static_cast<std::uint16_t>((8 - dx) * dy);
      out[k].d[lane] = static_cast<std::uint16_t>(dx * dy);
    }
  }
  return out;
}

constexpr auto weights_420 = make_chroma_weights<64, 8>();
constexpr auto weights_422 = make_chroma_weights<32, 4>();
static_assert(weights_420[9].a[0] == 49 && weights_420[9].b[7] == 7 && weights_420[63].d[0] == 49);
static_assert(weights_422[1].a[0] == 28 && weights_422[8].c[0] == 8 && weights_422[31].d[3] == 21);

}  // namespace

alignas(64) const std::array<chroma_weight_record, 64> chroma_weights_420 = weights_420;
alignas(64) const std::array<chroma_weight_record, 32> chroma_weights_422 = weights_422;

}  // namespace vl
