// Command line of avcdec.
#pragma once

#include <cstdint>
#include <string>

namespace avcdec {

enum class threads_choice { library, none, slices, pictures };
enum class cpu_choice { library, automatic, plain, mmx, sse2 };

struct options {
  std::string input;
  std::string output_path;  // -o
  bool md5 = false;
  threads_choice threads = threads_choice::library;
  int workers = -1;  // -1: the library's setting
  cpu_choice cpu = cpu_choice::library;
  std::uint32_t chunk = 65536;  // 0: random sizes
  long frames = -1;             // -1: every picture
  bool quiet = false;
  std::uint32_t fourcc = 0;  // --fourcc: pictures converted into this layout; 0: the library's own
};

// Parses argv; answers false (after printing the reason and the usage to
// standard error) on a usage error.
bool parse_options(int argc, char** argv, options& o);

}  // namespace avcdec
