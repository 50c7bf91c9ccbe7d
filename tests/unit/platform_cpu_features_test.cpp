/*
 * Checks how the processor feature mask is built, from a text setting or from CPUID answers, and
 * how processors are counted. The fixture replaces the four sources of this information with fakes
 * that read file-level variables; it resets these before each test and puts the real sources back
 * afterwards. The last test runs on the real machine, so it changes the environment and the CPU
 * affinity and has to undo both.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <cstring>
#include <string>

#include "platform/cpu_features.h"

namespace vl {
namespace {

// One fake processor at a time, described by the answers of its leaves.
struct fake_processor {
  const char* vendor = "GenuineIntel";
  std::uint32_t max_leaf = 1;
  std::uint32_t signature = 0;
  std::uint32_t leaf1_ecx = 0, leaf1_edx = 0;
  // At this default no leaf above 0x80000000 is announced, so whatever ext1_edx holds must be
  // ignored.
  std::uint32_t max_ext_leaf = 0x80000000u;
  std::uint32_t ext1_edx = 0;
};

fake_processor fake;
std::string fake_setting;
int fake_affinity = 3;
int fake_system = 7;

cpuid_regs fake_cpuid(std::uint32_t leaf) {
  cpuid_regs r{};
  if (leaf == 0) {
    r.eax = fake.max_leaf;
    // CPUID returns the vendor text in the order EBX, EDX, ECX: "Genu", "ineI", "ntel".
    std::memcpy(&r.ebx, fake.vendor, 4);
    std::memcpy(&r.edx, fake.vendor + 4, 4);
    std::memcpy(&r.ecx, fake.vendor + 8, 4);
  } else if (leaf == 1) {
    r = {fake.signature, 0, fake.leaf1_ecx, fake.leaf1_edx};
  } else if (leaf == 0x80000000u) {
    r.eax = fake.max_ext_leaf;
  } else if (leaf == 0x80000001u) {
    r.edx = fake.ext1_edx;
  }
  return r;
}

// Cuts the text to the capacity less one byte for the terminator, so the capacity must be at least
// 1.
void fake_read_setting(char* text, std::size_t capacity) {
  const std::size_t n = std::min(fake_setting.size(), capacity - 1);
  std::memcpy(text, fake_setting.data(), n);
  text[n] = '\0';
}

int fake_affinity_count() { return fake_affinity; }
int fake_system_count() { return fake_system; }

constexpr processor_sources fake_sources{fake_cpuid, fake_read_setting, fake_affinity_count, fake_system_count};

class cpu_features_test : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = fake_processor{};
    fake_setting.clear();
    fake_affinity = 3;
    fake_system = 7;
    set_processor_sources(&fake_sources);
  }
  void TearDown() override { set_processor_sources(nullptr); }
};

constexpr std::uint32_t bit(int n) { return 1u << n; }

struct setting_case {
  const char* text;
  std::int32_t expected;
};

TEST_F(cpu_features_test, setting_parse_table) {
  // -1 means that there is no override and detection decides. The other texts start from 0x7 and
  // each known token adds its bits: " MMX\tSSE " gives 0x7 + 0x20 + 0x600 = 0x627.
  const setting_case cases[] = {
      {"", -1},
      {"auto", -1},
      {"AUTO", 0x7},  // "auto" is compared case-sensitively
      {"Auto", 0x7},
      {"sse2,mmxext", 0x2207},
      {" MMX\tSSE ", 0x627},
      {"3dnow", 0x87},
      {"3dnowext", 0x107},
      {"Sse2", 0x2007},
      {"sse3\nht", 0xC007},
      {"tsc cmov k6_mtrr p6_mtrr", 0x1857},
      {",,, ,\t\n", 0x7},
      {"bogus words only", 0x7},
      {"sse2x mmx", 0x27},  // a token must match whole
      {"auto mmx", 0x27},   // "auto" with more text is no longer "auto"
  };
  for (const setting_case& c : cases) {
    EXPECT_EQ(parse_cpu_feature_setting(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST_F(cpu_features_test, setting_overrides_detection_and_is_cut_at_255_characters) {
  // These are the MMX, SSE and SSE2 bits. The setting "mmx" must hide the last two.
  fake.leaf1_edx = bit(23) | bit(25) | bit(26);
  fake_setting = "mmx";
  EXPECT_EQ(detect_cpu_features(), 0x27u);

  fake_setting = std::string(251, ' ') + "sse2";  // 255 characters: read whole
  EXPECT_EQ(read_cpu_feature_override(), 0x2007);
  fake_setting = std::string(252, ' ') + "sse2";  // the last character is cut: "sse"
  EXPECT_EQ(read_cpu_feature_override(), 0x607);
  // The token lies wholly behind the cut, and the 255 characters that remain form one unknown
  // word, so just the base 0x7 is left.
  fake_setting = std::string(300, 'x') + " sse2";
  EXPECT_EQ(read_cpu_feature_override(), 0x7);

  fake_setting = "auto";
  // Detection gives 0x3 for a processor with leaf 1 but no further extended leaf, then adds 0x20
  // for MMX, 0x600 for SSE and 0x2000 for SSE2.
  EXPECT_EQ(detect_cpu_features(), 0x2623u);
}

struct cpuid_case {
  const char* name;
  fake_processor cpu;
  std::uint32_t expected;
};

TEST_F(cpu_features_test, injected_cpuid_table) {
  const std::uint32_t all_leaf1 = bit(4) | bit(23) | bit(15) | bit(25) | bit(12) | bit(26) | bit(28);
  // The low bits follow the leaves announced: 0x1 without leaf 1, 0x3 with it and 0x7 once leaf
  // 0x80000001 exists too. In the first case feature bits and extended leaves are filled in but
  // must not count, because leaf 1 is missing. The signature adds 0x800 only for the AMD vendor
  // text.
  const cpuid_case cases[] = {
      {"no standard leaves", {"GenuineIntel", 0, 0, 0, all_leaf1, 0x80000008u, ~0u}, 0x1},
      {"leaf 1 only, nothing set", {"GenuineIntel", 1, 0, 0, 0, 0x80000000u, 0}, 0x3},
      {"every leaf 1 bit", {"GenuineIntel", 1, 0, 1, all_leaf1, 0x80000000u, 0}, 0xF673},
      {"sse2 alone implies no mmx", {"GenuineIntel", 1, 0, 0, bit(26), 0x80000000u, 0}, 0x2003},
      {"intel ext bits give only 3dnow", {"GenuineIntel", 1, 0x590, 0, 0, 0x80000001u, ~0u}, 0x87},
      {"amd 3dnowext blocks mmxext", {"AuthenticAMD", 1, 0, 0, 0, 0x80000001u, bit(30) | bit(22)}, 0x107},
      {"amd mmxext", {"AuthenticAMD", 1, 0, 0, 0, 0x80000001u, bit(22)}, 0x207},
      {"amd k6 signature low", {"AuthenticAMD", 1, 0x588, 0, 0, 0x80000001u, 0}, 0x807},
      {"amd k6 signature high", {"AuthenticAMD", 1, 0xA5FF, 0, 0, 0x80000001u, 0}, 0x807},
      {"amd outside k6 range", {"AuthenticAMD", 1, 0x600, 0, 0, 0x80000001u, 0}, 0x7},
      {"amd without ext leaves", {"AuthenticAMD", 1, 0x590, 0, 0, 0x80000000u, ~0u}, 0x3},
      {"vendor compared whole", {"AuthenticAMX", 1, 0x590, 0, 0, 0x80000001u, bit(30) | bit(22)}, 0x7},
  };
  for (const cpuid_case& c : cases) {
    // The setting text is still empty from SetUp, so no override hides the detected mask.
    fake = c.cpu;
    EXPECT_EQ(detect_cpu_features(), c.expected) << c.name;
  }
}

TEST_F(cpu_features_test, processor_count_from_affinity_then_system_then_one) {
  EXPECT_EQ(count_processors(1), 3);
  fake_affinity = -1;
  EXPECT_EQ(count_processors(1), 7);
  fake_system = -1;
  EXPECT_EQ(count_processors(1), 1);
  // The system count is still -1 here, so an affinity count of 0 is turned down like a failure and
  // the answer is the last resort, 1.
  fake_affinity = 0;
  EXPECT_EQ(count_processors(1), 1);
}

TEST(cpu_features_native, this_machine_has_sse2_and_counts_its_affinity_mask) {
  set_processor_sources(nullptr);
  // A value inherited from the environment would override detection and make the mask below
  // meaningless.
  unsetenv(cpu_feature_setting_variable);
  const std::uint32_t mask = detect_cpu_features();
  EXPECT_EQ(mask & 0x2207u, 0x2207u);  // every x86-64 processor has MMX, SSE and SSE2

  setenv(cpu_feature_setting_variable, "mmx, SSE2", 1);
  EXPECT_EQ(detect_cpu_features(), 0x2027u);
  unsetenv(cpu_feature_setting_variable);

  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the first CPU of the current mask, since the system may refuse one that this process is
  // not allowed to use.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // This check is not fatal, so the saved mask is restored below even when the count is wrong.
  EXPECT_EQ(count_processors(1), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(count_processors(1), CPU_COUNT(&saved));
}

}  // namespace
}  // namespace vl
