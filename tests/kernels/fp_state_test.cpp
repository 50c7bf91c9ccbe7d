// The floating-point state check of the kernel checker: it reports what an MMX
// kernel leaves behind until the stream's leave_mmx_state runs, and a changed
// control word.
#include <gtest/gtest.h>

#include "support/kernel_catalogue.h"

namespace vl::test {
namespace {

TEST(fp_state, mmx_registers_in_use_until_leave_mmx_state) {
  const fp_state before = read_fp_state();
  const std::int64_t a = 0x0102030405060708;
  // An MMX register in use, as an MMX kernel leaves it (the compiler may
  // carry MMX intrinsics out in SSE registers, so this is written out).
  asm volatile("movq %0, %%mm0" : : "m"(a) : "mm0");
  EXPECT_NE(fp_state_problem(before).find("x87 registers"), std::string::npos);
  leave_mmx_state();
  EXPECT_EQ(fp_state_problem(before), "");
}

TEST(fp_state, changed_control_words_are_reported) {
  const fp_state before = read_fp_state();
  const std::uint16_t rounding_up = static_cast<std::uint16_t>((before.x87_control & ~0x0C00) | 0x0800);
  asm volatile("fldcw %0" : : "m"(rounding_up));
  EXPECT_NE(fp_state_problem(before).find("x87 control word"), std::string::npos);
  asm volatile("fldcw %0" : : "m"(before.x87_control));
  _mm_setcsr(before.mxcsr ^ 0x6000);  // round toward zero
  EXPECT_NE(fp_state_problem(before).find("MXCSR"), std::string::npos);
  _mm_setcsr(before.mxcsr);
  EXPECT_EQ(fp_state_problem(before), "");
}

}  // namespace
}  // namespace vl::test
