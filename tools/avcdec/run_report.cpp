/*
 * Counts the pictures handed out and keeps one progress line on standard error, then prints a
 * summary with the rate since construction. Both picture() and progress() lead to the same drawing
 * code, which works from the stored byte counts. The drawn_ flag records that a line is on screen,
 * so clear_line() and finish() erase only what was drawn.
 */
#include "run_report.h"

#include <unistd.h>

#include <cstdio>

namespace avcdec {

run_report::run_report(bool quiet) : quiet_(quiet), terminal_(!quiet && isatty(STDERR_FILENO)) {}

double run_report::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void run_report::picture(const picture_facts& p) {
  ++pictures_;
  if (p.suspect) ++suspect_;
  if (!p.reconstructed) ++not_reconstructed_;
  // Passing the stored byte counts again refreshes the picture count without new input.
  progress(consumed_, size_);
}

void run_report::progress(std::uint64_t consumed, std::uint64_t size) {
  consumed_ = consumed;
  size_ = size;
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  // The 250 ms run from the last drawing, and clear_line() does not restart them.
  if (now - shown_ < std::chrono::milliseconds(250)) return;
  shown_ = now;
  const double s = seconds();
  std::fprintf(stderr, "\ravcdec: %u picture%s, %.1f pictures/s, %.1f s, ", pictures_, pictures_ == 1 ? "" : "s",
               s > 0 ? pictures_ / s : 0.0, s);
  if (size_ != 0) {
    std::fprintf(stderr, "%.0f%% of the input", 100.0 * static_cast<double>(consumed_) / static_cast<double>(size_));
  } else {
    std::fprintf(stderr, "%.1f MB of the input", static_cast<double>(consumed_) / 1e6);
  }
  drawn_ = true;
}

void run_report::clear_line() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  drawn_ = false;
}

void run_report::finish() {
  if (quiet_) return;
  clear_line();
  if (reconstructed() == 0) return;  // the caller says that nothing was decoded or reconstructed
  const double s = seconds();
  std::fprintf(stderr, "avcdec: %u picture%s (%u suspect, %u not reconstructed) in %.2f s, %.1f pictures/s\n",
               pictures_, pictures_ == 1 ? "" : "s", suspect_, not_reconstructed_, s, s > 0 ? pictures_ / s : 0.0);
}

}  // namespace avcdec
