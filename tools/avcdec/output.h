// Output modules of avcdec: raw planes, YUV4MPEG2, MD5 lines.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "picture_view.h"
#include "stream_facts.h"

namespace avcdec {

class output {
 public:
  virtual ~output() = default;
  // Before the first picture: its sequence and the picture itself.
  virtual void start(const sequence_facts& /*sequence*/, const picture_facts& /*first*/) {}
  // Writes one picture; answers false on a failure, which error() describes.
  virtual bool write(const picture_view& v, unsigned index, const picture_facts& p) = 0;
  // Answers false when the output could not be completed.
  virtual bool finish() { return true; }
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

// True for a file name ending in ".y4m" (any case).
bool is_y4m_path(const std::string& path);
// Opens the file output chosen by the name: ".y4m" gives YUV4MPEG2 (planar
// YUV views only), anything else the planes of each view as they are laid
// out; "-" writes the planes to standard output. Null, with the reason in
// `error`, when the file cannot be created. A file into which no picture was
// written is removed when the output finishes.
std::unique_ptr<output> open_file_output(const std::string& path, std::string& error);
// One line "INDEX MD5" per picture on `out`, named `name` in errors.
std::unique_ptr<output> make_md5_output(std::FILE* out, const char* name);

// The YUV4MPEG2 stream header of pictures like `v` of that sequence, whose
// first picture is `first` (no line feed).
std::string y4m_stream_header(const picture_view& v, const sequence_facts& s, const picture_facts& first);
// The frame header of a picture ("FRAME", with its structure when the stream
// header says "Im"; no line feed).
std::string y4m_frame_header(char interlacing, const picture_facts& p);

}  // namespace avcdec
