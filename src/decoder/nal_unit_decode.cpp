/*
 * Takes one NAL unit from the current input buffer, reads its header and sends it on: slices to
 * decode_slice_unit, parameter sets and SEI to their parsers, other types nowhere. Units not
 * handled as slices or picture boundaries end with nal_unit_discard, which empties the buffer, and
 * then nal_unit_finish, which brings in waiting host data.
 */
#include "decoder/nal_unit_decode.h"

#include <cstring>

#include "decoder/nal_splitter.h"
#include "decoder/pending_parts.h"

namespace vl {

void nal_unit_start_reader(decoder_state& s) {
  nal_buffer& m = *s.current_input;
  nalbuf_unregister_reader(m, &s.reader.at);
  bitreader_init(s.reader, m.read, nalbuf_unit_length(m));
  nalbuf_append_reader(m, &s.reader.at);
}

void nal_unit_discard(decoder_state& s) {
  nal_buffer& m = *s.current_input;
  nalbuf_unregister_reader(m, &s.reader.at);
  // Read first, because nal_unit_discard_in clears the hint; the splitter sets it in the main
  // buffer only, so the escaped one needs its skip flag set separately.
  const bool skip_rest = m.slice_start_hint != 0;
  nal_unit_discard_in(m);
  if (s.input_options & input_option_keep_escaped) {
    nal_unit_discard_in(*s.current_escaped);
    if (skip_rest) s.current_escaped->skip_to_start_code = 1;
  }
}

void nal_unit_finish(decoder_state& s) {
  host_data_area& current = s.host_data[0];
  host_data_area& pending = s.host_data[1];
  if (pending.size == 0 || !current.data || !pending.data) return;
  std::memcpy(current.data, pending.data, pending.size);
  current.size = pending.size;
  pending.size = 0;
}

void decode_parameter_or_sei_unit(decoder_state& s) {
  switch (s.nal_header.nal_unit_type) {
    case NAL_SPS:
      if (parse_sps(s.reader, s.sps, s.latest_sps)) {
        s.latest_sps->header = s.nal_header;
        s.change_flags |= CORE_STATUS_SPS;
      }
      break;
    case NAL_PPS:
      if (parse_pps(s.reader, s.pps, s.sps, s.mem, s.latest_pps)) {
        s.latest_pps->header = s.nal_header;
        s.change_flags |= CORE_STATUS_PPS;
      }
      break;
    case NAL_SEI: {
      // The size is in bits and the header byte is not counted: 80 bits give 9 bytes, and a lone
      // header gives 0 and is passed over.
      const std::int32_t rbsp_bytes = s.reader.size / 8 - 1;
      if (rbsp_bytes <= 0) break;
      std::uint8_t* rbsp = s.current_input->read + 1;
      const sei_context ctx{s.sps, &s.active_sps, s.mem};
      if (parse_sei_rbsp(rbsp, static_cast<std::uint32_t>(rbsp_bytes), s.sei, ctx) > 0)
        s.change_flags |= CORE_STATUS_SEI;
      break;
    }
    default:
      break;
  }
}

// Steps of the dispatch that need an open picture (a postponed picture start,
// the rest of an early-started slice, the end of the open picture on a hint)
// and everything about slices belong to picture management.
int decode_nal_unit(decoder_state& s) {
  nal_buffer& m = *s.current_input;
  // This comes before the reader starts, since a postponed picture or partial slice goes on from
  // the slice header already parsed, and restarting would rewind the reader.
  if (s.resume_picture_start || s.partial_slice_pending || m.non_vcl_start_hint) return decode_picture_boundary(s);
  nal_unit_start_reader(s);
  if (!parse_nal_header(s.reader, s.nal_header)) {
    nal_unit_discard(s);
    nal_unit_finish(s);
    return 1;
  }
  const std::int32_t type = s.nal_header.nal_unit_type;
  if (type == NAL_SLICE || type == NAL_SLICE_IDR) return decode_slice_unit(s);
  decode_parameter_or_sei_unit(s);
  nal_unit_discard(s);
  nal_unit_finish(s);
  return 1;
}

}  // namespace vl
