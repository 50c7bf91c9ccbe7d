// Frames and compressed buffers: the chunk writer's layout, writes that do not
// fit, slices continued in fresh buffers, execute and the busy retries.
#include <gtest/gtest.h>

#include <numeric>

#include "hwaccel/gpu_buffers.h"
#include "hwaccel/platform/dxva_buffers.h"
#include "hwaccel/platform/test_interface.h"
#include "hwaccel/stub_device.h"

namespace vl {
namespace {

using test::call_log;

// One slice control entry as the tests compare it. The defaulted equality lets whole vectors of
// entries be checked at once, and chopping is widened from its 16 stored bits.
struct chunk_record {
  std::uint32_t location, length, chopping;
  bool operator==(const chunk_record&) const = default;
};

// Decodes packed 10-byte little-endian entries: location at offset 0, length at 4, chopping at 8.
// A tail shorter than 10 bytes is ignored, so 40 bytes give four records and 25 give two.
std::vector<chunk_record> records(const std::vector<std::uint8_t>& control) {
  std::vector<chunk_record> r;
  for (std::size_t at = 0; at + 10 <= control.size(); at += 10)
    r.push_back({hw::get_le32(control.data() + at, 0), hw::get_le32(control.data() + at, 4),
                 hw::get_le16(control.data() + at, 8)});
  return r;
}

// Byte i is seed + 7 * i + 1 modulo 256, so seed 1 gives 2, 9, 16. The pattern repeats only after
// 256 bytes, which makes a shifted, dropped or doubled byte show up in a comparison.
std::vector<std::uint8_t> slice_bytes(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7 + 1);
  return v;
}

// Fills the decoder's function slots by hand over a stub, so the buffer code runs without any
// device set-up. Sleeping is replaced by an empty function, which keeps the retry tests fast while
// the calls are still counted.
struct buffer_fixture : ::testing::Test {
  buffer_fixture() {
    d.alloc = std::malloc;
    d.free = std::free;
    d.decoder = dec;
    d.buffer_types = gpu_dxva2_buffer_types;
    d.begin_frame = gpu_decoder_begin_frame;
    d.end_frame = gpu_decoder_end_frame;
    d.write_buffer = gpu_decoder_write_buffer;
    d.execute = gpu_decoder_execute;
    d.release_buffers = gpu_decoder_release_buffers;
    test_interface::install_sleep([](std::uint32_t) {});
    test_interface::reset_sleep_calls();
  }
  ~buffer_fixture() override {
    test_interface::install_sleep(nullptr);
    dec->Release();
  }
  // The two slice buffers of the last Execute (slice control, bitstream).
  const test::executed_buffer& executed(std::size_t execute, std::uint32_t type) {
    // An execute index out of range throws from at(), and a missing type throws below, so a test
    // stops there instead of reading through a reference to nothing.
    for (const auto& b : dec->executes.at(execute))
      if (b.type == type) return b;
    throw std::runtime_error("type not executed");
  }
  // Declared before the decoder because the stub receives its address during construction.
  call_log log;
  test::stub_decoder* dec = new test::stub_decoder(&log);
  gpu_decoder d{};
};

using hw_buffers = buffer_fixture;

TEST_F(hw_buffers, chunks_start_aligned_with_a_start_code_and_zero_padding) {
  // The sizes probe the rounding to 128 once 3 start code bytes are added: 125 gives exactly 128,
  // 126 gives 129 and so 256, 200 gives 203 and so 256, 50 gives 53 and so 128.
  const auto a = slice_bytes(125, 1), b = slice_bytes(126, 2), c = slice_bytes(200, 3), e = slice_bytes(50, 4);
  for (const auto* s : {&a, &b, &c, &e}) ASSERT_EQ(d.write_buffer(&d, GPU_BUFFER_BITSTREAM, s->data(), s->size()), 1);
  ASSERT_EQ(d.execute(&d), 1);
  const auto& control = executed(0, hw::DXVA2_SliceControlBufferType);
  const auto& bits = executed(0, hw::DXVA2_BitstreamDataBufferType);
  EXPECT_EQ(records(control.bytes), (std::vector<chunk_record>{{0, 128, 0}, {128, 256, 0}, {384, 256, 0}, {640, 128, 0}}));
  EXPECT_EQ(control.size, 40u);
  EXPECT_EQ(bits.size, 768u) << "the sum of the chunk lengths";
  const std::uint8_t* p = bits.bytes.data();
  EXPECT_EQ(std::vector<std::uint8_t>(p, p + 3), (std::vector<std::uint8_t>{0, 0, 1}));
  EXPECT_TRUE(std::equal(a.begin(), a.end(), p + 3));
  // The second chunk starts at 128, so its slice starts at 131 behind the start code and ends at
  // 257. Padding fills the rest up to 384.
  EXPECT_TRUE(std::equal(b.begin(), b.end(), p + 131));
  EXPECT_TRUE(std::all_of(p + 131 + 126, p + 384, [](std::uint8_t v) { return v == 0; })) << "127 zero bytes";
  // The bitstream is mapped first, then the slice control; control is described first.
  EXPECT_EQ(log, (call_log{"GetBuffer 6", "GetBuffer 5", "ReleaseBuffer 5", "ReleaseBuffer 6", "Execute 2"}));
}

TEST_F(hw_buffers, the_chunk_writer_needs_512_aligned_bytes_and_10_control_bytes) {
  struct row {
    // placed counts slice bytes taken, without start code or padding. 639 free bytes round down to
    // 512, less 3 is 509, so a 600-byte slice leaves 91 for the caller. 511 rounds down to 384 and
    // is refused, as is a control buffer one byte short of a record.
    std::uint32_t bitstream_free, control_free, slice, placed;
  } rows[] = {
      {639, 10, 509, 509}, {639, 10, 600, 509}, {511, 10, 100, 0}, {512, 9, 100, 0}, {4096, 10, 10, 10},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.bitstream_free);
    std::vector<std::uint8_t> bits(r.bitstream_free), control(r.control_free);
    gpu_buffer_slot bs{r.bitstream_free, bits.data(), bits.data()};
    gpu_buffer_slot sc{r.control_free, control.data(), control.data()};
    const auto s = slice_bytes(r.slice, 9);
    EXPECT_EQ(gpu_write_h264_slice_chunk(&bs, &sc, s.data(), r.slice, true), r.placed);
    // A placed chunk adds exactly one record; a refused one must leave the control position where
    // it was, or an entry would describe data that is not there.
    EXPECT_EQ(sc.write_position - sc.start, r.placed ? 10 : 0);
  }
}

