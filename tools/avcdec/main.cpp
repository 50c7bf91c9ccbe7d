// avcdec: command-line host of the decoder. It drives the library only through
// the public header and the exported functions.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "input.h"
#include "options.h"
#include "output.h"
#include "picture_view.h"
#include "run_report.h"
#include "stream_facts.h"
#include "vl_hb_dec_avc.h"

namespace avcdec {
namespace {

// Pushes that take nothing and raise no event before the library counts as stuck.
constexpr int max_idle_pushes = 1000;
// The colour converter refuses pictures narrower than this.
constexpr int min_converted_width = 16;

const char* cpu_setting(cpu_choice c) {
  switch (c) {
    case cpu_choice::automatic: return "auto";
    case cpu_choice::plain: return "plain";
    case cpu_choice::mmx: return "mmx mmxext";
    case cpu_choice::sse2: return "mmx mmxext sse sse2";
    case cpu_choice::library: break;
  }
  return nullptr;
}

// Fixed-seed piece sizes for --chunk 0.
class piece_sizes {
 public:
  explicit piece_sizes(std::uint32_t chunk) : chunk_(chunk) {}
  std::uint32_t next() {
    if (chunk_ != 0) return chunk_;
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((state_ >> 33) % 65536) + 1;
  }

 private:
  std::uint32_t chunk_;
  std::uint64_t state_ = 0x5EED;
};

std::string fourcc_text(std::uint32_t fourcc) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>(fourcc >> (8 * i));
  return s;
}

// "interlaced 4:2:0 8-bit pictures with field blending (output flags 0x200)":
// the source kind and the conversion mode as the stream hands them to the
// converter.
std::string conversion_case(const picture_view& own, bool interlaced, std::uint32_t flags) {
  static const char* const layouts[4] = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};
  std::string s = std::string(interlaced ? "interlaced " : "progressive ") + layouts[own.chroma_format & 3] + " " +
                  std::to_string(own.bit_depth) + "-bit pictures";
  if (flags & 0x100) s += (flags & 0x200) ? " with field interpolation of the other field" : " with field interpolation";
  else if (flags & 0x200) s += " with field blending";
  else if (flags & 0x400) s += " with chroma filtering";
  else if (flags & 0x800) s += " with field swapping";
  if (flags != 0) {
    char hex[32];
    std::snprintf(hex, sizeof hex, " (output flags 0x%X)", flags);
    s += hex;
  }
  return s;
}

class decode_run {
 public:
  decode_run(video_stream* s, const options& o)
      : s_(s), o_(o), report_(o.quiet), output_to_terminal_((o.md5 || o.output_path == "-") && isatty(STDOUT_FILENO)) {}

  // Answers false (after saying why) when the output file cannot be created.
  bool open_outputs() {
    if (!o_.output_path.empty()) {
      std::string error;
      auto out = open_file_output(o_.output_path, error);
      if (!out) {
        std::fprintf(stderr, "avcdec: %s\n", error.c_str());
        return false;
      }
      outputs_.push_back(std::move(out));
    }
    if (o_.md5) outputs_.push_back(make_md5_output(stdout, "standard output"));
    return true;
  }

  // Handles what the last push left pending. Answers true when there was an event.
  bool take_event() {
    const std::int32_t status = s_->control(s_, 0, CTRL_GET_STATUS, nullptr, 0);
    if (status == -1 || !(status & STREAM_STATUS_EVENT)) return false;
    if (status & STREAM_STATUS_PICTURE) fetch_picture(status);
    return true;
  }

  // Bytes the library took so far, of an input of `size` bytes (0: not known).
  void consumed(std::uint64_t pos, std::uint64_t size) { report_.progress(pos, size); }
  bool done() const { return failed_ || (o_.frames >= 0 && report_.pictures() >= o_.frames); }
  bool failed() const { return failed_; }
  bool refused() const { return refused_; }
  unsigned pictures() const { return report_.pictures(); }
  unsigned reconstructed() const { return report_.reconstructed(); }
  // Why the first picture that was not reconstructed was not, and its size.
  const std::string& not_reconstructed() const { return not_reconstructed_; }
  const std::string& not_reconstructed_size() const { return not_reconstructed_size_; }

  // Completes the outputs and the report; answers false when an output
  // failed. A run that failed already has said why: the outputs are closed
  // without a second message.
  bool finish() {
    for (auto& out : outputs_) {
      if (!out->finish() && !failed_) fail(out->error());
    }
    report_.finish();
    return !failed_;
  }

