// The verifying decoder against passes made here from the reference run (the
// picture parameters, lists and slice chunks an accelerator would be sent):
// every corpus stream of the list decodes through it into surfaces bit-exactly,
// with no finding; and a pass changed in one field is found out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "syntax/slice_group_map.h"
#include "hwaccel/platform/dxva_buffers.h"
#include "support/conformance_streams.h"
#include "support/softgpu/dxva_buffers.h"
#include "support/softgpu/reference_run.h"
#include "support/softgpu/soft_surface.h"
#include "support/softgpu/submission_driver.h"
#include "support/softgpu/verifying_decoder.h"
#include "support/test_names.h"

namespace vl::test::softgpu {
namespace {

namespace pp = hw::pic_params_h264;

// What a correct accelerator client sends for structure `rs` decoded into
// surface `surface`, the references' surfaces given by `surface_of`.
pass_record make_pass(const reference_structure& rs, int surface, const std::map<std::uint32_t, int>& surface_of,
                      bool vendor) {
  const seq_parameter_set& sps = rs.sps;
  const pic_parameter_set& pps = rs.pps;
  // The buffer starts as zeros, so a field that is not written below goes out as 0, and the flag
  // bits need setting only where they are on.
  std::vector<std::uint8_t> b(pp::size, 0);
  hw::put_le16(b.data(), pp::wFrameWidthInMbsMinus1, static_cast<std::uint32_t>(sps.pic_width_in_mbs_minus1));
  // Map units are rows of macroblock pairs when frame_mbs_only_flag is 0, so the count is doubled
  // before 1 is taken off again. With pic_height_in_map_units_minus1 at 14, the result is 29 for
  // flag 0 and 14 for flag 1.
  hw::put_le16(b.data(), pp::wFrameHeightInMbsMinus1,
               static_cast<std::uint32_t>(((sps.pic_height_in_map_units_minus1 + 1) << (1 - sps.frame_mbs_only_flag)) - 1));
  // The low seven bits are the surface index and the top bit marks a bottom field, so surface 5
  // becomes 0x85 for a bottom field. The index must stay below 128 or it would run into that bit.
  hw::put_u8(b.data(), pp::CurrPic, static_cast<std::uint32_t>(surface | (rs.bottom_field_flag ? 0x80 : 0)));
  hw::put_u8(b.data(), pp::num_ref_frames, static_cast<std::uint32_t>(sps.max_num_ref_frames));
  std::uint32_t bits = 0;
  if (rs.field) bits |= pp::bit_field_pic_flag;
  // The sequence flag alone is not enough: a field picture of the same sequence is not MBAFF, so
  // the bit is left off for it.
  if (!rs.field && sps.mb_adaptive_frame_field_flag) bits |= pp::bit_MbaffFrameFlag;
  bits |= static_cast<std::uint32_t>(sps.chroma_format_idc) << pp::shift_chroma_format_idc;
  if (rs.nal_ref_idc) bits |= pp::bit_RefPicFlag;
  if (pps.constrained_intra_pred_flag) bits |= pp::bit_constrained_intra_pred_flag;
  if (pps.weighted_pred_flag) bits |= pp::bit_weighted_pred_flag;
  bits |= static_cast<std::uint32_t>(pps.weighted_bipred_idc) << pp::shift_weighted_bipred_idc;
  if (pps.num_slice_groups_minus1 == 0) bits |= pp::bit_MbsConsecutiveFlag;
  if (sps.frame_mbs_only_flag) bits |= pp::bit_frame_mbs_only_flag;
  if (pps.transform_8x8_mode_flag) bits |= pp::bit_transform_8x8_mode_flag;
  if (sps.direct_8x8_inference_flag) bits |= pp::bit_MinLumaBipredSize8x8Flag;
  if (rs.slice_type == 2) bits |= pp::bit_IntraPicFlag;
  hw::put_le16(b.data(), pp::wBitFields, bits);
  hw::put_u8(b.data(), pp::bit_depth_luma_minus8, static_cast<std::uint32_t>(sps.bit_depth_luma_minus8));
  hw::put_u8(b.data(), pp::bit_depth_chroma_minus8, static_cast<std::uint32_t>(sps.bit_depth_chroma_minus8));
  // A field pass carries the order count of its own field and 0 for the opposite one: field 1 is
  // the top field, field 2 the bottom field, and field 0 is a frame, which carries both.
  hw::put_le32(b.data(), pp::CurrFieldOrderCnt, static_cast<std::uint32_t>(rs.field == 2 ? 0 : rs.top_poc));
  hw::put_le32(b.data(), pp::CurrFieldOrderCnt + 4, static_cast<std::uint32_t>(rs.field == 1 ? 0 : rs.bottom_poc));
  int j = 0;
  std::uint32_t used = 0, non_existing = 0;
  // Writes one reference as entry j of four parallel arrays and then moves j on, so the arrays
  // stay in step. In fields, bit 0 is the top field and bit 1 the bottom one, two bits for each
  // entry: entry 3 with both fields adds 3 << 6, which is 0xC0. There is no bounds check here; the
  // callers test j < 16 first.
  const auto put_entry = [&](int s, bool long_term, std::int32_t top, std::int32_t bottom, std::uint32_t number,
                             std::uint32_t fields) {
    hw::put_u8(b.data(), pp::RefFrameList + static_cast<std::size_t>(j), static_cast<std::uint32_t>(s | (long_term ? 0x80 : 0)));
    hw::put_le32(b.data(), pp::FieldOrderCntList + 8 * static_cast<std::size_t>(j), static_cast<std::uint32_t>(top));
    hw::put_le32(b.data(), pp::FieldOrderCntList + 8 * static_cast<std::size_t>(j) + 4, static_cast<std::uint32_t>(bottom));
    hw::put_le16(b.data(), pp::FrameNumList + 2 * static_cast<std::size_t>(j), number);
    used |= fields << (2 * j);
    ++j;
  };
  // Frames of frame_num gaps at their places in the buffer, on the target.
  std::size_t g = 0;
  // Writes the gap frames whose place is at or before the given position. The index g lives
  // outside the lambda and is never reset, so a gap frame is written once over all the calls,
  // which relies on gap_frames being in rising order of position. With positions 0 and 2 and three
  // references, one goes before reference 0 and the other before reference 2.
  const auto gaps_before = [&](std::size_t position) {
    for (; g < rs.gap_frames.size() && static_cast<std::size_t>(rs.gap_frames[g].position) <= position && j < 16; ++g) {
      // The bit must be set before put_entry, which advances j; afterwards it would mark the next
      // entry.
      non_existing |= 1u << j;
      put_entry(surface, false, rs.gap_frames[g].top_poc, rs.gap_frames[g].bottom_poc, rs.gap_frames[g].frame_num, 3);
    }
  };
  // Surfaces already described, so that a second reference that maps to the same surface is passed
  // over.
  std::vector<int> listed;
  for (std::size_t e = 0; e < rs.references.size(); ++e) {
    // This runs before the tests that skip a reference, because gap positions count places in the
    // whole reference list, skipped ones included.
    gaps_before(e);
    const reference_picture& r = rs.references[e];
    if ((r.short_term | r.long_term) == 0) continue;
    // While a second field is decoded, its own picture can be in the list through the first field,
    // and that one lies on the target surface. A key with no known surface gives -1 and gets no
    // entry.
    const int s = r.key == rs.picture_key ? surface : surface_of.count(r.key) ? surface_of.at(r.key) : -1;
    if (s < 0 || std::find(listed.begin(), listed.end(), s) != listed.end()) continue;
    listed.push_back(s);
    // A frame of a short-term and a long-term field is two entries.
    const std::uint32_t long_fields = r.long_term & 3, short_fields = r.short_term & 3 & ~long_fields;
    // Kind 0 is short-term and kind 1 long-term, and a field marked as both counts as long-term.
    // With the top field short-term and the bottom one long-term, the masks are 1 and 2, so the
    // same surface gets two entries, the second with the 0x80 bit.
    for (int kind = 0; kind < 2 && j < 16; ++kind) {
      std::uint32_t fields = kind ? long_fields : short_fields;
      // Within its own picture a field can refer to nothing but the opposite field, so a bottom
      // field keeps bit 0 and a top field keeps bit 1. If that leaves no field, no entry is
      // written.
      if (r.key == rs.picture_key && rs.field) fields &= rs.field == 2 ? 1u : 2u;
      if (fields == 0) continue;
      // The number slot has two meanings: the long-term frame index for a long-term entry,
      // frame_num for a short-term one.
      put_entry(s, kind == 1, r.top_poc, r.bottom_poc,
                kind ? static_cast<std::uint32_t>(r.long_term_frame_idx) : r.frame_num, fields);
    }
  }
  // The loop above ends at size - 1, so gap frames placed after the last reference are reached by
  // this call.
  gaps_before(rs.references.size());
  // Unused entries need 0xFF, since the 0 the buffer started with would read as a short-term
  // reference on surface 0.
  for (int k = j; k < 16; ++k) hw::put_u8(b.data(), pp::RefFrameList + static_cast<std::size_t>(k), 0xFF);
  hw::put_le32(b.data(), pp::UsedForReferenceFlags, used);
  hw::put_le16(b.data(), pp::NonExistingFrameFlags, non_existing);
  hw::put_u8(b.data(), pp::pic_init_qs_minus26, static_cast<std::uint32_t>(pps.pic_init_qs_minus26));
  hw::put_u8(b.data(), pp::chroma_qp_index_offset, static_cast<std::uint32_t>(pps.chroma_qp_index_offset));
  hw::put_u8(b.data(), pp::second_chroma_qp_index_offset, static_cast<std::uint32_t>(pps.second_chroma_qp_index_offset));
  hw::put_u8(b.data(), pp::ContinuationFlag, 1);
  hw::put_u8(b.data(), pp::pic_init_qp_minus26, static_cast<std::uint32_t>(pps.pic_init_qp_minus26));
  hw::put_u8(b.data(), pp::num_ref_idx_l0_active_minus1, static_cast<std::uint32_t>(pps.num_ref_idx_l0_default_active_minus1));
  hw::put_u8(b.data(), pp::num_ref_idx_l1_active_minus1, static_cast<std::uint32_t>(pps.num_ref_idx_l1_default_active_minus1));
  // The vendor form puts a profile code above the level in one byte: profile 77 at level_idc 40
  // gives 0x40 | 40, which is 0x68. In the plain form both reserved bytes stay 0.
  if (vendor) {
    const std::uint32_t code = sps.profile_idc == 66 ? 0 : sps.profile_idc == 77 ? 0x40 : 0x80;
    hw::put_u8(b.data(), pp::Reserved8BitsA, code | static_cast<std::uint32_t>(sps.level_idc));
    hw::put_u8(b.data(), pp::Reserved8BitsB, 0x80 | static_cast<std::uint32_t>(sps.gaps_in_frame_num_value_allowed_flag));
  }
  hw::put_le16(b.data(), pp::frame_num, rs.frame_num);
  hw::put_u8(b.data(), pp::log2_max_frame_num_minus4, static_cast<std::uint32_t>(sps.log2_max_frame_num_minus4));
  hw::put_u8(b.data(), pp::pic_order_cnt_type, static_cast<std::uint32_t>(sps.pic_order_cnt_type));
  hw::put_u8(b.data(), pp::log2_max_pic_order_cnt_lsb_minus4, static_cast<std::uint32_t>(sps.log2_max_pic_order_cnt_lsb_minus4));
  hw::put_u8(b.data(), pp::delta_pic_order_always_zero_flag, static_cast<std::uint32_t>(sps.delta_pic_order_always_zero_flag));
  hw::put_u8(b.data(), pp::direct_8x8_inference_flag, static_cast<std::uint32_t>(sps.direct_8x8_inference_flag));
  hw::put_u8(b.data(), pp::entropy_coding_mode_flag, static_cast<std::uint32_t>(pps.entropy_coding_mode_flag));
  hw::put_u8(b.data(), pp::pic_order_present_flag, static_cast<std::uint32_t>(pps.bottom_field_pic_order_in_frame_present_flag));
  hw::put_u8(b.data(), pp::num_slice_groups_minus1, static_cast<std::uint32_t>(pps.num_slice_groups_minus1));
  hw::put_u8(b.data(), pp::slice_group_map_type, static_cast<std::uint32_t>(pps.slice_group_map_type));
  hw::put_u8(b.data(), pp::deblocking_filter_control_present_flag, static_cast<std::uint32_t>(pps.deblocking_filter_control_present_flag));
  hw::put_u8(b.data(), pp::redundant_pic_cnt_present_flag, static_cast<std::uint32_t>(pps.redundant_pic_cnt_present_flag));
  hw::put_le16(b.data(), pp::slice_group_change_rate_minus1, pps.slice_group_change_rate_minus1);
  if (pps.num_slice_groups_minus1 > 0) {
    // The map builder reads the group ids through a pointer in the parameter set, so a copy is
    // pointed at a local list and the reference run stays untouched. The list is padded with zeros
    // to full capacity, and it must outlive the build call.
    pic_parameter_set copy = pps;
    std::vector<std::uint8_t> ids = rs.slice_group_id;
    ids.resize(slice_group_map_capacity, 0);
    copy.slice_group_id = ids.data();
    const slice_group_geometry g{sps.pic_width_in_mbs_minus1 + 1, sps.pic_height_in_map_units_minus1 + 1,
                                 sps.frame_mbs_only_flag, sps.frame_mbs_only_flag ? 0 : 1, 0};
    // The 16 bytes past the map are room offered to the builder; the copy loop stops before them.
    // The map goes out as one nibble for each unit, and if the build fails the nibbles stay 0.
    std::vector<std::uint8_t> map(static_cast<std::size_t>(slice_group_map_size(g)) + 16);
    if (build_slice_group_map(copy, g, rs.slice_group_change_cycle, map.data(), static_cast<std::int64_t>(map.size())))
      for (std::size_t u = 0; u < map.size() - 16 && u < pp::slice_group_map_units; ++u)
        hw::put_nibble(b.data(), pp::SliceGroupMap, u, map[u]);
  }
  // Six 4x4 lists of 16 bytes fill the first 96 bytes and two 8x8 lists of 64 the other 128, 224
  // in all. The plain form keeps the order of the reference run, while the vendor form moves
  // element k to place zigzag[k].
  std::vector<std::uint8_t> q(224);
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 16; ++k) q[static_cast<std::size_t>(16 * i + (vendor ? zigzag_4x4[k] : k))] = rs.scaling_4x4[i][k];
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 64; ++k) q[static_cast<std::size_t>(96 + 64 * i + (vendor ? zigzag_8x8[k] : k))] = rs.scaling_8x8[i][k];

