// The input of avcdec: a file, or standard input, read as it arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace avcdec {

class input {
 public:
  input() = default;
  input(const input&) = delete;
  input& operator=(const input&) = delete;
  ~input();

  // Opens a file, or standard input for "-"; answers false after saying why.
  bool open(const std::string& path);
  // Reads the next piece of at most `max` bytes into `to`. A regular file
  // fills the piece unless it ends first; a pipe or a terminal gives what has
  // arrived (waiting for at least one byte), so that a slow writer's bytes
  // are decoded as they come. Answers the byte count, 0 at the end of the
  // input, or -1 after saying why it could not read.
  long read(std::uint8_t* to, std::size_t max);
  // The size of a regular file, or 0 when it is not known (a pipe).
  std::uint64_t size() const { return size_; }
  std::uint64_t bytes_read() const { return read_; }
  // "standard input" or the file name, for messages.
  const std::string& name() const { return name_; }

 private:
  bool failed();

  int fd_ = -1;
  bool own_ = false;
  bool regular_ = false;
  std::uint64_t size_ = 0;
  std::uint64_t read_ = 0;
  std::string name_;
};

}  // namespace avcdec
