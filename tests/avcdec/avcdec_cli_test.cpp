// avcdec as a user runs it: exit status, the first words on standard error
// and standard output, and what it leaves in its output files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../tools/avcdec/md5.h"
#include "support/stream_builder.h"
#include "vl_hb_dec_avc.h"

namespace {

namespace fs = std::filesystem;

const fs::path streams = fs::path(__FILE__).parent_path().parent_path() / "streams";

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The MD5 lines of an expected file, comment dropped.
std::vector<std::string> expected_md5s(const fs::path& p) {
  std::vector<std::string> out;
  std::istringstream in(read_text(p));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.find(' ') + 1));
  }
  return out;
}

std::string library_version() {
  char text[11];
  EXPECT_EQ(v264uz_Video_GetAPIExt(1)(4, text), 0);
  return std::string(text, sizeof text);
}

struct run_result {
  int status = -1;  // -1: ended by a signal
  std::string out, err;
};

class avcdec_cli : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    tmp_ = fs::temp_directory_path() /
           ("avcdec_cli_" + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(tmp_);
    fs::create_directories(tmp_);
  }
  void TearDown() override { fs::remove_all(tmp_); }

  // {tmp}, {streams} and {version} in a text stand for the test's folder, the
  // project's streams and the library's version.
  std::string expand(std::string s) const {
    const std::pair<std::string, std::string> names[] = {
        {"{tmp}", tmp_.string()}, {"{streams}", streams.string()}, {"{version}", library_version()}};
    for (const auto& [name, value] : names) {
      std::string out;
      std::size_t from = 0;
      for (std::size_t at; (at = s.find(name, from)) != std::string::npos; from = at + name.size()) {
        out += s.substr(from, at - from) + value;
      }
      s = out + s.substr(from);
    }
    return s;
  }

  static std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }

  // Runs avcdec with the arguments, standard input from `input` (none:
  // /dev/null), after the shell commands of `shell` ("cd {tmp}; ").
  run_result run(const std::vector<std::string>& args, const std::string& input = "",
                 const std::string& shell = "") const {
    std::string cmd = expand(shell) + quoted(VL_AVCDEC);
    for (const std::string& a : args) cmd.append(" ").append(quoted(expand(a)));
    const fs::path out = tmp_ / "stdout", err = tmp_ / "stderr";
    cmd.append(" <").append(quoted(input.empty() ? "/dev/null" : expand(input)));
    cmd.append(" >").append(quoted(out)).append(" 2>").append(quoted(err));
    const int rc = std::system(cmd.c_str());
    run_result r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = read_text(out);
    r.err = read_text(err);
    return r;
  }

  void write_file(const std::string& name, const std::string& bytes) const {
    std::ofstream(tmp_ / name, std::ios::binary) << bytes;
  }

  fs::path tmp_;
};

