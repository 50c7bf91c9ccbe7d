/*
 * Supplies the system entry points through which soft objects are reached and collects what those
 * objects report. Constructing a world makes it current and registers the two modules and the
 * window system; births, deaths, calls and findings then arrive under one mutex, and readers get
 * copies. The window calls have their own mutex and take the world's inside it when they report a
 * finding, so code holding the world's mutex must not call into the window system.
 */
#include "support/softgpu/soft_world.h"

#include <atomic>
#include <cstring>

#include "hwaccel/platform/test_interface.h"
#include "support/softgpu/soft_device.h"
#include "support/softgpu/soft_surface.h"

namespace vl::test::softgpu {
namespace {

// The world constructed last. When that world goes, this becomes null and does not return to an
// earlier world.
std::atomic<soft_world*> current{nullptr};

}  // namespace

// The hidden window's calls: classes by name, windows by handle.
class soft_world::windows final : public test_interface::window_system {
 public:
  explicit windows(soft_world& w) : world_(w) {}

  hw::class_atom RegisterClassA(const hw::WNDCLASSA* c) override {
    const fault f = world_.faults.hit("RegisterClassA", faults_error);
    std::lock_guard<std::mutex> hold(mutex_);
    if (c == nullptr || c->lpszClassName == nullptr) return 0;
    // Recorded before the fault and duplicate checks, so refused registrations are listed too. The
    // copy is shallow: its name pointer lasts only as long as the caller's string.
    world_.own.classes.push_back(*c);
    if (f == fault::error) {
      last_error_ = 8;  // not enough memory
      return 0;
    }
    for (const std::string& n : classes_)
      if (n == c->lpszClassName) {
        last_error_ = hw::ERROR_CLASS_ALREADY_EXISTS;
        return 0;
      }
    classes_.emplace_back(c->lpszClassName);
    // Counted after the insertion, so the first class gets 0xC001; 0 is kept for failure.
    return static_cast<hw::class_atom>(0xC000 + classes_.size());
  }
  hw::window_handle CreateWindowExA(std::uint32_t ex_style, const char* class_name, const char* window_name,
                                    std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                                    std::int32_t height, hw::window_handle parent, void* menu,
                                    hw::instance_handle instance, void* parameter) override {
    const fault f = world_.faults.hit("CreateWindowExA", fault_bit(fault::null_pointer));
    std::lock_guard<std::mutex> hold(mutex_);
    world_.own.windows.push_back({ex_style, style, class_name ? class_name : "", window_name ? window_name : "", x, y,
                                  width, height, parent, menu, instance, parameter});
    bool known = false;
    // A null class name matches nothing and so ends as a finding and a null handle.
    for (const std::string& n : classes_) known |= class_name && n == class_name;
    if (!known) world_.finding("CreateWindowExA of a class not registered");
    if (f == fault::null_pointer || !known) return nullptr;
    // The counter never goes back, so handles run 0x1010, 0x1020 and so on without reuse, and
    // destroying a window twice is noticed even if others were made in between.
    auto* handle = reinterpret_cast<hw::window_handle>(static_cast<std::uintptr_t>(0x1000 + 16 * ++made_));
    live_.push_back(handle);
    return handle;
  }
  int DestroyWindow(hw::window_handle window) override {
    std::lock_guard<std::mutex> hold(mutex_);
    for (std::size_t i = 0; i < live_.size(); ++i)
      if (live_[i] == window) {
        live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(i));
        return 1;
      }
    world_.finding("DestroyWindow of a window that does not exist");
    return 0;
  }
  std::uint32_t GetLastError() override { return last_error_; }

  int live() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return static_cast<int>(live_.size());
  }

 private:
  soft_world& world_;
  mutable std::mutex mutex_;
  std::vector<std::string> classes_;
  std::vector<hw::window_handle> live_;
  std::uint32_t last_error_ = 0;
  int made_ = 0;
};

const std::vector<hw::guid>* processor_config::devices_for(hw::d3d_format input) const {
  for (const auto& [format, guids] : devices)
    if (format == input) return &guids;
  return nullptr;
}

const std::vector<hw::d3d_format>* processor_config::targets_of(const hw::guid& device) const {
  for (const auto& [g, formats] : render_targets)
    if (hw::guid_bytes_equal(g, device)) return &formats;
  return nullptr;
}

std::uint32_t soft_config::buffer_bytes(std::uint32_t type) const {
  switch (type) {
    case BUFFER_PICTURE_PARAMS: return picture_params_bytes;
    case BUFFER_IQ_MATRIX: return qmatrix_bytes;
    case BUFFER_SLICE_CONTROL: return slice_control_bytes;
    case BUFFER_BITSTREAM: return bitstream_bytes;
    default: return 0;
  }
}

