// Output modules of avcdec: raw planar YUV, YUV4MPEG2, MD5 lines, or nothing.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "picture_view.h"

namespace avcdec {

class output {
 public:
  virtual ~output() = default;
  // Writes one picture; answers false on a write error.
  virtual bool write(const picture_view& v, unsigned index) = 0;
  // Answers false when the output could not be completed.
  virtual bool finish() { return true; }
  // Frame rate for outputs that record one, given before the first picture.
  virtual void set_rate(int /*num*/, int /*den*/) {}
};

// True for a file name ending in ".y4m".
bool is_y4m_path(const std::string& path);
// Opens the file output chosen by the name: ".y4m" gives YUV4MPEG2 (planar
// YUV views only), anything else the raw planes of each view. Null when the
// file cannot be created.
std::unique_ptr<output> open_file_output(const std::string& path);
// One line "INDEX MD5" per picture on `out`.
std::unique_ptr<output> make_md5_output(std::FILE* out);

}  // namespace avcdec
