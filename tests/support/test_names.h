// Readable names of value-parameterised tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vl::test {

// A test name from a file name: every character but letters and digits
// turned into '_' (the extension's dot as well).
inline std::string file_test_name(std::string n) {
  for (char& c : n)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
  return n;
}

// A test name from a stream's file name: the name without its extension, every
// character but letters and digits turned into '_'.
inline std::string stream_test_name(const std::string& file) { return file_test_name(file.substr(0, file.find('.'))); }

// The name generators of tests over stream or fixture file names, without and
// with the extension.
struct stream_names {
  template <class Param>
  std::string operator()(const testing::TestParamInfo<Param>& info) const {
    return stream_test_name(info.param);
  }
};

struct file_names {
  template <class Param>
  std::string operator()(const testing::TestParamInfo<Param>& info) const {
    return file_test_name(info.param);
  }
};

}  // namespace vl::test