// Width 720 gives 720 when tight, 768 when aligned to 64 (783 / 64 = 12, times 64) and 2048 when
// fixed. A width above 2048 falls back to alignment in fixed mode: 2100 gives 2112.
std::int32_t soft_config::pitch_for(std::uint32_t width) const {
  switch (pitch) {
    case pitch_mode::tight: return static_cast<std::int32_t>(width);
    case pitch_mode::aligned64: return static_cast<std::int32_t>((width + 63) / 64 * 64);
    case pitch_mode::fixed2048: return static_cast<std::int32_t>(width > 2048 ? (width + 63) / 64 * 64 : 2048);
  }
  return static_cast<std::int32_t>(width);
}

soft_world::soft_world() : windows_(std::make_unique<windows>(*this)) {
  current.store(this);
  const test_interface::module_symbol d3d9[] = {
      {"Direct3DCreate9", reinterpret_cast<hw::proc_address>(&soft_Direct3DCreate9)}};
  const test_interface::module_symbol dxva2[] = {{"DXVA2CreateDirect3DDeviceManager9",
                                      reinterpret_cast<hw::proc_address>(&soft_DXVA2CreateDirect3DDeviceManager9)}};
  test_interface::register_module("d3d9.dll", d3d9, 1);
  test_interface::register_module("dxva2.dll", dxva2, 1);
  test_interface::install_window_system(windows_.get());
}

soft_world::~soft_world() {
  // The window system was installed as a raw pointer to windows_, so it is taken out before that
  // member is freed.
  test_interface::install_window_system(nullptr);
  test_interface::unregister_module("d3d9.dll");
  test_interface::unregister_module("dxva2.dll");
  // The exchange clears the pointer only if this world is still current; on failure it overwrites
  // its first argument, hence the local copy.
  soft_world* self = this;
  current.compare_exchange_strong(self, nullptr);
}

soft_world* current_soft_world() { return current.load(); }

// A second field is exempt because it goes into the surface its first field has just written.
// Without the hook nothing is checked.
void soft_world::check_first_pass_target(const SoftSurface& target, int index, bool second_field) {
  if (!second_field && surface_in_use && surface_in_use(target))
    finding("a picture's first pass targets surface " + std::to_string(index) + " whose picture is in use");
}

// A broken pass never reaches on_pass, so a hook that counts passes sees fewer than were begun.
void soft_world::end_pass(const pass_record& pass, SoftSurface& target, bool broken) {
  if (broken) {
    target.picture = -1;
    target.first_field_only = false;
  } else if (on_pass) {
    on_pass(pass, target);
  }
}

void soft_world::finding(const std::string& what) {
  std::lock_guard<std::mutex> hold(mutex_);
  // The first 200 findings are kept and later ones dropped, so a repeated failure cannot grow the
  // list without bound.
  if (findings_.size() < 200) findings_.push_back(what);
}

std::vector<std::string> soft_world::findings() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return findings_;
}

void soft_world::born(const void* object, const char* kind) {
  std::lock_guard<std::mutex> hold(mutex_);
  live_[object] = kind;
}

void soft_world::died(const void* object) {
  std::lock_guard<std::mutex> hold(mutex_);
  live_.erase(object);
}

std::map<std::string, int> soft_world::live_kinds() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::map<std::string, int> out;
  for (const auto& [p, kind] : live_) ++out[kind];
  return out;
}

int soft_world::live_count() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<int>(live_.size());
}

void soft_world::log(const std::string& call) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (calls_.size() < 200000) calls_.push_back(call);
}

std::vector<std::string> soft_world::calls() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return calls_;
}

void soft_world::clear_calls() {
  std::lock_guard<std::mutex> hold(mutex_);
  calls_.clear();
}

int soft_world::live_windows() const { return windows_->live(); }

std::vector<SoftDecoder*> soft_world::decoders() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return decoders_;
}

void soft_world::decoder_made(SoftDecoder* d) {
  std::lock_guard<std::mutex> hold(mutex_);
  decoders_.push_back(d);
}

// The order of the rest is kept, so the last entry is still the newest living decoder. An unknown
// pointer changes nothing.
void soft_world::decoder_gone(SoftDecoder* d) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (std::size_t i = 0; i < decoders_.size(); ++i)
    if (decoders_[i] == d) decoders_.erase(decoders_.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace vl::test::softgpu