// avcdec run as a child whose standard input is a pipe the test writes to and
// whose standard output is a pipe the test reads (standard error: /dev/null).
class piped_avcdec {
 public:
  explicit piped_avcdec(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(VL_AVCDEC)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(VL_AVCDEC, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~piped_avcdec() {
    close_input();
    if (from_ >= 0) close(from_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  bool write_all(const std::string& bytes) {
    signal(SIGPIPE, SIG_IGN);
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::write(to_, bytes.data() + at, bytes.size() - at);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }
  void close_input() {
    if (to_ >= 0) close(to_);
    to_ = -1;
  }
  // What standard output holds once it has a line feed, or after `limit`.
  std::string first_line(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (out_.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{from_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      const ssize_t n = read(from_, buf, sizeof buf);
      if (n <= 0) break;
      out_.append(buf, static_cast<std::size_t>(n));
    }
    return out_.substr(0, out_.find('\n') + 1);
  }
  // Reads standard output to its end and waits for the exit status.
  int finish(std::string& out) {
    char buf[4096];
    for (ssize_t n; (n = read(from_, buf, sizeof buf)) > 0;) out_.append(buf, static_cast<std::size_t>(n));
    out = out_;
    int rc = 0;
    waitpid(pid_, &rc, 0);
    pid_ = -1;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string out_;
};

struct cli_case {
  const char* what;
  std::vector<std::string> args;
  const char* input;      // standard input, "" for none
  int status;
  const char* err_start;  // "": nothing on standard error
  const char* out_start;  // "": nothing on standard output
  const char* absent;     // a file that must not exist afterwards, or ""
};

TEST_F(avcdec_cli, exit_statuses_and_messages) {
  const std::string sample = read_text(streams / "sample.264");
  write_file("empty.264", "");
  std::mt19937 rng(19);
  std::string noise(5000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  write_file("random.264", noise);
  write_file("truncated.264", sample.substr(0, 2250));  // cut inside the fifth picture

  const char* const first_md5 = "0 4f6aa879720dc89c9f8612b0bfe30a50\n";
  const cli_case cases[] = {
      {"help", {"-h"}, "", 0, "", "usage: avcdec [options] INPUT", ""},
      {"help, long", {"--help", "{streams}/sample.264"}, "", 0, "", "usage: avcdec [options] INPUT", ""},
      {"version", {"--version"}, "", 0, "", "avcdec, library version {version}\n", ""},
      {"standard input", {"-", "--md5", "-q"}, "{streams}/sample.264", 0, "", first_md5, ""},
      {"summary line", {"{streams}/sample.264"}, "", 0, "avcdec: 10 pictures (0 suspect, 0 not reconstructed) in ", "",
       ""},
      {"quiet", {"-q", "{streams}/sample.264", "-o", "{tmp}/sample.yuv"}, "", 0, "", "", ""},
      {"truncated stream", {"{tmp}/truncated.264", "--md5"}, "", 0, "avcdec: 4 pictures (1 suspect, 0 not reconstructed)",
       first_md5, ""},
      {"empty file", {"{tmp}/empty.264", "-o", "{tmp}/empty.y4m"}, "", 1,
       "avcdec: no picture decoded from {tmp}/empty.264 (it is empty)\n", "", "{tmp}/empty.y4m"},
      {"empty standard input", {"-", "--md5"}, "", 1, "avcdec: no picture decoded from standard input (it is empty)\n",
       "", ""},
      {"random bytes", {"{tmp}/random.264", "-o", "{tmp}/random.yuv"}, "", 1,
       "avcdec: no picture decoded from {tmp}/random.264 (no H.264 picture found in it: avcdec reads Annex B byte "
       "streams; extract the video of an MP4 or MKV file first, e.g. with ffmpeg -i in.mp4 -c copy -bsf:v "
       "h264_mp4toannexb out.264)\n",
       "", "{tmp}/random.yuv"},
      {"missing file", {"{tmp}/missing.264"}, "", 1,
       "avcdec: cannot read {tmp}/missing.264: No such file or directory\n", "", ""},
      {"folder as input", {"{tmp}"}, "", 1, "avcdec: cannot read {tmp}: Is a directory\n", "", ""},
      {"unwritable output", {"{streams}/sample.264", "-o", "{tmp}/no-folder/out.y4m"}, "", 1,
       "avcdec: cannot write {tmp}/no-folder/out.y4m: No such file or directory\n", "", ""},
      {"refused conversion", {"{streams}/narrow_8x16.264", "--fourcc", "YUY2", "-o", "{tmp}/narrow.yuv"}, "", 2,
       "avcdec: the library converts no picture narrower than 16 pixels (picture 0, 8x16) into \"YUY2\"\n", "",
       "{tmp}/narrow.yuv"},
      {"no input", {"--md5"}, "", 1, "avcdec: no input", "", ""},
      {"two inputs", {"{streams}/sample.264", "-"}, "", 1, "avcdec: more than one input: -\n", "", ""},
      {"unknown option", {"--bogus", "{streams}/sample.264"}, "", 1, "avcdec: unknown option: --bogus\n", "", ""},
      {"-o without a name", {"{streams}/sample.264", "-o"}, "", 1, "avcdec: -o needs a file name\n", "", ""},
      {"threading mode", {"--threads", "many", "{streams}/sample.264"}, "", 1,
       "avcdec: unknown threading mode (none, slices, pictures): many\n", "", ""},
      {"cpu choice", {"--cpu", "avx", "{streams}/sample.264"}, "", 1,
       "avcdec: unknown cpu choice (auto, plain, mmx, sse2): avx\n", "", ""},
      {"workers", {"--workers", "65", "{streams}/sample.264"}, "", 1,
       "avcdec: --workers needs a count from 0 to 64: 65\n", "", ""},
      {"chunk", {"--chunk", "-1", "{streams}/sample.264"}, "", 1, "avcdec: --chunk needs a byte count up to 2^30: -1\n",
       "", ""},
      {"frames", {"--frames", "0", "{streams}/sample.264"}, "", 1, "avcdec: --frames needs a count of 1 or more: 0\n",
       "", ""},
      {"FOURCC length", {"--fourcc", "YUY", "{streams}/sample.264"}, "", 1, "avcdec: --fourcc needs four characters: YUY\n",
       "", ""},
      {"unknown FOURCC", {"--fourcc", "XXXX", "{streams}/sample.264"}, "", 1,
       "avcdec: unknown FOURCC (avcdec --help lists them): XXXX\n", "", ""},
      {"output flags", {"--fourcc", "YUY2", "--output-flags", "0x1000", "{streams}/sample.264"}, "", 1,
       "avcdec: --output-flags needs bits of 0xF00", "", ""},
      {"output flags without a conversion", {"--output-flags", "0x200", "{streams}/sample.264"}, "", 1,
       "avcdec: --output-flags applies to conversions: give --fourcc\n", "", ""},
      {"-o - with --md5", {"{streams}/sample.264", "-o", "-", "--md5"}, "", 1,
       "avcdec: -o - and --md5 both write to standard output: give one\n", "", ""},
      {"packed FOURCC into y4m", {"--fourcc", "BGRA", "-o", "{tmp}/x.y4m", "{streams}/sample.264"}, "", 1,
       "avcdec: a .y4m output needs a planar YUV FOURCC", "", "{tmp}/x.y4m"},
  };
  for (const cli_case& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result r = run(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    // The expected beginning, or all of it when nothing is expected.
    const auto head = [](const std::string& text, const std::string& want) {
      return want.empty() ? text : text.substr(0, want.size());
    };
    const std::string err = expand(c.err_start), out = expand(c.out_start);
    EXPECT_EQ(head(r.err, err), err);
    EXPECT_EQ(head(r.out, out), out);
    if (*c.absent) {
      EXPECT_FALSE(fs::exists(expand(c.absent)));
    }
  }
}

TEST_F(avcdec_cli, help_names_exit_statuses_version_and_every_fourcc) {
  const run_result r = run({"--help"});
  ASSERT_EQ(r.status, 0);
  for (const char* text : {"exit status: 0 success, 1 usage or input error", "2 the library refused", "R565", "P016",
                           "v210", "VUYA", "--output-flags"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  }
  EXPECT_NE(r.out.find("library version " + library_version() + "\n"), std::string::npos);
}

// The output kind follows the name: "-" is standard output (raw planes, no
// file named "-"), ".y4m" in any case YUV4MPEG2.
TEST_F(avcdec_cli, output_kind_follows_the_name) {
  ASSERT_EQ(run({"-q", "{streams}/sample.264", "-o", "{tmp}/sample.yuv"}).status, 0);
  const std::string raw = read_text(tmp_ / "sample.yuv");
  ASSERT_EQ(raw.size(), 10u * 128 * 96 * 3 / 2);

  const run_result piped = run({"-q", "{streams}/sample.264", "-o", "-"}, "", "cd {tmp} && ");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(piped.out == raw) << "standard output holds " << piped.out.size() << " bytes";
  EXPECT_FALSE(fs::exists(tmp_ / "-"));

  ASSERT_EQ(run({"-q", "{streams}/sample.264", "-o", "{tmp}/SAMPLE.Y4M"}).status, 0);
  EXPECT_EQ(read_text(tmp_ / "SAMPLE.Y4M").substr(0, 21), "YUV4MPEG2 W128 H96 F2");
}

// A raw file of converted frames holds the planes in the layout's order:
// "YV12" and "YV16" put Cr before Cb, "I420" and "I422" Cb first.
TEST_F(avcdec_cli, raw_converted_planes_keep_the_layout_order) {
  struct order_case {
    const char* cr_first;
    const char* cb_first;
    std::size_t chroma_rows;
  };
  for (const order_case& c : {order_case{"YV12", "I420", 48}, order_case{"YV16", "I422", 96}}) {
    SCOPED_TRACE(c.cr_first);
    ASSERT_EQ(run({"-q", "{streams}/sample.264", "--frames", "1", "--fourcc", c.cr_first, "-o", "{tmp}/v.yuv"}).status,
              0);
    ASSERT_EQ(run({"-q", "{streams}/sample.264", "--frames", "1", "--fourcc", c.cb_first, "-o", "{tmp}/u.yuv"}).status,
              0);
    const std::string v = read_text(tmp_ / "v.yuv"), u = read_text(tmp_ / "u.yuv");
    const std::size_t luma = 128 * 96, chroma = 64 * c.chroma_rows;
    ASSERT_EQ(u.size(), luma + 2 * chroma);
    ASSERT_EQ(v.size(), u.size());
    EXPECT_TRUE(v.substr(0, luma) == u.substr(0, luma));
    EXPECT_TRUE(v.substr(luma, chroma) == u.substr(luma + chroma)) << "Cr first";
    EXPECT_TRUE(v.substr(luma + chroma) == u.substr(luma, chroma)) << "then Cb";
    EXPECT_FALSE(u.substr(luma, chroma) == u.substr(luma + chroma)) << "the sample's Cb and Cr differ";
  }
}

// A write that fails (here at a file size limit) is told once, with the file
// and the system's reason; the run ends with status 1 and a summary of the
// pictures the file holds in full.
TEST_F(avcdec_cli, a_write_error_is_told_once) {
  const run_result r = run({"{streams}/sample.264", "-o", "{tmp}/limited.yuv"}, "", "ulimit -f 100; trap '' XFSZ; ");
  EXPECT_EQ(r.status, 1);
  const std::size_t frame_bytes = 128 * 96 * 3 / 2;
  const std::size_t whole = fs::file_size(tmp_ / "limited.yuv") / frame_bytes;
  ASSERT_LT(whole, 10u);
  EXPECT_EQ(r.err.substr(0, r.err.find(") in ") + 1),
            expand("avcdec: cannot write {tmp}/limited.yuv: File too large\navcdec: " + std::to_string(whole) +
                   " pictures (0 suspect, 0 not reconstructed)"));
}

// Streams whose pictures the library manages but does not reconstruct: avcdec
// writes nothing, says why in one line and ends with status 1, leaving no
// output file.
TEST_F(avcdec_cli, nothing_reconstructed_is_an_error) {
  using vl::test::small_slice;
  struct case_ {
    const char* name;
    std::function<void(vl::test::sps_fields&)> sps;
    std::uint64_t first_slice_type;
    const char* reason;
  };
  const case_ cases[] = {
      {"wide", [](vl::test::sps_fields& f) { f.width_mbs_minus1 = 259, f.height_map_units_minus1 = 3; }, 2,
       "pictures wider than 256 macroblocks: 2 pictures of 4160x64"},
      {"deep", [](vl::test::sps_fields& f) { f.profile_idc = 244, f.bit_depth_luma_minus8 = 4; }, 2,
       "pictures deeper than 10 bits: 2 pictures of 32x32"},
      {"planes", [](vl::test::sps_fields& f) { f.profile_idc = 244, f.chroma_format_idc = 3, f.separate_colour_plane_flag = 1; },
       2, "pictures with separate colour planes: 2 pictures of 32x32"},
      {"switching", [](vl::test::sps_fields&) {}, 4,
       "pictures whose first slice is an SP or SI slice: 2 pictures of 32x32"},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(c.name);
    vl::test::sps_fields sps = vl::test::small_sps();
    c.sps(sps);
    vl::test::stream_builder b;
    b.sps(sps).pps({});
    for (std::uint64_t n = 0; n < 2; ++n) {
      for (std::uint32_t plane = 0; plane < (sps.separate_colour_plane_flag ? 3u : 1u); ++plane) {
        vl::test::slice_fields f = small_slice(n == 0 ? c.first_slice_type : c.first_slice_type == 4 ? 3 : 0, n, 2 * n,
                                               true, n == 0);
        f.separate_colour_plane = sps.separate_colour_plane_flag != 0;
        f.colour_plane_id = plane;
        b.slice(f);
      }
    }
    const std::string name = std::string(c.name) + ".264";
    write_file(name, std::string(b.bytes().begin(), b.bytes().end()));
    const run_result r = run({"{tmp}/" + name, "--md5", "-o", "{tmp}/out.y4m"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, expand("avcdec: no picture reconstructed from {tmp}/" + name +
                            " (the library does not reconstruct " + c.reason + ")\n"));
    EXPECT_FALSE(fs::exists(tmp_ / "out.y4m"));
  }
}

// A 4:0:0 stream deeper than 8 bits comes in a 4:2:0 layout with grey chroma:
// --md5, raw and y4m output hold its luma only, like 8-bit 4:0:0.
TEST_F(avcdec_cli, ten_bit_monochrome_holds_luma_only) {
  const std::vector<std::string> want = expected_md5s(streams / "mono_10bit.md5");
  ASSERT_EQ(want.size(), 2u);
  const std::size_t frame_bytes = 32 * 32 * 2;

  const run_result r = run({"-q", "{streams}/mono_10bit.264", "--md5", "-o", "{tmp}/mono.yuv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0 " + want[0] + "\n1 " + want[1] + "\n");
  const std::string raw = read_text(tmp_ / "mono.yuv");
  ASSERT_EQ(raw.size(), 2 * frame_bytes);
  for (std::size_t i = 0; i < 2; ++i) {
    avcdec::md5 m;
    m.update(raw.data() + i * frame_bytes, frame_bytes);
    EXPECT_EQ(m.hex_digest(), want[i]) << "frame " << i;
  }

  ASSERT_EQ(run({"-q", "{streams}/mono_10bit.264", "-o", "{tmp}/mono.y4m"}).status, 0);
  const std::string header = "YUV4MPEG2 W32 H32 F30000:1001 Ip A0:0 Cmono10\n";
  const std::string frame = "FRAME\n";
  EXPECT_EQ(read_text(tmp_ / "mono.y4m"),
            header + frame + raw.substr(0, frame_bytes) + frame + raw.substr(frame_bytes));
}

// The y4m header carries the stream's VUI: sample aspect ratio (A0:0 without
// one, as in mono_10bit), frame rate (VUI timing, else the library's guess by
// picture height), interlacing (frames only p; the first picture's field
// order, for fields of equal order counts the field decoded first; m with a
// marker per frame when picture timing gives each picture's structure), the
// chroma siting (the VUI's chroma location, left without it) and the range
// of a video signal type (XCOLORRANGE, none without one).
TEST_F(avcdec_cli, y4m_headers_carry_the_stream) {
  struct y4m_case {
    const char* stream;
    const char* header;
    std::vector<std::string> frames;
  };
  const y4m_case cases[] = {
      {"sample.264", "YUV4MPEG2 W128 H96 F25:1 Ip A1:1 C420mpeg2", std::vector<std::string>(10, "FRAME")},
      {"vui_progressive.264", "YUV4MPEG2 W32 H32 F25:1 Ip A12:11 C420jpeg", {"FRAME", "FRAME", "FRAME"}},
      {"vui_fields.264", "YUV4MPEG2 W32 H32 F30000:1001 Ib A10:11 C420mpeg2", {"FRAME", "FRAME"}},
      {"vui_fields_equal_top.264", "YUV4MPEG2 W32 H32 F30000:1001 It A0:0 C420mpeg2 XCOLORRANGE=FULL",
       {"FRAME", "FRAME"}},
      {"vui_fields_equal_bottom.264", "YUV4MPEG2 W32 H32 F30000:1001 Ib A0:0 C420mpeg2 XCOLORRANGE=LIMITED",
       {"FRAME", "FRAME"}},
      {"vui_mbaff.264", "YUV4MPEG2 W32 H32 F30000:1001 It A16:11 C420paldv", {"FRAME", "FRAME"}},
      {"vui_pic_struct.264", "YUV4MPEG2 W32 H32 F30000:1001 Im A0:0 C420mpeg2",
       {"FRAME I1pp", "FRAME Itip", "FRAME Ibip", "FRAME ITip", "FRAME I2pp"}},
  };
  for (const y4m_case& c : cases) {
    SCOPED_TRACE(c.stream);
    const run_result r = run({"-q", std::string("{streams}/") + c.stream, "-o", "{tmp}/out.y4m"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = read_text(tmp_ / "out.y4m");
    std::size_t at = file.find('\n');
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(file.substr(0, at), c.header);
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(c.header, "YUV4MPEG2 W%d H%d", &w, &h), 2);
    const std::size_t frame_bytes = static_cast<std::size_t>(w) * h * 3 / 2;
    std::vector<std::string> frames;
    for (++at; at < file.size(); at += frame_bytes) {
      const std::size_t end = file.find('\n', at);
      ASSERT_NE(end, std::string::npos);
      frames.push_back(file.substr(at, end - at));
      at = end + 1;
    }
    EXPECT_EQ(at, file.size());
    EXPECT_EQ(frames, c.frames);
  }
}

// Runs avcdec with standard output and standard error on one pseudo-terminal;
// answers what the terminal received.
std::string on_a_terminal(const std::vector<std::string>& args) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(VL_AVCDEC)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VL_AVCDEC, argv.data());
    _exit(127);
  }
  std::string seen;
  if (pid < 0) return seen;
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<std::size_t>(n));
  close(master);
  waitpid(pid, nullptr, 0);
  return seen;
}

// True when an "INDEX MD5" line ends in a line feed at `at`.
bool is_md5_line(const std::string& s, std::size_t at) {
  std::size_t i = at;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  if (i == at || i >= s.size() || s[i] != ' ') return false;
  for (std::size_t k = 1; k <= 32; ++k) {
    if (i + k >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + k]))) return false;
  }
  const std::size_t end = i + 33;
  return (end < s.size() && s[end] == '\n') || (end + 1 < s.size() && s.compare(end, 2, "\r\n") == 0);
}

// On a terminal the progress line is cleared before each MD5 line, so that
// every line starts at the left edge.
TEST_F(avcdec_cli, the_progress_line_is_cleared_before_md5_lines) {
  const std::string seen = on_a_terminal({"--md5", "--chunk", "300", streams.string() + "/sample.264"});
  ASSERT_NE(seen.find("% of the input"), std::string::npos) << "no progress line: " << seen;
  std::size_t lines = 0;
  for (std::size_t at = 0; at < seen.size(); ++at) {
    if (!is_md5_line(seen, at) || (at > 0 && std::isdigit(static_cast<unsigned char>(seen[at - 1])))) continue;
    ++lines;
    const std::string before = seen.substr(0, at);
    const bool line_start = before.empty() || before.back() == '\n' ||
                            (before.size() >= 4 && before.compare(before.size() - 4, 4, "\r\033[K") == 0);
    EXPECT_TRUE(line_start) << "\"" << seen.substr(at, seen.find('\n', at) - at) << "\" follows \""
                            << before.substr(before.size() > 40 ? before.size() - 40 : 0) << "\"";
  }
  EXPECT_EQ(lines, 10u) << seen;
}

// A pipe that delivers the stream and then waits: the pictures it holds are
// decoded and their MD5 lines written before the input ends. Four copies of
// the sample: the first pictures leave the decoder's picture stores once they
// are all taken, some 34 pictures in.
TEST_F(avcdec_cli, a_slow_pipe_is_decoded_as_it_arrives) {
  const std::string sample = read_text(streams / "sample.264");
  piped_avcdec child({"-", "--md5", "-q"});
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.write_all(sample + sample + sample + sample));
  EXPECT_EQ(child.first_line(std::chrono::seconds(20)), "0 4f6aa879720dc89c9f8612b0bfe30a50\n")
      << "the first MD5 line did not come before the input ended";
  child.close_input();
  std::string out;
  EXPECT_EQ(child.finish(out), 0);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 40);
}

}  // namespace