 private:
  void fail(const std::string& why) {
    report_.clear_line();
    std::fprintf(stderr, "avcdec: %s\n", why.c_str());
    failed_ = true;
  }

  void fetch_picture(std::int32_t status) {
    if (done()) return;
    picture_descriptor frame{};  // FOURCC 0: the library's own layout, nothing copied
    if (s_->control(s_, 0, CTRL_GET_PICTURE, &frame, sizeof frame) != 0) return;
    const picture_facts facts = read_picture_facts(s_, status);
    sequence_facts sequence;
    read_sequence_facts(s_, sequence);
    if (report_.pictures() == 0) {
      for (auto& out : outputs_) out->start(sequence, facts);
    }
    const unsigned index = report_.pictures();
    // A picture that was not reconstructed is counted, not written: it has no
    // planes, or (a first slice SP or SI) planes that do not hold it.
    if (!facts.reconstructed && not_reconstructed_.empty()) {
      not_reconstructed_ = not_reconstructed_reason(s_, not_reconstructed_size_);
    }
    picture_view view;
    if (!facts.reconstructed || !view_from_descriptor(frame, view, sequence.chroma_format_idc)) {
      report_.picture(facts);
      return;
    }
    if (o_.fourcc != 0 && !convert(frame, view, facts, index)) return;
    // The progress line goes before anything reaches the terminal after it.
    if (output_to_terminal_) report_.clear_line();
    for (auto& out : outputs_) {
      if (!out->write(view, index, facts)) {
        fail(out->error());
        return;
      }
    }
    report_.picture(facts);
  }

  // Fetches the picture again, converted into the --fourcc layout. Every
  // conversion writes the first row; a row that keeps its mark twice (two
  // marks, in case the picture's row equals one) tells a refusal.
  bool convert(const picture_descriptor& own, picture_view& view, const picture_facts& facts, unsigned index) {
    const picture_descriptor& d = converted_.descriptor();
    if (!prepared_ || own.width != d.width || own.height != d.height) converted_.prepare(o_.fourcc, own.width, own.height);
    prepared_ = true;
    const auto value = static_cast<std::int32_t>(o_.output_flags);
    for (const std::uint8_t mark : {std::uint8_t{0xA5}, std::uint8_t{0x5A}}) {
      converted_.mark_first_row(mark);
      if (s_->control(s_, value, CTRL_GET_PICTURE, &converted_.descriptor(), sizeof(picture_descriptor)) != 0) {
        return false;
      }
      if (!converted_.first_row_is(mark)) {
        view = converted_.view();
        return true;
      }
    }
    const std::string picture =
        "picture " + std::to_string(index) + ", " + std::to_string(own.width) + "x" + std::to_string(own.height);
    if (own.width < min_converted_width) {
      fail("the library converts no picture narrower than 16 pixels (" + picture + ") into \"" +
           fourcc_text(o_.fourcc) + "\"");
    } else {
      fail("the library does not produce \"" + fourcc_text(o_.fourcc) + "\" from " +
           conversion_case(view, facts.interlaced, o_.output_flags) + " (" + picture + ")");
    }
    refused_ = true;
    return false;
  }

  video_stream* s_;
  const options& o_;
  run_report report_;
  converted_frame converted_;
  bool prepared_ = false;
  bool refused_ = false;
  bool failed_ = false;
  bool output_to_terminal_;  // --md5 or -o - on a terminal
  std::string not_reconstructed_, not_reconstructed_size_;
  std::vector<std::unique_ptr<output>> outputs_;
};

// The most a pipe's piece takes at once: a pipe gives what has arrived, far
// less than this, so a large --chunk needs no larger buffer.
constexpr std::size_t max_pipe_piece = std::size_t{1} << 20;

// The largest piece worth a buffer: what is left of a regular file (at least
// one byte, to see its end), or max_pipe_piece.
std::uint64_t piece_limit(const input& in) {
  if (in.size() == 0) return max_pipe_piece;
  return in.size() > in.bytes_read() ? in.size() - in.bytes_read() : 1;
}

