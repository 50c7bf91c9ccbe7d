// The catalogue behind the kernel checker and the bench (checkasm's habits).
//
// A family lists every table slot it fills in a kernel_catalogue: slot name and
// index, kernel name, form, depth, pointer, and a harness that makes random
// inputs within the conforming ranges, calls a kernel, evaluates the
// independent model and restores consumed inputs for the bench. The checker
// tests each distinct pointer once: an MMX or SSE2 form against the plain form
// of the same depth, a plain form against the model. Every case compares the
// whole memory of the call (blocks with the bytes around them, side outputs
// such as zeroed coefficients, untouched sources) and the guard bands, and
// after each call the floating-point state: an MMX kernel followed by the
// stream's leave_mmx_state, and every other kernel as it is, must leave x87
// and SSE code working (no test empties the MMX state on a kernel's behalf).
//
// Layout for a family X (recon, intra, interp, deblock):
// tests/kernels/X_catalogue.{h,cpp} builds the catalogue (no GoogleTest in it:
// bench/ compiles every tests/kernels/*_catalogue.cpp too);
// tests/kernels/kernel_checker.cpp runs every catalogue (one TEST_P over the
// entries, see run_entry_check); bench/kernel_bench.cpp times every catalogue
// under the same names, "X/<kernel>/<form>".
#pragma once

#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernels/mmx_state.h"
#include "support/kernel_check.h"

namespace vl::test {

// The floating-point state around a kernel call: the x87 control word and
// MXCSR, which no kernel may change.
struct fp_state {
  std::uint16_t x87_control = 0;
  std::uint32_t mxcsr = 0;
};

inline fp_state read_fp_state() {
  fp_state s;
  asm volatile("fnstcw %0" : "=m"(s.x87_control));
  s.mxcsr = _mm_getcsr();
  return s;
}

// Empty when floating-point code works after a kernel call and the stream's
// leave_mmx_state (which every entry point of the stream runs before it
// returns to the host): the control words are those of `before`, the x87
// register stack is empty (FXSAVE's abridged tag word 0) and x87 and SSE
// arithmetic give their exact results. Else what is wrong.
inline std::string fp_state_problem(const fp_state& before) {
  const fp_state now = read_fp_state();
  std::string out;
  if (now.x87_control != before.x87_control) out += "the x87 control word changed; ";
  if (now.mxcsr != before.mxcsr) out += "MXCSR changed; ";
  alignas(16) unsigned char area[512];
  asm volatile("fxsave %0" : "=m"(area));
  if (area[4] != 0) out += "x87 registers are left in use; ";
  volatile long double x = 1.25L, y = 3.0L;
  const long double xy = x * y;
  volatile double a = 1.25, b = 3.0;
  const double ab = a * b;
  if (xy != 3.75L) out += "x87 arithmetic fails; ";
  if (ab != 3.75) out += "SSE arithmetic fails; ";
  return out;
}

// One memory area a kernel call reads or writes: guarded bytes and the 2-D
// shape in which a mismatch is printed.
struct scene_area {
  std::string name;
  std::unique_ptr<guarded_buffer> mem;
  std::size_t align = 64;
  int width = 0, height = 0;  // elements per printed row, rows
  std::ptrdiff_t pitch = 0;   // bytes between printed rows
  int elem_bytes = 1;

  std::uint8_t* data() { return mem->data(); }
  const std::uint8_t* data() const { return mem->data(); }
  std::size_t size() const { return mem->size(); }
  template <class T>
  T* as() { return reinterpret_cast<T*>(mem->data()); }
};

// The memory of one kernel call.
class scene {
 public:
  scene() = default;
  scene(scene&&) = default;
  scene& operator=(scene&&) = default;

