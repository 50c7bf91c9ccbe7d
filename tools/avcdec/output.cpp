#include "output.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "md5.h"

namespace avcdec {
namespace {

std::string system_error(const char* verb, const std::string& name) {
  return std::string("cannot ") + verb + " " + name + ": " + std::strerror(errno);
}

// Raw planes in the layout's own order; a YUV4MPEG2 file takes Y, Cb, Cr.
bool write_planes(std::FILE* f, const picture_view& v, bool layout_order) {
  const bool swap = layout_order && v.layout_cr_first;
  for (int k = 0; k < v.plane_count(); ++k) {
    const int i = swap && k > 0 ? 3 - k : k;
    const std::uint8_t* row = v.plane[i];
    for (int y = 0; y < v.plane_height(i); ++y, row += v.stride[i]) {
      if (std::fwrite(row, 1, v.row_bytes(i), f) != v.row_bytes(i)) return false;
    }
  }
  return true;
}

// The chroma tag: the layout, its depth and, for 8-bit 4:2:0, the chroma
// siting of the stream. YUV4MPEG2 names three sitings: left (H.264's default,
// "420mpeg2"), centre ("420jpeg") and top-left ("420paldv"); the sitings above
// and below the rows take the one of their horizontal place.
std::string colour_tag(const picture_view& v, int chroma_loc) {
  const std::string depth = v.bit_depth > 8 ? std::to_string(v.bit_depth) : "";
  if (v.chroma_format == 0) return "mono" + depth;
  const std::string layout = v.chroma_format == 1 ? "420" : v.chroma_format == 2 ? "422" : "444";
  if (!depth.empty()) return layout + "p" + depth;
  if (v.chroma_format != 1) return layout;
  switch (chroma_loc) {
    case 1:
    case 3:
    case 5: return "420jpeg";
    case 2: return "420paldv";
    default: return "420mpeg2";
  }
}

// "p" for sequences of frames only, "m" when picture timing gives every
// picture's structure, else the field order of the first picture (top first
// for a frame that does not say; a field pair of equal order counts in
// decoding order).
char interlacing(const sequence_facts& s, const picture_facts& first) {
  if (s.frame_mbs_only) return 'p';
  if (s.pic_struct_present) return 'm';
  return first.progressive_frame || first.top_field_first ? 't' : 'b';
}

// A file, or standard output ("-"; named "standard output" and never closed
// or removed).
class file_output : public output {
 public:
  file_output(std::FILE* f, std::string path, bool y4m)
      : f_(f), own_(f != stdout), path_(std::move(path)), y4m_(y4m) {}
  ~file_output() override {
    if (f_ && own_) std::fclose(f_);
  }
  void start(const sequence_facts& s, const picture_facts& first) override {
    sequence_ = s;
    first_ = first;
  }
  bool write(const picture_view& v, unsigned index, const picture_facts& p) override {
    if (y4m_ && !v.planar_yuv) {
      error_ = path_ + ": a .y4m file holds planar YUV pictures only";
      return false;
    }
    if (y4m_) {
      const std::string header = y4m_stream_header(v, sequence_, first_);
      if (header_.empty()) {
        header_ = header;
        interlacing_ = interlacing(sequence_, first_);
        if (std::fprintf(f_, "%s\n", header_.c_str()) < 0) return failed();
      } else if (header != header_) {
        error_ = path_ + ": picture " + std::to_string(index) + " needs the header \"" + header +
                 "\", the file has \"" + header_ + "\" (a .y4m file holds one picture size and layout)";
        return false;
      }
      if (std::fprintf(f_, "%s\n", y4m_frame_header(interlacing_, p).c_str()) < 0) return failed();
    }
    // Each picture reaches the file before the next is decoded: a failure
    // (a full disk, a file size limit) is told for the picture it hit.
    if (!write_planes(f_, v, !y4m_) || std::fflush(f_) != 0) return failed();
    ++written_;
    return true;
  }
  bool finish() override {
    const bool ok = std::fflush(f_) == 0 && !std::ferror(f_);
    if (!ok) failed();
    // No empty file is left behind; only a regular file is removed (not /dev/null).
    struct stat st {};
    const bool empty_file =
        own_ && written_ == 0 && fstat(fileno(f_), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
    const bool closed = !own_ || std::fclose(f_) == 0;
    if (!closed && ok) failed();
    f_ = nullptr;
    if (empty_file) std::remove(path_.c_str());
    return ok && closed;
  }

 private:
  bool failed() {
    if (error_.empty()) error_ = system_error("write", path_);
    return false;
  }

  std::FILE* f_;
  bool own_;
  std::string path_;
  bool y4m_;
  sequence_facts sequence_;
  picture_facts first_;
  std::string header_;
  char interlacing_ = 'p';
  unsigned written_ = 0;
};

class md5_output : public output {
 public:
  md5_output(std::FILE* out, const char* name) : out_(out), name_(name) {}
  bool write(const picture_view& v, unsigned index, const picture_facts&) override {
    md5 sum;
    for (int i = 0; i < v.plane_count(); ++i) {
      const std::uint8_t* row = v.plane[i];
      for (int y = 0; y < v.plane_height(i); ++y, row += v.stride[i]) sum.update(row, v.row_bytes(i));
    }
    // Each line goes out at once: a reader of a pipe sees every picture as it comes.
    if (std::fprintf(out_, "%u %s\n", index, sum.hex_digest().c_str()) > 0 && std::fflush(out_) == 0) return true;
    error_ = system_error("write", name_);
    return false;
  }
  bool finish() override {
    if (std::fflush(out_) == 0 && !std::ferror(out_)) return true;
    error_ = system_error("write", name_);
    return false;
  }