  std::vector<std::uint8_t> control, bitstream;
  // Each slice becomes one chunk: a three-byte start code, the slice bytes, then zeros. Its record
  // says where the chunk begins, so the offset is taken before anything is appended.
  for (const auto& s : rs.slices) {
    const std::uint32_t at = static_cast<std::uint32_t>(bitstream.size());
    bitstream.insert(bitstream.end(), {0, 0, 1});
    bitstream.insert(bitstream.end(), s.begin(), s.end());
    // Rounds the total up to a multiple of 128. A first slice of 200 bytes makes 203 with its
    // start code, and (203 + 127) / 128 * 128 is 256, so the next chunk starts at 256 and offsets
    // stay aligned.
    bitstream.resize((bitstream.size() + 127) / 128 * 128, 0);
    std::uint8_t rec[10] = {};
    hw::put_le32(rec, 0, at);
    // The length covers the start code and the padding as well as the slice, so the chunks follow
    // each other without a gap. The last two bytes of the ten-byte record stay 0.
    hw::put_le32(rec, 4, static_cast<std::uint32_t>(bitstream.size()) - at);
    control.insert(control.end(), rec, rec + 10);
  }
  pass_record pass;
  pass.target = surface;
  // The pass is split over two executes: the parameters and scaling lists come first, the slice
  // records and their data second.
  pass.executes.push_back({{BUFFER_PICTURE_PARAMS, b}, {BUFFER_IQ_MATRIX, q}});
  pass.executes.push_back({{BUFFER_SLICE_CONTROL, control}, {BUFFER_BITSTREAM, bitstream}});
  return pass;
}

