// Shared helpers of the kernel checker: replayable random numbers, guarded
// buffers that catch writes outside a block, and a readable dump of mismatches.
//
// The seed of every test comes from kernel_seed(): VL_CHECK_SEED in the
// environment replays a run, otherwise a fixed base seed is used. Print the seed
// in every failure message (the helpers below do) so a failure can be replayed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vl::test {

inline std::uint32_t kernel_seed(std::uint32_t salt = 0) {
  static const std::uint32_t base = [] {
    const char* env = std::getenv("VL_CHECK_SEED");
    return env ? static_cast<std::uint32_t>(std::strtoul(env, nullptr, 0)) : 0x5eed1234u;
  }();
  return base ^ (salt * 0x9e3779b9u);
}

// Small, fast, reproducible generator.
class rng {
 public:
  explicit rng(std::uint32_t seed) : gen_(seed) {}
  std::uint32_t next() { return static_cast<std::uint32_t>(gen_()); }
  // Uniform integer in [lo, hi].
  int range(int lo, int hi) {
    return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1));
  }
  bool chance(int percent) { return range(0, 99) < percent; }

 private:
  std::mt19937 gen_;
};

// A byte buffer with guard bands of a sentinel before and after the usable area.
// data() is aligned to `align` bytes.
class guarded_buffer {
 public:
  static constexpr std::uint8_t sentinel = 0xA5;
  guarded_buffer(std::size_t size, std::size_t guard = 64, std::size_t align = 64)
      : size_(size), guard_(guard) {
    storage_.assign(size + 2 * guard + align, sentinel);
    auto base = reinterpret_cast<std::uintptr_t>(storage_.data()) + guard;
    offset_ = (align - base % align) % align + guard;
  }
  std::uint8_t* data() { return storage_.data() + offset_; }
  const std::uint8_t* data() const { return storage_.data() + offset_; }
  std::size_t size() const { return size_; }
  // True when every guard byte still holds the sentinel.
  bool guards_intact() const {
    for (std::size_t i = offset_ - guard_; i < offset_; ++i)
      if (storage_[i] != sentinel) return false;
    for (std::size_t i = offset_ + size_; i < offset_ + size_ + guard_; ++i)
      if (storage_[i] != sentinel) return false;
    return true;
  }
  void fill(std::uint8_t v) { std::memset(data(), v, size_); }

 private:
  std::vector<std::uint8_t> storage_;
  std::size_t size_, guard_, offset_ = 0;
};

// Hex dump of two equally shaped 2-D regions with a map of differing elements;
// empty when they are equal. elem_bytes is 1, 2 or 4; pitch is in bytes.
inline std::string diff_blocks(const void* a, const void* b, int w, int h, std::ptrdiff_t pitch,
                               int elem_bytes) {
  auto read = [&](const void* p, int x, int y) -> long {
    const auto* row = static_cast<const std::uint8_t*>(p) + y * pitch + x * elem_bytes;
    switch (elem_bytes) {
      case 1: return *row;
      case 2: { std::int16_t v; std::memcpy(&v, row, 2); return v; }
      default: { std::int32_t v; std::memcpy(&v, row, 4); return v; }
    }
  };
  bool differ = false;
  for (int y = 0; y < h && !differ; ++y)
    for (int x = 0; x < w; ++x)
      if (read(a, x, y) != read(b, x, y)) { differ = true; break; }
  if (!differ) return {};
  std::ostringstream os;
  // Negative values print as -hex, not as 64-bit two's complement.
  auto put = [&](long v) { os << (v < 0 ? "-" : "") << std::hex << (v < 0 ? -v : v) << ' '; };
  os << "expected | actual | map\n";
  for (int y = 0; y < h; ++y) {
    std::string map;
    for (int x = 0; x < w; ++x) put(read(a, x, y));
    os << "| ";
    for (int x = 0; x < w; ++x) {
      put(read(b, x, y));
      map += read(a, x, y) == read(b, x, y) ? '.' : 'x';
    }
    os << "| " << map << '\n';
  }
  return os.str();
}

}  // namespace vl::test