TEST_F(hw_buffers, a_slice_that_does_not_fit_goes_on_in_fresh_buffers) {
  // 2000 bytes split as 1021 + 979. The write itself submits the full first pair and maps a new
  // one, so the explicit execute below only sends the rest.
  dec->sizes[hw::DXVA2_BitstreamDataBufferType] = 1024;
  const auto big = slice_bytes(2000, 5);
  ASSERT_EQ(d.write_buffer(&d, GPU_BUFFER_BITSTREAM, big.data(), big.size()), 1);
  ASSERT_EQ(d.execute(&d), 1);
  ASSERT_EQ(dec->executes.size(), 2u);
  // 1021 bytes after the start code, then 979 without one.
  EXPECT_EQ(records(executed(0, hw::DXVA2_SliceControlBufferType).bytes), (std::vector<chunk_record>{{0, 1024, 1}}));
  EXPECT_EQ(records(executed(1, hw::DXVA2_SliceControlBufferType).bytes), (std::vector<chunk_record>{{0, 1024, 2}}));
  // Only the 3 start code bytes are dropped here: the first buffer is filled to its end and has no
  // padding.
  std::vector<std::uint8_t> joined(executed(0, hw::DXVA2_BitstreamDataBufferType).bytes.begin() + 3,
                                   executed(0, hw::DXVA2_BitstreamDataBufferType).bytes.end());
  const auto& second = executed(1, hw::DXVA2_BitstreamDataBufferType).bytes;
  // Stops at 979 to leave out the 45 zero bytes that pad the second chunk to 1024.
  joined.insert(joined.end(), second.begin(), second.begin() + 979);
  EXPECT_EQ(joined, big);
}