// Holds the surfaces a run decodes into and releases each of them once at the end. It must not be
// copied, as both copies would release the same pointers.
struct surfaces {
  explicit surfaces(soft_world& w, int count, std::uint32_t width, std::uint32_t height) {
    for (int i = 0; i < count; ++i)
      list.push_back(new SoftSurface(w, hw::D3DFMT_NV12, width, height, w.config.pitch_for(width)));
  }
  ~surfaces() {
    for (SoftSurface* s : list) s->Release();
  }
  std::vector<SoftSurface*> list;
};

// Decodes every structure of `ref` through a verifier; answers the findings
// and counts the output pictures whose surface differed from the reference.
int run_through_verifier(const reference_run& ref, bool vendor, std::vector<std::string>& findings,
                         const std::function<void(pass_record&, int)>& change = {}) {
  // The order of these locals matters. They are destroyed in reverse, so the verifier goes before
  // the pool that its surface_at callback refers to, and the pool before the world its surfaces
  // were made in.
  soft_world world;
  // The surfaces get one size, taken from the first structure, so the run must hold at least one
  // structure and keep its picture size throughout.
  const seq_parameter_set& sps = ref.structures.front().sps;
  const std::uint32_t w = static_cast<std::uint32_t>(sps.pic_width_in_mbs_minus1 + 1) * 16;
  const std::uint32_t h = static_cast<std::uint32_t>((sps.pic_height_in_map_units_minus1 + 1) * (2 - sps.frame_mbs_only_flag)) * 16;
  surfaces pool(world, 40, w, h);
  verifier_options o;
  o.vendor_form = vendor;
  o.reference = &ref;
  // Turns the index found in a pass back into a surface. A changed pass can name an index outside
  // the pool, and such an index gives null.
  o.surface_at = [&pool](int index) {
    return index >= 0 && static_cast<std::size_t>(index) < pool.list.size() ? pool.list[static_cast<std::size_t>(index)]
                                                                              : nullptr;
  };
  verifying_decoder v(o);
  std::map<std::uint32_t, int> surface_of;
  std::map<std::uint32_t, const reference_output*> output_of;
  for (const reference_output& out : ref.outputs) output_of[out.picture_key] = &out;
  int mismatches = 0;
  for (std::size_t i = 0; i < ref.structures.size(); ++i) {
    const reference_structure& rs = ref.structures[i];
    int s;
    // The second field of a picture must land on the surface that already holds the first, or the
    // two would never form one frame.
    if (!rs.first_field && rs.field && surface_of.count(rs.picture_key)) {
      s = surface_of[rs.picture_key];
    } else {
      s = -1;
      // Takes the lowest surface that none of this structure's references occupies. A picture that
      // is still waiting for output does not block its surface, because its samples were compared
      // right after its last pass.
      for (int k = 0; k < static_cast<int>(pool.list.size()) && s < 0; ++k) {
        bool busy = false;
        for (const reference_picture& r : rs.references) busy |= surface_of.count(r.key) && surface_of[r.key] == k;
        if (!busy) s = k;
      }
      // Forgets the earlier pictures that were on this surface. A key left behind would make a
      // later pass refer to a surface that now holds another picture.
      for (auto it = surface_of.begin(); it != surface_of.end();) it = it->second == s ? surface_of.erase(it) : std::next(it);
      surface_of[rs.picture_key] = s;
    }
    pass_record pass = make_pass(rs, s, surface_of, vendor);
    // The change is made to the finished pass just before it is decoded, so the reference run
    // itself stays intact. The index counts structures, so the two fields of a picture have
    // separate numbers.
    if (change) change(pass, static_cast<int>(i));
    v.on_pass(pass, *pool.list[static_cast<std::size_t>(s)]);
    // A frame is complete after its single pass and a field pair after its second field. A first
    // field is not compared, since half of the surface is still to be written.
    const bool last_pass = rs.field == 0 || !rs.first_field;
    auto out = output_of.find(rs.picture_key);
    if (!last_pass || out == output_of.end()) continue;
    const bool same = surface_holds(*pool.list[static_cast<std::size_t>(s)], *out->second);
    mismatches += same ? 0 : 1;
  }
  // The caller's list is replaced, with the verifier's findings first and those of the soft device
  // after them.
  findings = v.findings();
  const auto device = world.findings();
  findings.insert(findings.end(), device.begin(), device.end());
  return mismatches;
}

