// The shared conformance streams (../shared/conformance/streams from the
// repository, or $VL_CONFORMANCE_DIR/streams), for tests that read real
// bitstreams. Tests skip when the folder is absent.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vl::test {

inline std::filesystem::path conformance_dir() {
  namespace fs = std::filesystem;
  if (const char* env = std::getenv("VL_CONFORMANCE_DIR")) return fs::path(env);
  // This header lives in <root>/tests/support.
  const fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path();
  for (const fs::path& c : {root.parent_path() / "shared" / "conformance",
                            root.parent_path().parent_path() / "shared" / "conformance"})
    if (fs::exists(c / "streams")) return c;
  return {};
}

inline std::vector<std::filesystem::path> conformance_streams() {
  std::vector<std::filesystem::path> out;
  const auto dir = conformance_dir();
  if (dir.empty() || !std::filesystem::exists(dir / "streams")) return out;
  for (const auto& e : std::filesystem::directory_iterator(dir / "streams"))
    if (e.is_regular_file()) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace vl::test
