// The software device's world: what the soft objects are configured with
// (adapter vendor, surface pitch, the decoder service's tables, buffer sizes),
// the fault plan they all consult, the findings of the protocol checker, the
// registry of live objects, the calls of the own-device path, the window
// system the hidden window is made on, and the two hooks through which the
// test sees the passes (the verifying decoder) and says which surfaces are in
// use.
//
// One world is current at a time: the modules "d3d9.dll" and "dxva2.dll" that
// it registers create their objects in it. It must outlive every object made
// in it, and its destructor unregisters the modules and the window system.
//
// Threading: findings, the registry and the fault plan may be reached from any
// thread; configuration and hooks are set before the stream runs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hwaccel/platform/host_system.h"
#include "hwaccel/platform/video_acceleration.h"
#include "support/softgpu/fault_plan.h"
#include "support/softgpu/pass_record.h"

namespace vl::test::softgpu {

class SoftSurface;
class SoftDecoder;

enum class pitch_mode { tight, aligned64, fixed2048 };

struct soft_config {
  std::uint32_t vendor_id = hw::vendor_id_nvidia;
  pitch_mode pitch = pitch_mode::aligned64;
  // The decoder service's tables, in the driver's order.
  std::vector<hw::guid> decoder_guids{hw::DXVA2_ModeH264_E};
  std::vector<hw::d3d_format> render_targets{hw::D3DFMT_NV12};
  std::vector<std::uint32_t> config_bitstream_raw{1, 2};  // one configuration per value
  // Compressed-buffer sizes by type (0, 4, 5, 6).
  std::uint32_t picture_params_bytes = 4096;
  std::uint32_t qmatrix_bytes = 4096;
  std::uint32_t slice_control_bytes = 10 * 4096;
  std::uint32_t bitstream_bytes = 1 << 20;
  std::uint32_t max_surfaces = 64;  // CreateSurface refuses more

  std::uint32_t buffer_bytes(std::uint32_t type) const;
  std::int32_t pitch_for(std::uint32_t width) const;
};

// What the own-device path passed to CreateDevice and the window calls.
struct own_device_calls {
  std::vector<std::uint32_t> sdk_versions;  // of Direct3DCreate9
  struct create_device {
    std::uint32_t adapter, device_type, behavior_flags;
    hw::window_handle focus_window;
    hw::D3DPRESENT_PARAMETERS parameters;
  };
  std::vector<create_device> devices;
  std::vector<hw::WNDCLASSA> classes;  // every RegisterClassA
  struct window {
    std::uint32_t ex_style, style;
    std::string class_name, window_name;
    std::int32_t x, y, width, height;
    hw::window_handle parent;
    void* menu;
    hw::instance_handle instance;
    void* parameter;
  };
  std::vector<window> windows;  // every CreateWindowExA
};

class soft_world {
 public:
  soft_world();
  ~soft_world();
  soft_world(const soft_world&) = delete;
  soft_world& operator=(const soft_world&) = delete;

  soft_config config;
  fault_plan faults;
  own_device_calls own;

  // The verifying decoder: called at every EndFrame of a frame that began and
  // whose executes all succeeded, with the pass and its target.
  std::function<void(const pass_record&, SoftSurface& target)> on_pass;
  // Answers whether a surface may not be the target of a picture's first pass
  // (its picture is still referenced, waits for output or is held by the host).
  std::function<bool(const SoftSurface& target)> surface_in_use;

  // Protocol findings (the device's checker and every object's own checks).
  void finding(const std::string& what);
  std::vector<std::string> findings() const;

  // Registry of live soft objects.
  void born(const void* object, const char* kind);
  void died(const void* object);
  std::map<std::string, int> live_kinds() const;
  int live_count() const;

  // The call log of every soft decoder, in order ("BeginFrame 3", "GetBuffer 6", ...).
  void log(const std::string& call);
  std::vector<std::string> calls() const;
  void clear_calls();

  // The window system of the own-device path: class registrations (a second
  // of the same name answers 0 with ERROR_CLASS_ALREADY_EXISTS) and windows.
  int live_windows() const;

  // The decoders made in this world, newest last (not owned).
  std::vector<SoftDecoder*> decoders() const;
  void decoder_made(SoftDecoder* d);
  void decoder_gone(SoftDecoder* d);

 private:
  class windows;
  mutable std::mutex mutex_;
  std::vector<std::string> findings_;
  std::map<const void*, std::string> live_;
  std::vector<std::string> calls_;
  std::vector<SoftDecoder*> decoders_;
  std::unique_ptr<windows> windows_;
};

// The world the modules create their objects in, or null.
soft_world* current_soft_world();

// Base of every soft object: registered in its world while it lives.
template <typename Interface>
class soft_object : public Interface {
 public:
  soft_world& world() const { return *world_; }

 protected:
  soft_object(soft_world& w, const char* kind) : world_(&w) { w.born(this, kind); }
  ~soft_object() override { world_->died(this); }

 private:
  soft_world* world_;
};

}  // namespace vl::test::softgpu