class verifier_stream : public ::testing::TestWithParam<const char*> {};

TEST_P(verifier_stream, decodes_made_passes_bit_exactly) {
  std::string why;
  const auto path = conformance_stream(GetParam(), &why);
  if (path.empty()) GTEST_SKIP() << why;
  const reference_run ref = run_reference(read_file(path));
  ASSERT_TRUE(ref.ok);
  ASSERT_FALSE(ref.structures.empty());
  // The same reference run is sent in both forms, which differ in the two reserved bytes and in
  // the order of the scaling lists.
  for (bool vendor : {false, true}) {
    SCOPED_TRACE(vendor ? "vendor 0x1002" : "vendor 0x10de");
    std::vector<std::string> findings;
    EXPECT_EQ(run_through_verifier(ref, vendor, findings), 0);
    // One early error can bring a finding in each later pass, so the first ten are reported; any
    // finding at all fails the test.
    for (std::size_t i = 0; i < findings.size() && i < 10; ++i) ADD_FAILURE() << findings[i];
  }
}

INSTANTIATE_TEST_SUITE_P(corpus, verifier_stream,
                         ::testing::Values("CVFC1_Sony_C.jsv", "CVPCMNL1_SVA_C.264", "MR2_MW_A.264", "freh4.264",
                                           "HCAMFF1_HHI.264", "FRExt2_Panasonic.avc", "FRExt1_Panasonic.avc",
                                           "BA1_FT_C.264", "MR1_BT_A.h264", "CI1_FT_B.264", "Freh7_B.264",
                                           "HCAFF1_HHI.264"),
                         stream_names{});

}  // namespace
}  // namespace vl::test::softgpu

