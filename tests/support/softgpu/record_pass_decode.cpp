/*
 * Decodes a pass's slices straight into the target surface picture, with the record standing in
 * for picture management. The order counts of the current structure are set first; then all units
 * are unescaped into one buffer, and each slice in turn is parsed, given a slice record and its
 * reference lists, and decoded. Slice records point into that buffer, the rebuilt sets and the
 * surface pictures, so these must outlive the loop and the deferred deblocking after it. The
 * worker is the state kept from one pass to the next. Mismatches become findings, and a slice
 * whose header fails to parse is left out.
 */
#include "support/softgpu/record_pass_decode.h"

#include <algorithm>
#include <cstring>

#include "decoder/nal_buffer.h"
#include "decoder/picture_store.h"
#include "macroblock/threading_mode.h"
#include "platform/cpu_features.h"
#include "slice/deblock_pass.h"
#include "slice/slice_decode_host.h"
#include "slice/slice_record.h"
#include "syntax/nal_unit_header.h"
#include "syntax/slice_header.h"

namespace vl::test::softgpu {
namespace {

struct rebuilt_activation {
  const seq_parameter_set* sps;
  const pic_parameter_set* pps;
};

// Called back by the slice header parser to find the sets. There is just one picture set per pass,
// so a slice naming another id is refused and its header fails to parse.
bool activate(void* owner, const slice_header& first, const seq_parameter_set** sps, const pic_parameter_set** pps) {
  const auto* a = static_cast<const rebuilt_activation*>(owner);
  if (first.pic_parameter_set_id != a->pps->set_id) return false;
  *sps = a->sps;
  *pps = a->pps;
  return true;
}

// The picture flags of a reference frame as the record marks it.
std::uint32_t flags_of(const record_frame& f) {
  std::uint32_t flags = 0;
  // Bit 0 of `used` is the top field and bit 1 the bottom. A long-term field carries the long flag
  // in addition to the reference flag, so used 3 with long_term sets all four.
  if (f.used & 1) flags |= PIC_FLAG_TOP_REF | (f.long_term ? PIC_FLAG_TOP_LONG : 0u);
  if (f.used & 2) flags |= PIC_FLAG_BOTTOM_REF | (f.long_term ? PIC_FLAG_BOTTOM_LONG : 0u);
  return flags;
}

// PicOrderCnt of a frame (its smaller count) or of one of its fields.
std::int32_t poc_of(const record_frame& f, int structure) {
  // Structures 1 and 2 are the top and bottom field, at poc[0] and poc[1].
  return structure == 0 ? std::min(f.poc[0], f.poc[1]) : f.poc[structure - 1];
}

// Row `row` of the slice record from a built list: the structures of the
// surface pictures and what the slice sees of them, all from the record.
void place_list(slice_record& r, int row, const std::vector<list_entry>& list, const pass_decode_input& in) {
  const int n = std::min<int>(static_cast<int>(list.size()), ref_snapshot_entries);
  for (int k = 0; k < n; ++k) {
    const list_entry& e = list[static_cast<std::size_t>(k)];
    // An entry with no reference or no picture is skipped but keeps its index: its slot stays zero
    // from the caller's memset and still counts in ref_count, so later ref_idx values do not
    // shift.
    if (e.frame < 0) continue;
    picture_object* p = in.pictures[static_cast<std::size_t>(e.frame)];
    if (p == nullptr) continue;
    const record_frame& f = in.frames[static_cast<std::size_t>(e.frame)];
    picture_structure& st = p->structure[e.structure];
    r.ref_list[row][k] = &st;
    r.snapshot[row][k] = ref_snapshot{st.identity, poc_of(f, e.structure), flags_of(f),
                                      f.long_term ? static_cast<std::int32_t>(f.number) : 0, 0};
  }
  r.ref_count[row] = n;
}

}  // namespace

// The unit with its header byte and the emulation prevention bytes removed.
std::vector<std::uint8_t> unescaped_unit(const std::vector<std::uint8_t>& unit) {
  std::vector<std::uint8_t> out;
  int zeros = 0;
  for (std::size_t i = 0; i < unit.size(); ++i) {
    // The header byte at index 0 never counts as a zero or as an escape. After it, 00 00 03 01
    // becomes 00 00 01; the count restarts at the dropped 3, so 00 00 03 00 00 03 loses both.
    if (i > 0 && zeros >= 2 && unit[i] == 3) {
      zeros = 0;
      continue;
    }
    out.push_back(unit[i]);
    zeros = i > 0 && unit[i] == 0 ? zeros + 1 : 0;
  }
  return out;
}

record_pass_decoder::record_pass_decoder(const block_allocator& mem) : mem_(mem), cpu_features_(detect_cpu_features()) {}

record_pass_decoder::~record_pass_decoder() { own_worker_free(worker_, mem_); }

pass_decode_result record_pass_decoder::decode(const pass_decode_input& in,
                                               const std::vector<std::vector<std::uint8_t>>& units) {
  pass_decode_result out;
  picture_object& p = *in.current;
  picture_structure& st = p.structure[in.structure];
  const pic_params& pp = *in.record;
  const std::int32_t top = pp.curr_field_order_cnt[0], bottom = pp.curr_field_order_cnt[1];
  if (in.structure == 0) {
    p.structure[record_top].poc = top;
    p.structure[record_bottom].poc = bottom;
    st.poc = std::min(top, bottom);
  } else {
    picture_structure& other = p.structure[in.structure == record_top ? record_bottom : record_top];
    st.poc = in.structure == record_top ? top : bottom;
    // The other field being decoded already makes this the second one. Both fields must therefore
    // come with the same `current` picture.
    st.first_field = structure_decoded(other) ? 0 : 1;
    // The frame's count is this field's alone until the second arrives, then the smaller of the
    // two: a top field at 8 gives 8, and a bottom field at 6 after it gives 6.
    p.structure[0].poc = st.first_field ? st.poc : std::min(st.poc, other.poc);
  }
  // A bytewise copy, so the slice group map pointer in it is still the rebuilt set's and has to be
  // dropped before returning.
  std::memcpy(static_cast<void*>(&st.pps), in.pps, sizeof st.pps);
  reset_macroblock_records(st);
  st.slice_count = 0;

  const rebuilt_activation sets{in.sps, in.pps};
  const slice_activation act{&activate, const_cast<rebuilt_activation*>(&sets)};
  // Every unit's RBSP one after the other, padded at the end as the decoder's
  // input buffers are: a reader that runs past its unit reads the next one
  // (the records' readers point in here until the deferred pass is done).
  std::vector<std::uint8_t> rbsp;
  // Offsets and not pointers, because rbsp may move while it grows.
  std::vector<std::pair<std::size_t, std::size_t>> at_size;
  for (const std::vector<std::uint8_t>& unit : units) {
    const std::vector<std::uint8_t> u = unescaped_unit(unit);
    at_size.emplace_back(rbsp.size(), u.size());
    rbsp.insert(rbsp.end(), u.begin(), u.end());
  }
  // The last growth of rbsp; from here on readers hold pointers into it.
  rbsp.insert(rbsp.end(), nal_buffer_pad_bytes, nal_buffer_pad_value);
  bool deferred = false;
  for (std::size_t k = 0; k < units.size(); ++k) {
    const std::string at = "slice " + std::to_string(k) + ": ";
    bit_reader br{};
    bitreader_init(br, rbsp.data() + at_size[k].first, at_size[k].second);
    nal_unit_header nal{};
    slice_header sh{};
    if (!parse_nal_header(br, nal) || !parse_slice_header(br, nal, act, sh)) {
      out.findings.push_back(at + "the header does not parse under the rebuilt sets");
      continue;
    }
    // This mismatch and the frame_num one below are only reported; the slice is decoded all the
    // same.
    if (sh.field_pic_flag != (in.structure != 0 ? 1 : 0) || (sh.field_pic_flag && sh.bottom_field_flag != (in.structure == record_bottom ? 1 : 0)))
      out.findings.push_back(at + "its field_pic_flag or bottom_field_flag is not the record's");
    if ((sh.frame_num & 0xFFFF) != pp.frame_num) out.findings.push_back(at + "its frame_num is not the record's");
    // Indexed by the slices accepted so far and not by `k`, so a unit that failed to parse leaves
    // no gap among the records.
    slice_record* rp = structure_slice_record(p, st, st.slice_count);
    if (rp == nullptr) {
      out.findings.push_back(at + "no slice record");
      break;
    }
    slice_record& r = *rp;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.header = sh;
    r.structure = &st;
    // Copied after header parsing, so it stands at the first bit of the slice data.
    r.reader = br;
    r.deblock = 1;
    r.deferred_deblock = deblock_deferred_switch(st, sh, THREADING_NONE) ? 1 : 0;
    r.no_reconstruct = sh.slice_type == SLICE_SP || sh.slice_type == SLICE_SI ? 1 : 0;
    if (sh.slice_type == SLICE_P || sh.slice_type == SLICE_SP || sh.slice_type == SLICE_B) {
      list_request q;
      q.b_slice = sh.slice_type == SLICE_B;
      q.field = sh.field_pic_flag != 0;
      q.bottom = sh.bottom_field_flag != 0;
      q.mbaff = p.mbaff && !q.field;
      q.frame_num = sh.frame_num;
      // A log2_max_frame_num_minus4 of 0 gives 16, the modulus by which a frame_num above the
      // current one is wrapped.
      q.max_frame_num = 1u << (pp.log2_max_frame_num_minus4 + 4);
      q.current_poc = st.poc;
      q.active[0] = sh.num_ref_idx_l0_active_minus1 + 1;
      q.active[1] = sh.num_ref_idx_l1_active_minus1 + 1;
      q.header = &sh;
      const built_lists lists = build_record_lists(in.frames, q);
      for (const std::string& f : lists.findings) out.findings.push_back(at + f);
      // MBAFF needs the two frame lists and the field lists of both parities behind them. In a P
      // slice the list 1 rows are empty and get a count of 0.
      const int rows = q.mbaff ? ref_list_count : q.b_slice ? 2 : 1;
      for (int row = 0; row < rows; ++row) place_list(r, row, lists.list[row], in);
      // The co-located picture is the first entry of list 1 after modification, so this has to
      // follow the list building.
      if (q.b_slice && !lists.list[1].empty() && lists.list[1][0].frame >= 0) {
        const record_frame& col = in.frames[static_cast<std::size_t>(lists.list[1][0].frame)];
        r.colocated_field_poc[0] = col.poc[0];
        r.colocated_field_poc[1] = col.poc[1];
      }
    }
    r.current_poc[0] = st.poc;
    r.current_poc[1] = p.structure[record_top].poc;
    r.current_poc[2] = p.structure[record_bottom].poc;
    const int index = st.slice_count++;
    decode_slice_on_host(worker_, mem_, cpu_features_, r, index);
    deferred |= r.deferred_deblock != 0;
    ++out.slices;
  }
  // Runs once for the whole structure if even one slice asked for it, as edges between slices need
  // both sides decoded.
  if (deferred) deblock_picture_deferred(st, cpu_features_);
  st.marking = pp.bit(PP_REF_PIC) ? STRUCT_FLAG_REFERENCE : 0;
  st.pps.slice_group_id = nullptr;  // the rebuilt set's map lives only for the pass
  return out;
}

}  // namespace vl::test::softgpu