TEST_F(hw_buffers, a_long_slice_passes_through_middle_chunks_marked_3) {
  // The 1200 bytes go out as 509, 512 and 179: only the first chunk gives up 3 bytes to a start
  // code. Chopping is 1 for the beginning, 3 for a middle part and 2 for the end.
  dec->sizes[hw::DXVA2_BitstreamDataBufferType] = 512;
  const auto big = slice_bytes(1200, 6);
  ASSERT_EQ(d.write_buffer(&d, GPU_BUFFER_BITSTREAM, big.data(), big.size()), 1);
  d.execute(&d);
  std::vector<std::uint32_t> chops;
  for (std::size_t e = 0; e < dec->executes.size(); ++e)
    for (const auto& r : records(executed(e, hw::DXVA2_SliceControlBufferType).bytes)) chops.push_back(r.chopping);
  EXPECT_EQ(chops, (std::vector<std::uint32_t>{1, 3, 2}));
}

TEST_F(hw_buffers, many_slices_fill_the_control_buffer_and_go_on) {
  // Five slices therefore need 2 + 2 + 1 records in three submissions. Here the control buffer
  // runs out, not the bitstream, and locations start again at 0 in each fresh pair.
  dec->sizes[hw::DXVA2_SliceControlBufferType] = 25;  // two records
  const auto s = slice_bytes(20, 7);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(d.write_buffer(&d, GPU_BUFFER_BITSTREAM, s.data(), s.size()), 1);
  d.execute(&d);
  ASSERT_EQ(dec->executes.size(), 3u);
  EXPECT_EQ(records(executed(2, hw::DXVA2_SliceControlBufferType).bytes), (std::vector<chunk_record>{{0, 128, 0}}));
}

TEST_F(hw_buffers, a_write_ends_with_0_when_fresh_buffers_cannot_take_a_chunk) {
  // 300 rounds down to 256, below the 512 a chunk needs, so even a newly mapped buffer can take
  // nothing.
  dec->sizes[hw::DXVA2_BitstreamDataBufferType] = 300;
  const auto s = slice_bytes(20, 7);
  EXPECT_EQ(d.write_buffer(&d, GPU_BUFFER_BITSTREAM, s.data(), s.size()), 0);
  EXPECT_TRUE(dec->executes.empty()) << "empty buffers are not submitted, and there is no loop";
  const auto t = slice_bytes(400, 8);
  dec->sizes[hw::DXVA2_BitstreamDataBufferType] = 600;
  // Gives back what is mapped, so that the next write asks for a buffer of the new size.
  d.release_buffers(&d);
  ASSERT_EQ(d.write_buffer(&d, GPU_BUFFER_BITSTREAM, t.data(), t.size()), 1);
  // The 400-byte slice took 512 of the 600 bytes and the 88 left are too few. The next write
  // submits that pair, then gets a 300-byte buffer and gives up.
  dec->sizes[hw::DXVA2_BitstreamDataBufferType] = 300;
  EXPECT_EQ(d.write_buffer(&d, GPU_BUFFER_BITSTREAM, s.data(), s.size()), 0);
  EXPECT_EQ(dec->executes.size(), 1u) << "the full pair went out once, the fresh one took nothing";
}

TEST_F(hw_buffers, fixed_records_copy_only_what_fits) {
  dec->sizes[hw::DXVA2_PictureParametersBufferType] = 1040;
  std::vector<std::uint8_t> pp(1040, 0x42);
  EXPECT_EQ(d.write_buffer(&d, GPU_BUFFER_PICTURE_PARAMS, pp.data(), 1040), 1);
  EXPECT_EQ(d.write_buffer(&d, GPU_BUFFER_PICTURE_PARAMS, pp.data(), 1), 0) << "full";
  // The refused byte must not move the position, because it decides the size submitted.
  EXPECT_EQ(d.buffers[0].write_position - d.buffers[0].start, 1040);
  EXPECT_EQ(d.write_buffer(&d, GPU_BUFFER_NONE, pp.data(), 10), 1);
  EXPECT_EQ(d.write_buffer(&d, GPU_BUFFER_IQ_MATRIX, pp.data(), 0), 1);
  EXPECT_EQ(d.buffers[1].start, nullptr) << "nothing mapped for index 4 or 0 bytes";
  EXPECT_EQ(d.write_buffer(&d, 5, pp.data(), 10), 0);
  ASSERT_EQ(d.execute(&d), 1);
  EXPECT_EQ(executed(0, 0).size, 1040u);
  // Execute has emptied the slots, so a second one succeeds without a single decoder call.
  log.clear();
  EXPECT_EQ(d.execute(&d), 1) << "nothing mapped";
  EXPECT_TRUE(log.empty());
}

