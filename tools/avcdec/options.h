// Command line of avcdec.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace avcdec {

enum class threads_choice { library, none, slices, pictures };
enum class cpu_choice { library, automatic, plain, mmx, sse2 };

struct options {
  std::string input;        // "-": standard input
  std::string output_path;  // -o
  bool md5 = false;
  threads_choice threads = threads_choice::library;
  int workers = -1;  // -1: the library's setting
  cpu_choice cpu = cpu_choice::library;
  std::uint32_t chunk = 65536;  // 0: random sizes
  long frames = -1;             // -1: every picture
  bool quiet = false;
  std::uint32_t fourcc = 0;        // --fourcc: pictures converted into this layout; 0: the library's own
  std::uint32_t output_flags = 0;  // --output-flags: bits 0x100 to 0x800 of the conversion
};

// Exit statuses.
constexpr int exit_ok = 0;
constexpr int exit_usage_or_input = 1;
constexpr int exit_library_refused = 2;

enum class parse_result {
  run,      // decode with the options
  done,     // -h or --version answered on standard output
  refused,  // a usage error, reported on standard error with the usage
};

// Parses argv.
parse_result parse_options(int argc, char** argv, options& o);
// The usage text, with the exit statuses and the library's version.
void print_usage(std::FILE* to);

}  // namespace avcdec
