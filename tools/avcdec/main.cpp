// avcdec: command-line host of the decoder. It drives the library only through
// the public header and the exported functions.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "options.h"
#include "output.h"
#include "picture_view.h"
#include "vl_hb_dec_avc.h"

namespace avcdec {
namespace {

constexpr int exit_ok = 0;
constexpr int exit_usage_or_input = 1;
constexpr int exit_library_refused = 2;

// Pushes that take nothing and raise no event before the library counts as stuck.
constexpr int max_idle_pushes = 1000;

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

class progress_line {
 public:
  explicit progress_line(bool on) : on_(on && isatty(STDERR_FILENO)) {}
  void update(unsigned pictures, bool last = false) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - shown_ < std::chrono::milliseconds(250)) return;
    shown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\ravcdec: %u pictures, %.1f pictures/s", pictures, seconds > 0 ? pictures / seconds : 0.0);
    if (last) std::fputc('\n', stderr);
  }

 private:
  bool on_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), shown_{};
};

class decode_run {
 public:
  decode_run(video_stream* s, const options& o) : s_(s), o_(o), progress_(!o.quiet) {}

  // Handles what the last push left pending. Answers true when there was an event.
  bool take_event() {
    const std::int32_t status = s_->control(s_, 0, CTRL_GET_STATUS, nullptr, 0);
    if (status == -1 || !(status & STREAM_STATUS_EVENT)) return false;
    if (status & STREAM_STATUS_PICTURE) fetch_picture();
    return true;
  }

  bool done() const { return failed_ || (o_.frames >= 0 && pictures_ >= o_.frames); }
  bool failed() const { return failed_; }
  bool refused() const { return refused_; }
  unsigned pictures() const { return pictures_; }

  bool finish() {
    progress_.update(pictures_, true);
    for (auto& out : outputs_) {
      if (!out->finish()) failed_ = true;
    }
    return !failed_;
  }

  // Answers false when the output file cannot be created.
  bool open_outputs() {
    if (!o_.output_path.empty()) {
      auto out = open_file_output(o_.output_path);
      if (!out) {
        std::fprintf(stderr, "avcdec: cannot write %s\n", o_.output_path.c_str());
        return false;
      }
      outputs_.push_back(std::move(out));
    }
    if (o_.md5) outputs_.push_back(make_md5_output(stdout));
    return true;
  }

 private:
  void first_picture() {
    first_seen_ = true;
    sequence_info_record* info = nullptr;
    if (s_->control(s_, 0, CTRL_GET_SEQUENCE_INFO_EX, &info, sizeof info) == 0 && info && info->word[9] > 0 &&
        info->word[10] > 0) {
      for (auto& out : outputs_) out->set_rate(info->word[9], info->word[10]);
    }
  }

  void fetch_picture() {
    if (done()) return;
    picture_descriptor frame{};  // FOURCC 0: the library's own layout, nothing copied
    if (s_->control(s_, 0, CTRL_GET_PICTURE, &frame, sizeof frame) != 0) return;
    if (!first_seen_) first_picture();
    picture_view view;
    bool have = view_from_descriptor(frame, view);
    if (have && o_.fourcc != 0) have = convert(frame.width, frame.height, view);
    if (have) {
      for (auto& out : outputs_) {
        if (!out->write(view, pictures_)) {
          std::fprintf(stderr, "avcdec: write error\n");
          failed_ = true;
        }
      }
    }
    ++pictures_;
    progress_.update(pictures_);
  }

  // Fetches the picture again, converted into the --fourcc layout.
  bool convert(int w, int h, picture_view& view) {
    const bool fresh = w != converted_.descriptor().width || h != converted_.descriptor().height || !prepared_;
    if (fresh) converted_.prepare(o_.fourcc, w, h);
    prepared_ = true;
    if (s_->control(s_, 0, CTRL_GET_PICTURE, &converted_.descriptor(), sizeof(picture_descriptor)) != 0) return false;
    if (fresh && converted_.untouched()) {
      const char c[5] = {static_cast<char>(o_.fourcc), static_cast<char>(o_.fourcc >> 8),
                         static_cast<char>(o_.fourcc >> 16), static_cast<char>(o_.fourcc >> 24), 0};
      std::fprintf(stderr, "avcdec: the library does not convert %dx%d pictures into %s\n", w, h, c);
      failed_ = refused_ = true;
      return false;
    }
    view = converted_.view();
    return true;
  }

  video_stream* s_;
  const options& o_;
  converted_frame converted_;
  bool prepared_ = false;
  bool refused_ = false;
  progress_line progress_;
  std::vector<std::unique_ptr<output>> outputs_;
  bool first_seen_ = false;
  bool failed_ = false;
  unsigned pictures_ = 0;
};

// Pushes the whole input, then drains the stream. Answers false when the
// library stops taking bytes.
bool decode(video_stream* s, const std::vector<std::uint8_t>& data, const options& o, decode_run& run) {
  piece_sizes sizes(o.chunk);
  std::size_t pos = 0;
  int idle = 0;
  while (pos < data.size() && !run.done()) {
    const std::size_t piece = std::min<std::size_t>(sizes.next(), data.size() - pos);
    std::size_t left = piece;
    while (left > 0 && !run.done()) {
      const std::int32_t used = s->push_bytes(s, data.data() + pos, static_cast<std::uint32_t>(left));
      if (used < 0 || static_cast<std::size_t>(used) > left) return false;
      pos += static_cast<std::size_t>(used);
      left -= static_cast<std::size_t>(used);
      const bool event = run.take_event();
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
  if (o.threads != threads_choice::library) {
    const std::int32_t mode = o.threads == threads_choice::slices ? 1 : o.threads == threads_choice::pictures ? 2 : 0;
    s->control(s, mode, CTRL_SET_THREADING_MODE, nullptr, 0);
  }
  if (o.workers >= 0) s->control(s, o.workers, CTRL_SET_WORKER_COUNT, nullptr, 0);
  s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
}

int run(int argc, char** argv) {
  options o;
  if (!parse_options(argc, argv, o)) return exit_usage_or_input;
  std::ifstream in(o.input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "avcdec: cannot read %s\n", o.input.c_str());
    return exit_usage_or_input;
  }
  const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "avcdec: cannot read %s\n", o.input.c_str());
    return exit_usage_or_input;
  }

  if (const char* setting = cpu_setting(o.cpu)) setenv("VL_HB_DEC_AVC_CPUFEATURES", setting, 1);
  video_stream* s = open_v264uz_Video_stream();
  if (s == nullptr) {
    std::fprintf(stderr, "avcdec: the library could not open a stream\n");
    return exit_library_refused;
  }
  int status = exit_ok;
  if (s->control(s, 0, CTRL_RESET, nullptr, 0) != 0) {
    std::fprintf(stderr, "avcdec: the library refused the reset\n");
    status = exit_library_refused;
  } else {
    configure(s, o);
    decode_run r(s, o);
    if (!r.open_outputs()) {
      s->close(s);
      return exit_usage_or_input;
    }
    const bool taken = decode(s, data, o, r);
    if (!r.finish()) {
      status = r.refused() ? exit_library_refused : exit_usage_or_input;
    } else if (!taken) {
      std::fprintf(stderr, "avcdec: the library stopped taking input\n");
      status = exit_library_refused;
    }
  }
  s->close(s);
  return status;
}

}  // namespace
}  // namespace avcdec

int main(int argc, char** argv) { return avcdec::run(argc, argv); }
