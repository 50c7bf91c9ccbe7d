// What avcdec tells on standard error while and after it decodes: a progress
// line on a terminal, and a summary line at the end.
#pragma once

#include <chrono>
#include <cstdint>

#include "stream_facts.h"

namespace avcdec {

class run_report {
 public:
  // quiet: neither progress nor summary.
  explicit run_report(bool quiet);
  // One picture handed out (and written, when it was reconstructed).
  void picture(const picture_facts& p);
  // Clears the progress line, when one is shown, before something else is
  // written to the terminal; the next progress call draws it again.
  void clear_line();
  // The bytes of the input pushed so far, of `size` (0: not known, a pipe):
  // redraws the progress line on a terminal, at most four times a second.
  void progress(std::uint64_t consumed, std::uint64_t size);
  // Clears the progress line and prints the summary (pictures, how many were
  // suspect or not reconstructed, time and pictures per second) when a
  // picture was reconstructed.
  void finish();
  unsigned pictures() const { return pictures_; }
  unsigned reconstructed() const { return pictures_ - not_reconstructed_; }

 private:
  double seconds() const;

  bool quiet_;
  bool terminal_;
  bool drawn_ = false;
  unsigned pictures_ = 0, suspect_ = 0, not_reconstructed_ = 0;
  std::uint64_t consumed_ = 0, size_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), shown_{};
};

}  // namespace avcdec
