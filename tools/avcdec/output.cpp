#include "output.h"

#include <cinttypes>

#include "md5.h"

namespace avcdec {
namespace {

bool write_planes(std::FILE* f, const picture_view& v) {
  for (int i = 0; i < v.plane_count(); ++i) {
    const std::uint8_t* row = v.plane[i];
    for (int y = 0; y < v.plane_height(i); ++y, row += v.stride[i]) {
      if (std::fwrite(row, 1, v.row_bytes(i), f) != v.row_bytes(i)) return false;
    }
  }
  return true;
}

class file_output : public output {
 public:
  file_output(std::FILE* f, bool y4m) : f_(f), y4m_(y4m) {}
  ~file_output() override {
    if (f_) std::fclose(f_);
  }
  bool write(const picture_view& v, unsigned) override {
    if (y4m_ && !v.planar_yuv) return false;
    if (y4m_ && !header_written_) {
      static const char* const chroma_tag[4] = {"mono", "420jpeg", "422", "444"};
      std::string tag = chroma_tag[v.chroma_format];
      if (v.bit_depth > 8) tag = v.chroma_format == 0 ? "mono" + std::to_string(v.bit_depth)
                                                      : tag.substr(0, 3) + "p" + std::to_string(v.bit_depth);
      std::fprintf(f_, "YUV4MPEG2 W%d H%d F%d:%d Ip A0:0 C%s\n", v.width, v.height, rate_num_, rate_den_, tag.c_str());
      header_written_ = true;
    }
    if (y4m_ && std::fputs("FRAME\n", f_) < 0) return false;
    return write_planes(f_, v);
  }
  void set_rate(int num, int den) override {
    rate_num_ = num;
    rate_den_ = den;
  }
  bool finish() override {
    const bool ok = std::fflush(f_) == 0 && !std::ferror(f_);
    const bool closed = std::fclose(f_) == 0;
    f_ = nullptr;
    return ok && closed;
  }

 private:
  std::FILE* f_;
  bool y4m_;
  int rate_num_ = 25, rate_den_ = 1;
  bool header_written_ = false;
};

class md5_output : public output {
 public:
  explicit md5_output(std::FILE* out) : out_(out) {}
  bool write(const picture_view& v, unsigned index) override {
    md5 sum;
    for (int i = 0; i < v.plane_count(); ++i) {
      const std::uint8_t* row = v.plane[i];
      for (int y = 0; y < v.plane_height(i); ++y, row += v.stride[i]) sum.update(row, v.row_bytes(i));
    }
    return std::fprintf(out_, "%u %s\n", index, sum.hex_digest().c_str()) > 0;
  }
  bool finish() override { return std::fflush(out_) == 0; }

 private:
  std::FILE* out_;
};

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool is_y4m_path(const std::string& path) { return ends_with(path, ".y4m"); }

std::unique_ptr<output> open_file_output(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return nullptr;
  return std::make_unique<file_output>(f, is_y4m_path(path));
}

std::unique_ptr<output> make_md5_output(std::FILE* out) { return std::make_unique<md5_output>(out); }

}  // namespace avcdec
