/*
 * Works out which processor features may be used and how many processors there are. Each query
 * goes through one atomic pointer to a table of source functions, so replacing the table redirects
 * the setting, CPUID and the counts together. A setting that names features replaces detection
 * completely; otherwise the mask is built from the CPUID leaves, each range being checked before
 * it is read.
 */
#include "platform/cpu_features.h"

#include <cpuid.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vl {
namespace {

// Does not check that the leaf exists; cpu_features_from_cpuid does so before asking for leaf 1 or
// the extended feature leaf.
cpuid_regs native_cpuid(std::uint32_t leaf) {
  cpuid_regs r{};
  __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

void native_read_setting(char* text, std::size_t capacity) {
  if (capacity == 0) return;
  const char* value = std::getenv(cpu_feature_setting_variable);
  std::size_t n = value ? std::strlen(value) : 0;
  if (n > capacity - 1) n = capacity - 1;
  if (n) std::memcpy(text, value, n);
  text[n] = '\0';
}

int native_affinity_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Also fails when the kernel's mask is larger than cpu_set_t; the -1 then sends count_processors
  // to the system count.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  return CPU_COUNT(&set);
}

int native_system_count() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 && n < 1 << 20 ? static_cast<int>(n) : -1;
}

constexpr processor_sources native_sources{native_cpuid, native_read_setting, native_affinity_count,
                                           native_system_count};
std::atomic<const processor_sources*> current_sources{&native_sources};

struct feature_token {
  const char* name;
  std::uint32_t bits;
};

// Names must be in lower case, since token_equals lowers only the token. "sse" brings the MMX
// extensions with it, as the SSE bit does in the CPUID path.
constexpr feature_token feature_tokens[] = {
    {"tsc", CPU_FEATURE_TSC},         {"mmx", CPU_FEATURE_MMX},
    {"cmov", CPU_FEATURE_CMOV},       {"3dnow", CPU_FEATURE_3DNOW},
    {"3dnowext", CPU_FEATURE_3DNOW_EXT}, {"mmxext", CPU_FEATURE_MMX_EXT},
    {"sse", CPU_FEATURE_SSE | CPU_FEATURE_MMX_EXT}, {"sse2", CPU_FEATURE_SSE2},
    {"sse3", CPU_FEATURE_SSE3},       {"ht", CPU_FEATURE_HT},
    {"k6_mtrr", CPU_FEATURE_K6_MTRR}, {"p6_mtrr", CPU_FEATURE_P6_MTRR},
};

bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool token_equals(const char* token, std::size_t length, const char* name) {
  for (std::size_t i = 0; i < length; ++i) {
    // Testing for the name's end first stops a longer token from reading past it.
    if (name[i] == '\0' || lower(token[i]) != name[i]) return false;
  }
  // Rejects a mere prefix: "sse" matches three characters of "sse2", but name[3] is '2', not the
  // end.
  return name[length] == '\0';
}

constexpr std::uint32_t bit(std::uint32_t word, int n) { return (word >> n) & 1u; }

}  // namespace

const processor_sources& native_processor_sources() { return native_sources; }

void set_processor_sources(const processor_sources* sources) {
  current_sources.store(sources ? sources : &native_sources);
}

std::int32_t parse_cpu_feature_setting(const char* text) {
  // Only the whole text "auto" selects detection. "auto,sse2" is parsed as a list, where "auto" is
  // an unknown token, and gives 0x7 | 0x2000 = 0x2007.
  if (text == nullptr || text[0] == '\0' || std::strcmp(text, "auto") == 0) return -1;
  std::uint32_t mask = CPU_FEATURE_BASE | CPU_FEATURE_CPUID_STD | CPU_FEATURE_CPUID_EXT;
  const char* p = text;
  while (*p) {
    while (*p && is_separator(*p)) ++p;
    const char* start = p;
    while (*p && !is_separator(*p)) ++p;
    const std::size_t length = static_cast<std::size_t>(p - start);
    // Separators at the end of the text leave an empty token; the outer loop then stops at the
    // terminating zero.
    if (length == 0) continue;
    for (const feature_token& t : feature_tokens) {
      if (token_equals(start, length, t.name)) {
        mask |= t.bits;
        break;
      }
    }
  }
  // No feature uses the top bit, so a parsed mask is never negative and cannot be mistaken for -1.
  return static_cast<std::int32_t>(mask);
}

