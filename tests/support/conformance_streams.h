// The shared conformance streams, for tests that read real bitstreams. The
// corpus is looked for at every run: in the folder the environment variable
// VL_CONFORMANCE_DIR names when it is set (there alone), else in
// ../shared/conformance beside the repository or beside the folder of its
// worktrees. A corpus is a folder with streams/ (and expected/). Tests skip
// without it, with the message of corpus_skip_message(), whose first words
// scripts/test.sh counts.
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

// The folders looked in, in order.
inline std::vector<std::filesystem::path> conformance_candidates() {
  namespace fs = std::filesystem;
  const char* env = std::getenv("VL_CONFORMANCE_DIR");
  if (env && *env) return {fs::path(env)};
  // This header lives in <root>/tests/support.
  const fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path();
  return {(root.parent_path() / "shared" / "conformance").lexically_normal(),
          (root.parent_path().parent_path() / "shared" / "conformance").lexically_normal()};
}

// The corpus folder, or empty when none of the candidates holds streams/.
inline std::filesystem::path conformance_dir() {
  for (const std::filesystem::path& c : conformance_candidates())
    if (std::filesystem::is_directory(c / "streams")) return c;
  return {};
}

// Why a test that needs the corpus skips, and how to point it at one.
inline std::string corpus_skip_message() {
  std::string looked;
  for (const std::filesystem::path& c : conformance_candidates()) looked += (looked.empty() ? "" : ", ") + c.string();
  const bool from_env = std::getenv("VL_CONFORMANCE_DIR") && *std::getenv("VL_CONFORMANCE_DIR");
  return "conformance corpus not found (looked in " + looked + (from_env ? ", named by VL_CONFORMANCE_DIR" : "") +
         "): skipped; set the environment variable VL_CONFORMANCE_DIR to a folder with streams/ and expected/";
}

// streams/NAME of the corpus, or empty when the corpus or that stream is
// absent; `why` (when given) says which.
inline std::filesystem::path conformance_stream(const std::string& name, std::string* why = nullptr) {
  const std::filesystem::path dir = conformance_dir();
  if (dir.empty()) {
    if (why) *why = corpus_skip_message();
    return {};
  }
  const std::filesystem::path p = dir / "streams" / name;
  if (std::filesystem::exists(p)) return p;
  if (why) *why = name + " is not in the conformance corpus at " + dir.string();
  return {};
}

// tests/streams/NAME: the project's own streams, always there.
inline std::filesystem::path own_stream(const std::string& name) {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "streams" / name;
}

inline std::vector<std::filesystem::path> conformance_streams() {
  std::vector<std::filesystem::path> out;
  const auto dir = conformance_dir();
  if (dir.empty()) return out;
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
