// Reads a file of the H.264 table data (../shared/h264-tables, or
// $VL_H264_TABLES) for tests that check generated tables against it. The data
// is not part of the repository: callers skip when it is absent.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vl::test {

using table_rows = std::vector<std::vector<std::string>>;

// The data rows of `name` ('#' lines skipped), each split at whitespace.
inline std::optional<table_rows> read_h264_table(const std::string& name) {
  namespace fs = std::filesystem;
  std::vector<fs::path> dirs;
  if (const char* env = std::getenv("VL_H264_TABLES")) dirs.emplace_back(env);
  const fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path();
  dirs.push_back(root.parent_path() / "shared" / "h264-tables");
  dirs.push_back(root.parent_path().parent_path() / "shared" / "h264-tables");
  for (const auto& d : dirs) {
    std::ifstream in(d / name);
    if (!in) continue;
    table_rows rows;
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream ls(line);
      std::vector<std::string> row;
      for (std::string f; ls >> f;) row.push_back(f);
      if (!row.empty()) rows.push_back(row);
    }
    return rows;
  }
  return std::nullopt;
}

}  // namespace vl::test
