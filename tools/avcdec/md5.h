// MD5 message digest (RFC 1321), for the --md5 output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace avcdec {

class md5 {
 public:
  md5();
  void update(const void* data, std::size_t size);
  // Finishes the digest and answers it as 32 lower-case hex digits; the object
  // starts over afterwards.
  std::string hex_digest();

 private:
  void block(const std::uint8_t* p);
  std::uint32_t state_[4];
  std::uint64_t length_;  // bytes so far
  std::uint8_t buffer_[64];
  std::size_t buffered_;
};

}  // namespace avcdec