  // An area of `bytes` bytes, data() aligned to `align`, printed as rows of
  // `pitch` bytes holding `width` elements of `elem_bytes` bytes.
  scene_area& add(std::string name, std::size_t bytes, std::ptrdiff_t pitch, int width, int elem_bytes,
                  std::size_t align = 64) {
    scene_area a;
    a.name = std::move(name);
    a.mem = std::make_unique<guarded_buffer>(bytes, 64, align);
    a.align = align;
    a.pitch = pitch;
    a.width = width;
    a.height = static_cast<int>(bytes / static_cast<std::size_t>(pitch));
    a.elem_bytes = elem_bytes;
    areas_.push_back(std::move(a));
    return areas_.back();
  }
  scene_area& operator[](std::size_t i) { return areas_[i]; }
  const scene_area& operator[](std::size_t i) const { return areas_[i]; }
  std::size_t size() const { return areas_.size(); }

  // Case parameters a harness keeps with the memory (block index, stride...).
  std::vector<std::int64_t> params;

  // A copy of the contents with fresh guard bands and the same alignment.
  scene clone() const {
    scene s;
    s.params = params;
    for (const auto& a : areas_) {
      auto& c = s.add(a.name, a.size(), a.pitch, a.width, a.elem_bytes, a.align);
      std::memcpy(c.data(), a.data(), a.size());
    }
    return s;
  }
  // Copies area i's contents from another scene of the same shape.
  void copy_area_from(const scene& from, std::size_t i) {
    std::memcpy(areas_[i].data(), from.areas_[i].data(), areas_[i].size());
  }

 private:
  std::vector<scene_area> areas_;
};

// Empty when equal; else which area differs (hex dump and map) or which
// area's guard band was written.
inline std::string compare_scenes(const scene& expected, const scene& actual) {
  std::string out;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const scene_area& e = expected[i];
    const scene_area& a = actual[i];
    if (!a.mem->guards_intact()) out += "write outside area '" + a.name + "'\n";
    if (std::memcmp(e.data(), a.data(), e.size()) != 0)
      out += "area '" + a.name + "' differs:\n" +
             diff_blocks(e.data(), a.data(), e.width, e.height, e.pitch, e.elem_bytes);
  }
  return out;
}

// What a catalogue entry needs from its family, for kernels of signature Fn.
template <class Fn>
struct harness {
  std::function<scene(rng&)> make;                    // random inputs of one case
  std::function<void(Fn, scene&)> run;                // one call on the scene
  std::function<void(scene&)> model;                  // independent evaluation in place
  // Bench only, optional: bring consumed inputs back before each call (left
  // empty where running the kernel again on its own output is defined and
  // costs the same).
  std::function<void(scene&, const scene&)> restore;
  // Bench only, optional: a call of fn on the scene with its arguments worked
  // out beforehand, so that the timing holds little but the kernel.
  std::function<std::function<void()>(Fn, scene&)> bind;
};

struct kernel_entry {
  std::string family, kernel, form;  // kernel: e.g. "add_residual4x4_9bit"
  int depth = 8;
  const void* id = nullptr;          // the kernel pointer
  std::vector<std::string> slots;    // table slots holding it
  std::vector<int> slot_indices;     // their entry indices in the table (-1: outside it)
  // Runs `cases` random cases from `seed`; empty on success, else a report.
  std::function<std::string(std::uint32_t seed, int cases)> check;
  // Prepares inputs and answers a callable that runs the kernel once.
  std::function<std::function<void()>()> bench;

  std::string name() const { return family + "/" + kernel + "/" + form; }
};

template <class Fn>
const void* fn_id(Fn fn) {
  return reinterpret_cast<const void*>(fn);
}