// Pushes the input piece by piece as it is read, then drains the stream.
// Answers false when the library stops taking bytes; `read_failed` tells an
// input that could not be read (already said).
bool decode(video_stream* s, input& in, const options& o, decode_run& run, bool& read_failed) {
  piece_sizes sizes(o.chunk);
  std::vector<std::uint8_t> piece;
  std::uint64_t pos = 0;
  int idle = 0;
  read_failed = false;
  while (!run.done()) {
    const std::size_t want = std::min<std::uint64_t>(sizes.next(), piece_limit(in));
    if (piece.size() < want) piece.resize(want);
    const long got = in.read(piece.data(), want);
    if (got < 0) {
      read_failed = true;
      return true;
    }
    if (got == 0) break;
    const std::uint8_t* bytes = piece.data();
    std::size_t left = static_cast<std::size_t>(got);
    while (left > 0 && !run.done()) {
      const std::int32_t used = s->push_bytes(s, bytes, static_cast<std::uint32_t>(left));
      if (used < 0 || static_cast<std::size_t>(used) > left) return false;
      bytes += used;
      pos += static_cast<std::uint64_t>(used);
      left -= static_cast<std::size_t>(used);
      const bool event = run.take_event();
      run.consumed(pos, in.size());
      idle = used > 0 || event ? 0 : idle + 1;
      if (used == 0 && !event) return false;
      if (idle > max_idle_pushes) return false;
    }
  }
  idle = 0;
  while (!run.done() && s->push_bytes(s, nullptr, 0) == 1) {
    const unsigned before = run.pictures();
    run.take_event();
    idle = run.pictures() == before ? idle + 1 : 0;
    if (idle > max_idle_pushes) break;
  }
  return true;
}

void configure(video_stream* s, const options& o) {
  s->control(s, OPT_NO_DECODE_ORDER_OUTPUT, CTRL_SET_OPTIONS, nullptr, 0);
  // The accelerator record tells which field of a pair was decoded first.
  s->control(s, 1, CTRL_SET_INPUT_OPTIONS, nullptr, 0);
  if (o.threads != threads_choice::library) {
    const std::int32_t mode = o.threads == threads_choice::slices ? 1 : o.threads == threads_choice::pictures ? 2 : 0;
    s->control(s, mode, CTRL_SET_THREADING_MODE, nullptr, 0);
  }
  if (o.workers >= 0) s->control(s, o.workers, CTRL_SET_WORKER_COUNT, nullptr, 0);
  s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
}

int decode_with(video_stream* s, input& in, const options& o) {
  if (s->control(s, 0, CTRL_RESET, nullptr, 0) != 0) {
    std::fprintf(stderr, "avcdec: the library refused the reset\n");
    return exit_library_refused;
  }
  configure(s, o);
  decode_run r(s, o);
  if (!r.open_outputs()) return exit_usage_or_input;
  bool read_failed = false;
  const bool taken = decode(s, in, o, r, read_failed);
  if (!taken && !r.failed()) std::fprintf(stderr, "avcdec: the library stopped taking input\n");
  const bool finished = r.finish();
  if (r.refused() || !taken) return exit_library_refused;
  if (!finished || read_failed) return exit_usage_or_input;
  if (r.pictures() == 0) {
    std::fprintf(stderr, "avcdec: no picture decoded from %s (%s)\n", in.name().c_str(),
                 in.bytes_read() == 0 ? "it is empty"
                                      : "no H.264 picture found in it: avcdec reads Annex B byte streams; extract the "
                                        "video of an MP4 or MKV file first, e.g. with ffmpeg -i in.mp4 -c copy "
                                        "-bsf:v h264_mp4toannexb out.264");
    return exit_usage_or_input;
  }
  if (r.reconstructed() == 0) {
    std::fprintf(stderr, "avcdec: no picture reconstructed from %s (the library does not reconstruct %s: %u picture%s of %s)\n",
                 in.name().c_str(), r.not_reconstructed().c_str(), r.pictures(), r.pictures() == 1 ? "" : "s",
                 r.not_reconstructed_size().c_str());
    return exit_usage_or_input;
  }
  return exit_ok;
}

int run(int argc, char** argv) {
  options o;
  switch (parse_options(argc, argv, o)) {
    case parse_result::run: break;
    case parse_result::done: return std::fflush(stdout) == 0 ? exit_ok : exit_usage_or_input;
    case parse_result::refused: return exit_usage_or_input;
  }
  input in;
  if (!in.open(o.input)) return exit_usage_or_input;

  if (const char* setting = cpu_setting(o.cpu)) setenv("VL_HB_DEC_AVC_CPUFEATURES", setting, 1);
  video_stream* s = open_v264uz_Video_stream();
  if (s == nullptr) {
    std::fprintf(stderr, "avcdec: the library could not open a stream\n");
    return exit_library_refused;
  }
  const int status = decode_with(s, in, o);
  s->close(s);
  return status;
}

}  // namespace
}  // namespace avcdec

int main(int argc, char** argv) { return avcdec::run(argc, argv); }