 private:
  std::FILE* out_;
  std::string name_;
};

// True when `s` ends in `tail`, the letters of any case (`tail` lower case).
bool ends_with_any_case(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
  }
  return true;
}

}  // namespace

bool is_y4m_path(const std::string& path) { return ends_with_any_case(path, ".y4m"); }

std::string y4m_stream_header(const picture_view& v, const sequence_facts& s, const picture_facts& first) {
  return "YUV4MPEG2 W" + std::to_string(v.width) + " H" + std::to_string(v.height) + " F" + std::to_string(s.rate_num) +
         ":" + std::to_string(s.rate_den) + " I" + interlacing(s, first) + " A" + std::to_string(s.sar_num) + ":" +
         std::to_string(s.sar_den) + " C" + colour_tag(v, s.chroma_loc) +
         (s.full_range == 1 ? " XCOLORRANGE=FULL" : s.full_range == 0 ? " XCOLORRANGE=LIMITED" : "");
}

// Per-frame markers of "Im": presentation (t, T, b, B: fields top or bottom
// first, T and B repeating the first; 1, 2, 3: a frame shown once, twice,
// three times), temporal sampling and chroma sampling (p or i).
std::string y4m_frame_header(char interlacing, const picture_facts& p) {
  if (interlacing != 'm') return "FRAME";
  char shown;
  if (p.progressive_frame) {
    shown = !p.repeat_first_field ? '1' : p.top_field_first ? '3' : '2';
  } else if (p.top_field_first) {
    shown = p.repeat_first_field ? 'T' : 't';
  } else {
    shown = p.repeat_first_field ? 'B' : 'b';
  }
  return std::string("FRAME I") + shown + (p.progressive_frame ? 'p' : 'i') + (p.interlaced ? 'i' : 'p');
}

std::unique_ptr<output> open_file_output(const std::string& path, std::string& error) {
  if (path == "-") return std::make_unique<file_output>(stdout, "standard output", false);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    error = system_error("write", path);
    return nullptr;
  }
  return std::make_unique<file_output>(f, path, is_y4m_path(path));
}

std::unique_ptr<output> make_md5_output(std::FILE* out, const char* name) {
  return std::make_unique<md5_output>(out, name);
}

}  // namespace avcdec