TEST_F(hw_buffers, unusable_buffers_refuse_the_write) {
  struct row {
    const char* name;
    void (*set)(test::stub_decoder&);
  } rows[] = {
      {"refused", [](test::stub_decoder& x) { x.get_answer = hw::E_FAIL; }},
      {"null buffer", [](test::stub_decoder& x) { x.null_buffer = true; }},
      {"size 0", [](test::stub_decoder& x) { x.sizes[0] = 0; }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Undoes the previous row, so that each refusal comes from one cause alone.
    dec->get_answer = hw::S_OK;
    dec->null_buffer = false;
    dec->sizes.clear();
    r.set(*dec);
    const std::uint8_t b[4] = {};
    EXPECT_EQ(d.write_buffer(&d, GPU_BUFFER_PICTURE_PARAMS, b, 4), 0);
    // A slot left with a start pointer would count as mapped and be picked up by a later execute.
    EXPECT_EQ(d.buffers[0].start, nullptr);
  }
}

TEST_F(hw_buffers, release_gives_back_without_submitting) {
  const std::uint8_t b[4] = {};
  d.write_buffer(&d, GPU_BUFFER_PICTURE_PARAMS, b, 4);
  d.write_buffer(&d, GPU_BUFFER_BITSTREAM, b, 4);
  log.clear();
  EXPECT_EQ(d.release_buffers(&d), 1);
  // The bitstream write had mapped the slice control buffer as well, so three buffers come back
  // from two writes.
  EXPECT_EQ(log, (call_log{"ReleaseBuffer 0", "ReleaseBuffer 5", "ReleaseBuffer 6"}));
  EXPECT_EQ(d.execute(&d), 1);
  EXPECT_TRUE(dec->executes.empty());
}

TEST_F(hw_buffers, busy_answers_are_retried_after_1_ms_up_to_the_bound) {
  auto* surface = new test::stub_surface(hw::D3DFMT_NV12, 16, 16, 16);
  gpu_surface_slot target{};
  target.surface = surface;
  // Three busy answers cost three sleeps, and the fourth attempt succeeds.
  dec->busy_begins = 3;
  EXPECT_EQ(d.begin_frame(&d, &target), 1);
  EXPECT_EQ(test_interface::sleep_calls(), 3);
  EXPECT_EQ(dec->begin_target, surface);

  test_interface::reset_sleep_calls();
  // More busy answers than the limit allows, so the call must end by its own count and not because
  // the stub gives in.
  dec->busy_begins = gpu_busy_retry_limit + 5;
  EXPECT_EQ(d.begin_frame(&d, &target), 0) << "a stuck driver does not hang the thread";
  EXPECT_EQ(test_interface::sleep_calls(), gpu_busy_retry_limit);

  test_interface::reset_sleep_calls();
  // Mapping a buffer goes through the same kind of retry as beginning a frame.
  dec->busy_gets = 2;
  const std::uint8_t b[4] = {};
  EXPECT_EQ(d.write_buffer(&d, GPU_BUFFER_IQ_MATRIX, b, 4), 1);
  EXPECT_EQ(test_interface::sleep_calls(), 2);

  dec->end_answer = hw::E_FAIL;
  EXPECT_EQ(d.end_frame(&d, &target), 0);
  surface->Release();
}

TEST_F(hw_buffers, a_failed_execute_still_gives_the_buffers_back) {
  const std::uint8_t b[4] = {};
  d.write_buffer(&d, GPU_BUFFER_PICTURE_PARAMS, b, 4);
  dec->execute_answer = hw::E_FAIL;
  EXPECT_EQ(d.execute(&d), 0);
  // The slot is cleared although the result is 0, so the next frame maps a fresh buffer instead of
  // adding to the failed one.
  EXPECT_EQ(d.buffers[0].start, nullptr);
}

}  // namespace
}  // namespace vl
