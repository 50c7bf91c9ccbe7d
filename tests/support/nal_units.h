// Splits a byte stream into NAL units through the decoder's splitter, pushed
// in pieces chosen by the caller, as the decoder core would drive it (each
// reported unit is taken and discarded; the end of the stream pushes 00 00 01).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "decoder/nal_splitter.h"
#include "support/rbsp_writer.h"
#include "support/test_allocator.h"

namespace vl::test {

using unit_list = std::vector<std::vector<std::uint8_t>>;

class nal_unit_splitter {
 public:
  nal_unit_splitter() { in_.mem = alloc_.mem(); in_.main = main_.get(); }
  ~nal_unit_splitter() {
    nalbuf_release(*main_, alloc_.mem());
    nalbuf_release(*escaped_, alloc_.mem());
  }
  nal_unit_splitter(const nal_unit_splitter&) = delete;
  nal_unit_splitter& operator=(const nal_unit_splitter&) = delete;

  void keep_escaped() { in_.escaped = escaped_.get(); }
  nal_split_input& input() { return in_; }
  nal_buffer& main() { return *main_; }
  nal_buffer& escaped() { return *escaped_; }
  test_allocator& alloc() { return alloc_; }

  // Pushes `data` in pieces of `piece()` bytes, collecting every reported unit.
  void push(const std::uint8_t* data, std::size_t size, const std::function<std::uint32_t()>& piece) {
    std::size_t pos = 0;
    while (pos < size) {
      const std::uint32_t want = piece();
      const std::uint32_t n = static_cast<std::uint32_t>(want < size - pos ? want : size - pos);
      std::uint32_t off = 0;
      while (off < n) {
        std::uint32_t taken = 0;
        const int ready = nal_split_bytes(in_, data + pos + off, n - off, &taken);
        off += taken;
        if (ready) take();
        if (!ready && taken == 0) return;  // no block: nothing can be taken
      }
      pos += n;
    }
  }
  void push(const std::vector<std::uint8_t>& data, std::uint32_t piece) {
    push(data.data(), data.size(), [piece] { return piece; });
  }
  void finish() {
    static const std::uint8_t end[3] = {0, 0, 1};
    push(end, 3, [] { return 3u; });
  }

  unit_list units;
  unit_list escaped_units;

 private:
  void take() {
    units.emplace_back(main_->read, main_->write);
    main_->write = main_->read;
    if (in_.escaped) {
      escaped_units.emplace_back(escaped_->read, escaped_->write);
      escaped_->write = escaped_->read;
    }
  }

  test_allocator alloc_;
  std::unique_ptr<nal_buffer> main_ = std::make_unique<nal_buffer>();
  std::unique_ptr<nal_buffer> escaped_ = std::make_unique<nal_buffer>();
  nal_split_input in_{};
};

// The units of `stream` pushed whole, then the end of stream.
inline unit_list split_whole(const std::vector<std::uint8_t>& stream) {
  nal_unit_splitter s;
  s.push(stream, static_cast<std::uint32_t>(stream.size() ? stream.size() : 1));
  s.finish();
  return s.units;
}

// The same with piece sizes drawn from `rng` in [1, max_piece].
inline unit_list split_random(const std::vector<std::uint8_t>& stream, std::uint32_t seed, std::uint32_t max_piece) {
  nal_unit_splitter s;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::uint32_t> size(1, max_piece);
  s.push(stream.data(), stream.size(), [&] { return size(rng); });
  s.finish();
  return s.units;
}

// An independent reading of Annex B: units lie between 00 00 01 start codes.
// `stored_units` keeps each as stored, from its start code to the next one (a
// zero byte of a four-byte start code stays with the unit before it).
inline unit_list stored_units(const std::vector<std::uint8_t>& s) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 2 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) starts.push_back(i);
  unit_list out;
  for (std::size_t k = 0; k < starts.size(); ++k)
    out.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                     k + 1 < starts.size() ? s.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]) : s.end());
  return out;
}

// The units' bytes behind their start codes with the emulation prevention
// bytes (03 after 00 00) removed; trailing zero bytes are not part of a unit's
// RBSP, so both sides are compared without them.
inline unit_list reference_units(const std::vector<std::uint8_t>& s) {
  unit_list out;
  for (const std::vector<std::uint8_t>& u : stored_units(s)) out.push_back(unescape_rbsp(u.data() + 3, u.data() + u.size()));
  return out;
}

inline unit_list without_trailing_zeros(unit_list units) {
  for (auto& u : units)
    while (!u.empty() && u.back() == 0) u.pop_back();
  return units;
}

}  // namespace vl::test
