/*
 * Turns the slice control and bitstream buffers of a recorded pass back into NAL units without
 * start codes, noting each broken layout rule as a finding. Chunks are walked in order through all
 * executes, and a chopped slice is gathered in one open buffer that outlives the execute it began
 * in. Most findings do not stop the walk, so one pass can report several.
 */
#include "support/softgpu/dxva_buffers.h"
#include "support/softgpu/pass_record.h"

namespace vl::test::softgpu {
namespace {

void strip_trailing_zeros(std::vector<std::uint8_t>& u) {
  while (!u.empty() && u.back() == 0) u.pop_back();
}

}  // namespace

reassembled_slices reassemble_slices(const pass_record& pass) {
  reassembled_slices r;
  std::vector<std::uint8_t> open;  // a slice whose end has not come yet
  bool in_slice = false;
  const auto finding = [&](std::string s) { r.findings.push_back(std::move(s)); };
  for (std::size_t e = 0; e < pass.executes.size(); ++e) {
    const std::vector<std::uint8_t>* control = nullptr;
    const std::vector<std::uint8_t>* bits = nullptr;
    for (const auto& b : pass.executes[e]) {
      if (b.type == BUFFER_SLICE_CONTROL) control = &b.data;
      if (b.type == BUFFER_BITSTREAM) bits = &b.data;
    }
    if (!bits && !control) continue;
    const std::string at = "execute " + std::to_string(e) + ": ";
    if (!bits || !control) {
      finding(at + "slice control and bitstream not submitted together");
      continue;
    }
    if (control->size() % slice_short_bytes) finding(at + "slice control size not a multiple of 10");
    if (bits->size() % 128) finding(at + "bitstream size not a multiple of 128");
    const std::vector<slice_short> chunks = read_slice_shorts(control->data(), control->size());
    // The running end is 64 bits wide so that location plus size cannot wrap before it is compared
    // with the buffer size.
    std::uint64_t next = 0;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
      const slice_short& c = chunks[k];
      const std::string ck = at + "chunk " + std::to_string(k) + ": ";
      if (c.location % 128 || c.bytes % 128 || c.bytes == 0) finding(ck + "not 128-aligned");
      if (c.location != next) finding(ck + "does not follow the previous chunk");
      next = std::uint64_t{c.location} + c.bytes;
      if (next > bits->size()) {
        finding(ck + "beyond the bitstream buffer");
        break;
      }
      const std::uint8_t* p = bits->data() + c.location;
      // Chopping 0 is a whole slice, 1 its start, 2 its end and 3 a middle part. Thus 0 and 1
      // start a slice, while 1 and 3 leave it open. The sequence 1, 3, 2 yields one unit.
      const bool starts = c.chopping == 0 || c.chopping == 1;
      if (c.chopping > 3) {
        finding(ck + "chopping value " + std::to_string(c.chopping));
        continue;
      }
      // A start is only right when no slice is open, and a continuation only when one is, so equal
      // flags mean an error in both cases.
      if (starts == in_slice) finding(ck + (starts ? "a slice starts before the last one ended" : "continues no slice"));
      std::size_t from = 0;
      if (starts) {
        if (c.bytes < 3 || p[0] != 0 || p[1] != 0 || p[2] != 1) finding(ck + "no start code");
        if (c.bytes < 3) continue;  // nothing after a start code to take
        from = 3;
        open.clear();
      }
      open.insert(open.end(), p + from, p + c.bytes);
      in_slice = c.chopping == 1 || c.chopping == 3;
      if (!in_slice) {
        // The zeros that fill the last chunk up to 128 bytes are no part of the unit. They are cut
        // only here, because zeros at the end of an earlier chunk may be slice data.
        strip_trailing_zeros(open);
        r.units.push_back(open);
        open.clear();
      }
    }
    if (next != bits->size()) finding(at + "bitstream size is not the sum of its chunks");
  }
  // Checked after the last execute, since a slice may go on from one execute to the next.
  if (in_slice) finding("the pass ends inside a chopped slice");
  return r;
}

}  // namespace vl::test::softgpu