namespace vl::test::softgpu {
namespace {

struct broken_pass_case {
  const char* what;
  const char* stream;
  std::function<void(pass_record&)> change;  // applied to pass 3
  // When true, at least one output picture must differ from the reference. When false, nothing is
  // asked of the samples, and a finding is enough.
  bool samples_differ;
  bool every_pass = false;  // applied to every pass
};

// Gives the first buffer of this type by reference, so that an edit lands in the pass itself. A
// missing type gives a shared empty vector, which must not be indexed; the passes of make_pass
// carry all four types used here.
std::vector<std::uint8_t>& buffer_of(pass_record& p, std::uint32_t type) {
  for (auto& e : p.executes)
    for (auto& b : e)
      if (b.type == type) return b.data;
  static std::vector<std::uint8_t> none;
  return none;
}

// Each change of one thing a pass carries is found, and the ones that reach
// the samples show there too. The verifier builds its lists from the record
// alone, so every error of the reference description that changes a list,
// an order count or a long-term status a slice uses shows in its samples.
TEST(verifier, finds_a_pass_changed_in_one_field) {
  namespace pp = hw::pic_params_h264;
  // Clearing bit 0 of the use flags drops the top field of entry 0, and clearing bit 1 its bottom
  // field. Byte 4 of the slice control is the low byte of the first chunk's length; flipping 0x40
  // there moves the length by 64, so 256 becomes 320 and is no longer a multiple of 128.
  const broken_pass_case cases[] = {
      {"a reference on another surface", "CVFC1_Sony_C.jsv",
       [](pass_record& p) { buffer_of(p, BUFFER_PICTURE_PARAMS)[pp::RefFrameList] ^= 1; }, true},
      {"a field of a reference not marked", "CVFC1_Sony_C.jsv",
       [](pass_record& p) { buffer_of(p, BUFFER_PICTURE_PARAMS)[pp::UsedForReferenceFlags] &= 0xFE; }, true},
      {"a frame number", "CVFC1_Sony_C.jsv",
       [](pass_record& p) { buffer_of(p, BUFFER_PICTURE_PARAMS)[pp::FrameNumList] ^= 1; }, true},
      {"a long-term bit dropped", "MR1_BT_A.h264",
       [](pass_record& p) {
         for (int j = 0; j < 16; ++j) {
           std::uint8_t& e = buffer_of(p, BUFFER_PICTURE_PARAMS)[pp::RefFrameList + static_cast<std::size_t>(j)];
           // Unused entries are left alone: clearing the top bit of 0xFF would give 0x7F, a
           // reference to surface 127, which is a different error from the one meant.
           if (e != 0xFF) e &= 0x7F;
         }
       },
       true, true},
      {"a field's use flag cleared", "freh4.264",
       [](pass_record& p) { buffer_of(p, BUFFER_PICTURE_PARAMS)[pp::UsedForReferenceFlags] &= 0xFD; }, true},
      {"two FieldOrderCntList entries exchanged", "FRExt1_Panasonic.avc",
       [](pass_record& p) {
         auto& b = buffer_of(p, BUFFER_PICTURE_PARAMS);
         // An entry is eight bytes, its top and bottom counts, so this exchanges the counts of
         // entries 0 and 1 while their surfaces and frame numbers stay in place.
         std::swap_ranges(b.begin() + pp::FieldOrderCntList, b.begin() + pp::FieldOrderCntList + 8,
                          b.begin() + pp::FieldOrderCntList + 8);
       },
       true},
      {"the bottom order count", "CVFC1_Sony_C.jsv",
       [](pass_record& p) { buffer_of(p, BUFFER_PICTURE_PARAMS)[pp::CurrFieldOrderCnt + 4] ^= 2; }, false},
      {"scaling lists one step apart", "FRExt1_Panasonic.avc",
       [](pass_record& p) {
         // A value of 255 is kept, as adding 1 would wrap it to 0 and be far more than one step.
         for (std::uint8_t& v : buffer_of(p, BUFFER_IQ_MATRIX)) v = static_cast<std::uint8_t>(v < 255 ? v + 1 : v);
       },
       true},
      {"a padding byte", "CVFC1_Sony_C.jsv",
       [](pass_record& p) {
         auto& b = buffer_of(p, BUFFER_BITSTREAM);
         // The last byte belongs to the zeros that round the final chunk up to 128, unless that
         // slice fills its block exactly.
         b[b.size() - 1] = 0x80;
       },
       false},
      {"a chunk length", "CVFC1_Sony_C.jsv",
       [](pass_record& p) { buffer_of(p, BUFFER_SLICE_CONTROL)[4] ^= 0x40; }, false},
      {"the continuation flag", "CVFC1_Sony_C.jsv",
       [](pass_record& p) { buffer_of(p, BUFFER_PICTURE_PARAMS)[pp::ContinuationFlag] = 0; }, false},
  };
  for (const broken_pass_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    const auto path = conformance_stream(c.stream, &why);
    if (path.empty()) GTEST_SKIP() << why;
    const reference_run ref = run_reference(read_file(path));
    ASSERT_TRUE(ref.ok);
    std::vector<std::string> findings;
    const int mismatches = run_through_verifier(ref, false, findings, [&](pass_record& p, int i) {
      // Passes count from 0, so this is the fourth structure, and the stream must have at least
      // that many for the change to happen.
      if (i == 3 || c.every_pass) c.change(p);
    });
    EXPECT_FALSE(findings.empty());
    if (c.samples_differ) {
      EXPECT_GT(mismatches, 0);
    }
  }
}

}  // namespace
}  // namespace vl::test::softgpu
