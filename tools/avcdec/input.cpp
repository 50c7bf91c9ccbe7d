/*
 * Wraps a POSIX descriptor: open records whether it is a regular file, and read uses that to fill
 * a piece or stop after one successful read.
 */
#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace avcdec {

input::~input() {
  if (own_) ::close(fd_);
}

// Reads errno, so it must directly follow the failing call; open passes the constant false on as
// its own result.
bool input::failed() {
  std::fprintf(stderr, "avcdec: cannot read %s: %s\n", name_.c_str(), std::strerror(errno));
  return false;
}

bool input::open(const std::string& path) {
  name_ = path == "-" ? "standard input" : path;
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return failed();
    // Set only once the descriptor is valid; standard input stays open at destruction.
    own_ = true;
  }
  struct stat st {};
  if (fstat(fd_, &st) != 0) return failed();
  regular_ = S_ISREG(st.st_mode);
  if (regular_ && st.st_size > 0) size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

long input::read(std::uint8_t* to, std::size_t max) {
  std::size_t got = 0;
  while (got < max) {
    const ssize_t n = ::read(fd_, to + got, max - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed();
      return -1;
    }
    // A regular file with 10 bytes left and max 16 gives 10 now, then 0 on the next call.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    read_ += static_cast<std::uint64_t>(n);
    if (!regular_) break;  // what has arrived is decoded before waiting for more
  }
  return static_cast<long>(got);
}

}  // namespace avcdec