// An entry for kernel `fn`, checked against `reference` (its plain form, or
// itself for a plain form, which is then checked against the model).
template <class Fn>
kernel_entry make_entry(std::string family, std::string kernel, std::string form, int depth, Fn fn, Fn reference,
                        harness<Fn> h) {
  kernel_entry e;
  e.family = std::move(family);
  e.kernel = std::move(kernel);
  e.form = form;
  e.depth = depth;
  e.id = fn_id(fn);
  const bool against_model = fn == reference;
  const bool mmx = form == "mmx";
  e.check = [=](std::uint32_t seed, int cases) -> std::string {
    rng r(seed);
    for (int i = 0; i < cases; ++i) {
      const scene input = h.make(r);
      scene expected = input.clone(), actual = input.clone();
      if (against_model) h.model(expected);
      else h.run(reference, expected);
      const fp_state fp = read_fp_state();
      h.run(fn, actual);
      if (mmx) leave_mmx_state();
      std::string d = fp_state_problem(fp);
      if (!d.empty()) return "case " + std::to_string(i) + ": after the call and leave_mmx_state " + d;
      d = compare_scenes(expected, actual);
      if (!d.empty()) return "case " + std::to_string(i) + (against_model ? " vs model: " : " vs plain: ") + d;
    }
    return {};
  };
  e.bench = [=]() -> std::function<void()> {
    rng r(0x600d5eed);
    if (h.bind && !h.restore) {
      // Calls go round a few independent scenes, as successive blocks of a
      // picture do, so that a call does not wait for the previous one's stores.
      constexpr int pool = 8;
      auto scenes = std::make_shared<std::vector<scene>>();
      std::vector<std::function<void()>> calls;
      for (int i = 0; i < pool; ++i) scenes->push_back(h.make(r));
      for (auto& sc : *scenes) calls.push_back(h.bind(fn, sc));
      return [scenes, calls, i = 0]() mutable {
        calls[i]();
        i = (i + 1) % pool;
      };
    }
    auto pristine = std::make_shared<scene>(h.make(r));
    auto live = std::make_shared<scene>(pristine->clone());
    return [=] {
      if (h.restore) h.restore(*live, *pristine);
      h.run(fn, *live);
    };
  };
  return e;
}

class kernel_catalogue {
 public:
  // Lists a slot; a pointer listed before only gains the slot's name.
  void add(std::string slot, int slot_index, kernel_entry e) {
    for (auto& x : entries_)
      if (x.id == e.id) {
        if (x.kernel != e.kernel || x.form != e.form) conflicts_.push_back(slot + " holds " + x.name());
        x.slots.push_back(std::move(slot));
        x.slot_indices.push_back(slot_index);
        return;
      }
    e.slots.push_back(std::move(slot));
    e.slot_indices.push_back(slot_index);
    entries_.push_back(std::move(e));
  }
  const std::vector<kernel_entry>& entries() const { return entries_; }
  // Slots listed under a name that differs from the one their pointer got first.
  const std::vector<std::string>& conflicts() const { return conflicts_; }

 private:
  std::vector<kernel_entry> entries_;
  std::vector<std::string> conflicts_;
};

inline std::uint32_t name_salt(const std::string& s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// Runs an entry's check with its own seed (kernel_seed salted by its name);
// the report says how to replay it.
inline std::string run_entry_check(const kernel_entry& e, int cases) {
  const std::uint32_t seed = kernel_seed(name_salt(e.name()));
  std::string r = e.check(seed, cases);
  if (r.empty()) return r;
  char head[160];
  std::snprintf(head, sizeof head, "%s (slots: %s%s) seed 0x%08x, replay with VL_CHECK_SEED=0x%08x\n",
                e.name().c_str(), e.slots.front().c_str(), e.slots.size() > 1 ? ", ..." : "", seed,
                kernel_seed(0));
  return head + r;
}

// A test-name-safe label: kernel_form.
inline std::string entry_label(const kernel_entry& e) {
  std::string s = e.kernel + "_" + e.form;
  for (char& c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
  return s;
}

// Pointers to the entries, for testing::ValuesIn.
inline std::vector<const kernel_entry*> entry_pointers(const kernel_catalogue& c) {
  std::vector<const kernel_entry*> v;
  for (const auto& e : c.entries()) v.push_back(&e);
  return v;
}

// Random fill helpers shared by harnesses.
template <class T>
void fill_random(T* p, std::size_t n, rng& r, int lo, int hi) {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<T>(r.range(lo, hi));
}

}  // namespace vl::test
