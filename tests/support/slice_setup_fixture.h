// A slice worker and the per-slice set-up's input over a frame of 4:2:0
// macroblocks (its records, parameter sets, header and a one-byte RBSP), for
// the tests of setup_slice_context. A test sets what its case needs and runs
// the set-up on `sw`.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "slice/slice_setup.h"
#include "support/test_allocator.h"

namespace vl::test {

class slice_setup_fixture : public ::testing::Test {
 protected:
  // The worker and the input for a picture of `width_mbs` x `height_mbs`
  // macroblocks with `records` macroblock records.
  void open(int width_mbs, int height_mbs, std::size_t records_count) {
    sw = slice_worker_create(alloc.mem(), 0);
    ASSERT_NE(sw, nullptr);
    sps.chroma_format_idc = 1;
    records.assign(records_count, macroblock_record{});
    in.header = &sh;
    in.sps = &sps;
    in.pps = &pps;
    in.picture.records = records.data();
    in.picture.width_mbs = width_mbs;
    in.picture.height_mbs = height_mbs;
    in.picture.size_mbs = in.picture.frame_size_mbs = width_mbs * height_mbs;
    static const std::uint8_t data[64] = {0x80};
    bitreader_init(in.reader, data, sizeof data);
  }
  void TearDown() override {
    if (sw) slice_worker_destroy(sw, alloc.mem());
  }

  test_allocator alloc;
  slice_worker* sw = nullptr;
  seq_parameter_set sps{};
  pic_parameter_set pps{};
  slice_header sh{};
  std::vector<macroblock_record> records;
  slice_setup_input in{};
};

}  // namespace vl::test
