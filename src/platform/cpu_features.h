// Processor features and processor count.
//
// `detect_cpu_features` builds the `cpu_feature_mask` from the processor's
// CPUID answers unless the "CPUFeatures" setting of section `vl_hb_dec_avc`
// names the features by hand. On this platform the setting is the environment
// variable VL_HB_DEC_AVC_CPUFEATURES, read as at most 255 characters (longer
// text is cut there); the library opens no files. Nothing is cached: every call
// reads the setting and asks the processor again.
//
// The three sources (CPUID, the setting, the affinity mask) can be replaced for
// tests with `set_processor_sources`.
//
// Threading: every function may be called from any thread; replacing the
// sources is for single-threaded test set-up only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vl {

enum cpu_feature_bit : std::uint32_t {
  CPU_FEATURE_BASE = 0x1,
  CPU_FEATURE_CPUID_STD = 0x2,
  CPU_FEATURE_CPUID_EXT = 0x4,
  CPU_FEATURE_TSC = 0x10,
  CPU_FEATURE_MMX = 0x20,
  CPU_FEATURE_CMOV = 0x40,
  CPU_FEATURE_3DNOW = 0x80,
  CPU_FEATURE_3DNOW_EXT = 0x100,
  CPU_FEATURE_MMX_EXT = 0x200,
  CPU_FEATURE_SSE = 0x400,
  CPU_FEATURE_K6_MTRR = 0x800,
  CPU_FEATURE_P6_MTRR = 0x1000,
  CPU_FEATURE_SSE2 = 0x2000,
  CPU_FEATURE_HT = 0x4000,
  CPU_FEATURE_SSE3 = 0x8000,
};

// The MMX register state must be left after an entry point when either is set.
inline constexpr std::uint32_t cpu_features_using_mmx = CPU_FEATURE_MMX | CPU_FEATURE_MMX_EXT;

// Capacity of the setting's text buffer, terminating zero included.
inline constexpr std::size_t cpu_feature_setting_capacity = 256;
inline constexpr const char* cpu_feature_setting_variable = "VL_HB_DEC_AVC_CPUFEATURES";

struct cpuid_regs {
  std::uint32_t eax, ebx, ecx, edx;
};

struct processor_sources {
  // Answers the registers of CPUID `leaf` (sub-leaf 0).
  cpuid_regs (*cpuid)(std::uint32_t leaf);
  // Writes the setting, zero-terminated, into `text` (`capacity` bytes), cut to
  // capacity - 1 characters; writes the empty text when it is absent.
  void (*read_setting)(char* text, std::size_t capacity);
  // Answers the number of processors in the process affinity mask, or -1 when
  // the mask cannot be read.
  int (*affinity_count)();
  // Answers the number of active processors of the system, or -1.
  int (*system_count)();
};

// The sources of this machine.
const processor_sources& native_processor_sources();
// Replaces the sources every function below uses; null puts the native ones back.
void set_processor_sources(const processor_sources* sources);

// The mask named by the setting text, or -1 when the text is empty or exactly
// "auto". Tokens are separated by runs of blanks, commas, tabs and line feeds
// and compared without regard to case; unknown tokens are ignored; 0x7 is
// always added.
std::int32_t parse_cpu_feature_setting(const char* text);
// `parse_cpu_feature_setting` of the current setting.
std::int32_t read_cpu_feature_override();
// The mask from the setting, or else from CPUID.
std::uint32_t detect_cpu_features();
// The mask the CPUID answers give (the setting is not read).
std::uint32_t cpu_features_from_cpuid(cpuid_regs (*cpuid)(std::uint32_t leaf));

// Number of processors, at least 1. Source 1 (the only one used): the process
// affinity mask, or the system's active processors when it cannot be read.
int count_processors(int source);

}  // namespace vl
