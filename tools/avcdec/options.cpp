/*
 * Turns argv into an options object, or prints the answer or error itself and tells the caller not
 * to run. parse_options goes over the arguments twice, first for help and version, then from left
 * to right for the settings. Checks that involve two options come last, so the order on the
 * command line does not matter. Settings are stored as they are met, so after a refusal the object
 * can be partly filled.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "output.h"
#include "picture_view.h"
#include "stream_facts.h"

namespace avcdec {
namespace {

// A printf format with two %s, filled by print_usage in this order: the FOURCC list, then the
// library version. A literal percent sign added here must be doubled.
constexpr const char usage_text[] =
    "usage: avcdec [options] INPUT        (INPUT: an H.264 Annex B byte stream; - reads standard input)\n"
    "  -o FILE                write every picture (.y4m: YUV4MPEG2; else raw planes Y, Cb, Cr, a converted\n"
    "                         frame's as its layout holds them; - writes raw planes to standard output)\n"
    "  --md5                  print \"INDEX MD5\" per picture on standard output\n"
    "  --threads none|slices|pictures   threading mode (default: the library's)\n"
    "  --workers N            worker threads, 0 = processor count\n"
    "  --cpu auto|plain|mmx|sse2        kernel forms the library may use\n"
    "  --chunk N              bytes per push (default 65536; 0 = random sizes 1..65536)\n"
    "  --frames N             stop after N pictures\n"
    "  --fourcc FOURCC        convert every picture into FOURCC with the library's colour converter:\n"
    "                         %s\n"
    "  --output-flags X       output flags of the conversion, bits 0x100 field interpolation (0x300: of the\n"
    "                         other field), 0x200 field blending, 0x400 chroma filtering, 0x800 field swap\n"
    "  -q                     no progress or summary line\n"
    "  -h, --help             this text\n"
    "  --version              the library's version\n"
    "exit status: 0 success, 1 usage or input error (also when no picture was decoded or reconstructed),\n"
    "             2 the library refused (a conversion it does not make, input it stopped taking)\n"
    "library version %s\n";

// arg may be null, which drops the colon and the value: a missing number after --workers prints
// the bare message, while "--workers 99" ends in ": 99". Returning refused lets callers report and
// leave in one statement.
parse_result fail(const char* what, const char* arg) {
  std::fprintf(stderr, "avcdec: %s%s%s\nrun 'avcdec --help' for the options\n", what, arg ? ": " : "", arg ? arg : "");
  return parse_result::refused;
}

// Accepts a whole decimal number from min to max and leaves out alone otherwise. A null text is
// refused too, so callers can pass a missing argument directly.
bool parse_count(const char* text, long min, long max, long& out) {
  if (text == nullptr || *text == '\0') return false;
  // strtol tells of overflow through errno, which it does not clear on success, so an older error
  // would otherwise be taken for one of this call.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

// A number in C notation (0x100, 256).
bool parse_flags(const char* text, std::uint32_t& out) {
  // strtoul accepts a minus sign and wraps the value round, hence the test for it here.
  if (text == nullptr || *text == '\0' || *text == '-') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 0);
  // Only bits 8 to 11 may be set: 0x300 and 256 pass, 0x1100 is refused for bit 12.
  if (errno != 0 || *end != '\0' || (v & ~0xF00ul) != 0) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace

void print_usage(std::FILE* to) {
  std::fprintf(to, usage_text, converted_frame::known_list().c_str(), library_version().c_str());
}

parse_result parse_options(int argc, char** argv, options& o) {
  // Help and version win wherever they stand, even after an argument that the second loop would
  // refuse.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      print_usage(stdout);
      return parse_result::done;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("avcdec, library version %s\n", library_version().c_str());
      return parse_result::done;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // Null at the last argument. Each option that takes a value steps i once more, so the value is
    // not read as an option or input.
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    long n = 0;
    if (std::strcmp(a, "-o") == 0) {
      // An empty name would look the same as no -o at all, since output_path starts out empty.
      if (next == nullptr || *next == '\0') return fail("-o needs a file name", nullptr);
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
      else return fail("unknown threading mode (none, slices, pictures)", next);
      ++i;
    } else if (std::strcmp(a, "--cpu") == 0) {
      if (next == nullptr) return fail("--cpu needs a choice", nullptr);
      if (std::strcmp(next, "auto") == 0) o.cpu = cpu_choice::automatic;
      else if (std::strcmp(next, "plain") == 0) o.cpu = cpu_choice::plain;
      else if (std::strcmp(next, "mmx") == 0) o.cpu = cpu_choice::mmx;
      else if (std::strcmp(next, "sse2") == 0) o.cpu = cpu_choice::sse2;
      else return fail("unknown cpu choice (auto, plain, mmx, sse2)", next);
      ++i;
    } else if (std::strcmp(a, "--workers") == 0) {
      // The upper limit also keeps the later cast to int from losing anything.
      if (!parse_count(next, 0, 64, n)) return fail("--workers needs a count from 0 to 64", next);
      o.workers = static_cast<int>(n);
      ++i;
    } else if (std::strcmp(a, "--chunk") == 0) {
      if (!parse_count(next, 0, 1L << 30, n)) return fail("--chunk needs a byte count up to 2^30", next);
      o.chunk = static_cast<std::uint32_t>(n);
      ++i;
    } else if (std::strcmp(a, "--frames") == 0) {
      if (!parse_count(next, 1, 1L << 40, n)) return fail("--frames needs a count of 1 or more", next);
      o.frames = n;
      ++i;
    } else if (std::strcmp(a, "--fourcc") == 0) {
      // The length is checked first because the next line reads exactly four characters. Case is
      // kept: YUYV and YuYv are separate codes.
      if (next == nullptr || std::strlen(next) != 4) return fail("--fourcc needs four characters", next);
      o.fourcc = VL_FOURCC(next[0], next[1], next[2], next[3]);
      if (!converted_frame::known(o.fourcc)) return fail("unknown FOURCC (avcdec --help lists them)", next);
      ++i;
    } else if (std::strcmp(a, "--output-flags") == 0) {
      if (!parse_flags(next, o.output_flags)) {
        return fail("--output-flags needs bits of 0xF00 (0x100, 0x200, 0x400, 0x800)", next);
      }
      ++i;
    } else if (a[0] == '-' && a[1] != '\0') {
      // A lone "-" does not come here; it goes on to the next branch and becomes the input name.
      return fail("unknown option", a);
    } else if (o.input.empty()) {
      o.input = a;
    } else {
      return fail("more than one input", a);
    }
  }
  if (o.input.empty()) return fail("no input (a file, or - for standard input)", nullptr);
  if (o.output_path == "-" && o.md5) return fail("-o - and --md5 both write to standard output: give one", nullptr);
  // A value of 0 counts as not given, so "--output-flags 0" passes without --fourcc.
  if (o.output_flags != 0 && o.fourcc == 0) return fail("--output-flags applies to conversions: give --fourcc", nullptr);
  // file_output would refuse such a picture as well, but only at the first write; here the user
  // hears of it before any decoding.
  if (o.fourcc != 0 && is_y4m_path(o.output_path) && !converted_frame::planar(o.fourcc)) {
    return fail("a .y4m output needs a planar YUV FOURCC (YV12, I420, YV16, I422)", nullptr);
  }
  return parse_result::run;
}

}  // namespace avcdec
