// The per-picture MD5 lines of a fixture's expected file ("INDEX MD5", comment
// lines skipped) and the MD5 of a stored picture's planes in the same form (Y,
// Cb, Cr, uncropped, full-depth samples), for fixtures decoded through the API.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "md5.h"
#include "slice/picture_object.h"

namespace vl::test {

inline std::vector<std::string> expected_md5(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream f(file);
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    int index;
    std::string md5;
    s >> index >> md5;
    out.push_back(md5);
  }
  return out;
}

inline std::string stored_md5(const picture_object& p) {
  const seq_parameter_set& sps = p.sps;
  const int w = 16 * p.width_mbs, h = 16 * p.height_mbs;
  const int cf = sps.chroma_format_idc;
  const int lb = sps.bit_depth_luma_minus8 ? 2 : 1, cb = sps.bit_depth_chroma_minus8 ? 2 : 1;
  avcdec::md5 m;
  for (int y = 0; y < h; ++y) m.update(p.plane[0] + y * p.pitch[0], static_cast<std::size_t>(w * lb));
  if (cf != 0) {
    const int cw = cf == 3 ? w : w / 2, ch = cf == 1 ? h / 2 : h;
    for (int c = 1; c < 3; ++c)
      for (int y = 0; y < ch; ++y) m.update(p.plane[c] + y * p.pitch[c], static_cast<std::size_t>(cw * cb));
  }
  return m.hex_digest();
}

}  // namespace vl::test