std::int32_t read_cpu_feature_override() {
  char text[cpu_feature_setting_capacity] = {};
  current_sources.load()->read_setting(text, sizeof text);
  // Ends the text even if a replaced source filled the whole buffer without a zero.
  text[sizeof text - 1] = '\0';
  return parse_cpu_feature_setting(text);
}

std::uint32_t cpu_features_from_cpuid(cpuid_regs (*cpuid)(std::uint32_t leaf)) {
  const cpuid_regs leaf0 = cpuid(0);
  // A highest basic leaf of 0 means that leaf 1, which holds the feature bits, cannot be asked
  // for.
  if (leaf0.eax == 0) return CPU_FEATURE_BASE;
  char vendor[12];
  // CPUID spreads the vendor text over EBX, EDX and ECX, in that order.
  std::memcpy(vendor, &leaf0.ebx, 4);
  std::memcpy(vendor + 4, &leaf0.edx, 4);
  std::memcpy(vendor + 8, &leaf0.ecx, 4);
  const bool amd = std::memcmp(vendor, "AuthenticAMD", 12) == 0;

  std::uint32_t mask = CPU_FEATURE_CPUID_STD;
  const cpuid_regs leaf1 = cpuid(1);
  if (bit(leaf1.edx, 4)) mask |= CPU_FEATURE_TSC;
  if (bit(leaf1.edx, 23)) mask |= CPU_FEATURE_MMX;
  if (bit(leaf1.edx, 15)) mask |= CPU_FEATURE_CMOV;
  if (bit(leaf1.edx, 25)) mask |= CPU_FEATURE_SSE | CPU_FEATURE_MMX_EXT;
  if (bit(leaf1.edx, 12)) mask |= CPU_FEATURE_P6_MTRR;
  if (bit(leaf1.edx, 26)) mask |= CPU_FEATURE_SSE2;
  if (bit(leaf1.edx, 28)) mask |= CPU_FEATURE_HT;
  if (bit(leaf1.ecx, 0)) mask |= CPU_FEATURE_SSE3;

  const cpuid_regs ext0 = cpuid(0x80000000u);
  // A processor without extended leaves does not answer a value above 0x80000000, so leaf
  // 0x80000001 is left unread.
  if (ext0.eax > 0x80000000u) {
    mask |= CPU_FEATURE_CPUID_EXT;
    const cpuid_regs ext1 = cpuid(0x80000001u);
    if (bit(ext1.edx, 31)) mask |= CPU_FEATURE_3DNOW;
    if (amd) {
      if (bit(ext1.edx, 30)) mask |= CPU_FEATURE_3DNOW_EXT;
      if (!(mask & CPU_FEATURE_3DNOW_EXT) && bit(ext1.edx, 22)) mask |= CPU_FEATURE_MMX_EXT;
      // The low 12 bits hold family, model and stepping, four bits each: 0x588 is family 5, model
      // 8, stepping 8, and 0x5FF is the last value of family 5.
      const std::uint32_t signature = leaf1.eax & 0xFFFu;
      if (signature >= 0x588 && signature <= 0x5FF) mask |= CPU_FEATURE_K6_MTRR;
    }
  }
  return mask | CPU_FEATURE_BASE;
}

std::uint32_t detect_cpu_features() {
  const std::int32_t forced = read_cpu_feature_override();
  if (forced >= 0) return static_cast<std::uint32_t>(forced);
  return cpu_features_from_cpuid(current_sources.load()->cpuid);
}

int count_processors(int /*source*/) {
  const processor_sources* s = current_sources.load();
  // Only a negative answer falls back to the system count; an affinity count of 0 ends as 1.
  int n = s->affinity_count();
  if (n < 0) n = s->system_count();
  return n > 0 ? n : 1;
}

}  // namespace vl
