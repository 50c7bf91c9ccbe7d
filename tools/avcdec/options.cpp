#include "options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output.h"
#include "picture_view.h"

namespace avcdec {
namespace {

constexpr const char usage_text[] =
    "usage: avcdec [options] INPUT\n"
    "  -o FILE                write every picture (.y4m: YUV4MPEG2, else raw planar Y, Cb, Cr)\n"
    "  --md5                  print \"INDEX MD5\" per picture on standard output\n"
    "  --threads none|slices|pictures   threading mode (default: the library's)\n"
    "  --workers N            worker threads, 0 = processor count\n"
    "  --cpu auto|plain|mmx|sse2        kernel forms the library may use\n"
    "  --chunk N              bytes per push (default 65536; 0 = random sizes 1..65536)\n"
    "  --frames N             stop after N pictures\n"
    "  --fourcc FOURCC        write pictures converted into FOURCC (YUY2, UYVY, BGRA, ARGB, R32C, YV12, I420, ...)\n"
    "  -q                     no progress line\n";

bool fail(const char* what, const char* arg) {
  std::fprintf(stderr, "avcdec: %s%s%s\n%s", what, arg ? ": " : "", arg ? arg : "", usage_text);
  return false;
}

bool parse_count(const char* text, long max, long& out) {
  if (text == nullptr || *text == '\0') return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < 0 || v > max) return false;
  out = v;
  return true;
}

}  // namespace

bool parse_options(int argc, char** argv, options& o) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    long n = 0;
    if (std::strcmp(a, "-o") == 0) {
      if (next == nullptr) return fail("-o needs a file name", nullptr);
      o.output_path = next;
      ++i;
    } else if (std::strcmp(a, "--md5") == 0) {
      o.md5 = true;
    } else if (std::strcmp(a, "-q") == 0) {
      o.quiet = true;
    } else if (std::strcmp(a, "--threads") == 0) {
      if (next == nullptr) return fail("--threads needs a mode", nullptr);
      if (std::strcmp(next, "none") == 0) o.threads = threads_choice::none;
      else if (std::strcmp(next, "slices") == 0) o.threads = threads_choice::slices;
      else if (std::strcmp(next, "pictures") == 0) o.threads = threads_choice::pictures;
      else return fail("unknown threading mode", next);
      ++i;
    } else if (std::strcmp(a, "--cpu") == 0) {
      if (next == nullptr) return fail("--cpu needs a choice", nullptr);
      if (std::strcmp(next, "auto") == 0) o.cpu = cpu_choice::automatic;
      else if (std::strcmp(next, "plain") == 0) o.cpu = cpu_choice::plain;
      else if (std::strcmp(next, "mmx") == 0) o.cpu = cpu_choice::mmx;
      else if (std::strcmp(next, "sse2") == 0) o.cpu = cpu_choice::sse2;
      else return fail("unknown cpu choice", next);
      ++i;
    } else if (std::strcmp(a, "--workers") == 0) {
      if (!parse_count(next, 64, n)) return fail("--workers needs a count from 0 to 64", next);
      o.workers = static_cast<int>(n);
      ++i;
    } else if (std::strcmp(a, "--chunk") == 0) {
      if (!parse_count(next, 1L << 30, n)) return fail("--chunk needs a byte count", next);
      o.chunk = static_cast<std::uint32_t>(n);
      ++i;
    } else if (std::strcmp(a, "--frames") == 0) {
      if (!parse_count(next, 1L << 40, n)) return fail("--frames needs a count", next);
      o.frames = n;
      ++i;
    } else if (std::strcmp(a, "--fourcc") == 0) {
      if (next == nullptr || std::strlen(next) != 4) return fail("--fourcc needs four characters", next);
      o.fourcc = VL_FOURCC(next[0], next[1], next[2], next[3]);
      if (!converted_frame::known(o.fourcc)) return fail("unknown FOURCC", next);
      ++i;
    } else if (a[0] == '-' && a[1] != '\0') {
      return fail("unknown option", a);
    } else if (o.input.empty()) {
      o.input = a;
    } else {
      return fail("more than one input", a);
    }
  }
  if (o.input.empty()) return fail("no input", nullptr);
  if (o.fourcc != 0 && is_y4m_path(o.output_path) && !converted_frame::planar(o.fourcc)) {
    return fail("a .y4m output needs a planar YUV FOURCC", nullptr);
  }
  return true;
}

}  // namespace avcdec
