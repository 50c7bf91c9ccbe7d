// A plan of failures shared by every soft object: any method of any object
// fails at its k-th call, as an error result, or as a success whose answer is
// unusable (a null pointer, a zero count, a huge count), or answers "still
// busy" a number of times in a row. Every method counts its calls, so a first
// run lists the sites (method, calls, the ways it can fail) that a sweep then
// arms one by one.
//
// Threading: every call may come from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vl::test::softgpu {

enum class fault : int { none = 0, error, null_pointer, zero_count, huge_count, busy };
inline constexpr unsigned fault_bit(fault f) { return 1u << static_cast<int>(f); }
inline constexpr unsigned faults_error = fault_bit(fault::error);
const char* fault_name(fault f);

class fault_plan {
 public:
  struct site {
    std::string method;
    int calls = 0;
    unsigned kinds = 0;  // fault_bit of each way the method can fail
  };

  // Call `occurrence` (1-based) of `method` fails with `kind`; a busy fault
  // answers "busy" for `busy_calls` calls in a row from there.
  void arm(const std::string& method, int occurrence, fault kind, int busy_calls = 1);
  void disarm();
  // Counts one call of `method` and answers the fault it is to act out.
  fault hit(const char* method, unsigned kinds);
  std::vector<site> sites() const;
  bool fired() const;
  void reset();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, site> sites_;
  std::string armed_method_;
  int armed_occurrence_ = 0;
  fault armed_kind_ = fault::none;
  int busy_left_ = 0;
  bool fired_ = false;
};

// One failure a sweep arms: call `occurrence` of `method` fails with `kind`,
// a busy fault for `busy_calls` calls in a row.
struct fault_case {
  std::string method;
  int occurrence;
  fault kind;
  int busy_calls;

  void arm(fault_plan& plan) const { plan.arm(method, occurrence, kind, busy_calls); }
  // "method call n: kind", with " xN" for a busy fault.
  std::string name() const;
};

// Every failure the sites can act out: each call of each method in each way
// it can fail, a busy fault both three times in a row and once past the retry
// bound (that call gives up).
std::vector<fault_case> fault_cases(const std::vector<fault_plan::site>& sites);

}  // namespace vl::test::softgpu
