/*
 * Counts calls per method name and, once armed, tells the caller of hit() which fault to act out.
 * A run without a fault collects the sites, fault_cases() expands them into single cases, and each
 * can then be armed in a run of its own. One mutex guards the counts and the armed state.
 */
#include "support/softgpu/fault_plan.h"

#include "hwaccel/gpu_decoder.h"

namespace vl::test::softgpu {

const char* fault_name(fault f) {
  switch (f) {
    case fault::none: return "none";
    case fault::error: return "error";
    case fault::null_pointer: return "null pointer";
    case fault::zero_count: return "zero count";
    case fault::huge_count: return "huge count";
    case fault::busy: return "busy";
  }
  return "?";
}

// Occurrences count from 1 over the calls since the last reset(), not since arming. Since reset()
// also disarms, it has to come first.
void fault_plan::arm(const std::string& method, int occurrence, fault kind, int busy_calls) {
  std::lock_guard<std::mutex> hold(mutex_);
  armed_method_ = method;
  armed_occurrence_ = occurrence;
  armed_kind_ = kind;
  busy_left_ = kind == fault::busy ? busy_calls : 0;
  fired_ = false;
}

// Keeps the call counts and fired_, so a test can still ask whether the fault was hit.
void fault_plan::disarm() {
  std::lock_guard<std::mutex> hold(mutex_);
  armed_method_.clear();
  armed_kind_ = fault::none;
  busy_left_ = 0;
}

fault fault_plan::hit(const char* method, unsigned kinds) {
  std::lock_guard<std::mutex> hold(mutex_);
  site& s = sites_[method];
  s.method = method;
  s.kinds |= kinds;
  const int call = ++s.calls;
  if (armed_kind_ == fault::none || armed_method_ != method) return fault::none;
  // Busy covers a run of calls: occurrence 2 with 3 busy calls answers busy to calls 2, 3 and 4,
  // and lets call 5 through.
  if (armed_kind_ == fault::busy) {
    if (call < armed_occurrence_ || busy_left_ <= 0) return fault::none;
    --busy_left_;
    fired_ = true;
    return fault::busy;
  }
  if (call != armed_occurrence_ || !(kinds & fault_bit(armed_kind_))) return fault::none;
  fired_ = true;
  return armed_kind_;
}

std::vector<fault_plan::site> fault_plan::sites() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<site> out;
  for (const auto& [name, s] : sites_) out.push_back(s);
  return out;
}

bool fault_plan::fired() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return fired_;
}

std::string fault_case::name() const {
  return method + " call " + std::to_string(occurrence) + ": " + fault_name(kind) +
         (kind == fault::busy ? " x" + std::to_string(busy_calls) : "");
}

// A site with two calls that supports error and busy yields 2 * (1 + 2) = 6 cases, as busy is
// tried with two lengths.
std::vector<fault_case> fault_cases(const std::vector<fault_plan::site>& sites) {
  std::vector<fault_case> out;
  for (const fault_plan::site& site : sites)
    for (int occurrence = 1; occurrence <= site.calls; ++occurrence)
      for (int k = 1; k <= static_cast<int>(fault::busy); ++k) {
        const fault kind = static_cast<fault>(k);
        if (!(site.kinds & fault_bit(kind))) continue;
        if (kind != fault::busy) {
          out.push_back({site.method, occurrence, kind, 1});
          continue;
        }
        // The second length is one more busy answer than the retry limit.
        for (int busy_calls : {3, gpu_busy_retry_limit + 1}) out.push_back({site.method, occurrence, kind, busy_calls});
      }
  return out;
}

void fault_plan::reset() {
  std::lock_guard<std::mutex> hold(mutex_);
  sites_.clear();
  armed_method_.clear();
  armed_kind_ = fault::none;
  busy_left_ = 0;
  fired_ = false;
}

}  // namespace vl::test::softgpu
