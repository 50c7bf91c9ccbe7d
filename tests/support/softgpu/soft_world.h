// The software device's world: what the soft objects are configured with
// (adapter vendor, surface pitch, the decoder service's tables, buffer sizes),
// the fault plan they all consult, the findings of the protocol checker, the
// registry of live objects, the calls of the own-device path, the window
// system the hidden window is made on, and the two hooks through which the
// test sees the passes (the verifying decoder) and says which surfaces are in
// use.
//
// One world is current at a time: the modules "d3d9.dll" and "dxva2.dll" that
// it registers through the host system's test interface
// (hwaccel/platform/test_interface.h) create their objects in it. It must
// outlive every object made in it, and its destructor unregisters the modules
// and the window system it installed.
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
#include "hwaccel/platform/video_processor.h"
#include "support/softgpu/fault_plan.h"
#include "support/softgpu/pass_record.h"

namespace vl::test::softgpu {

class SoftSurface;
class SoftDecoder;

enum class pitch_mode { tight, aligned64, fixed2048 };

// The video-processor service of the device manager, when it offers one.
struct processor_config {
  bool offered = false;
  // Devices by input FOURCC, in the driver's order (a FOURCC not listed has none).
  std::vector<std::pair<hw::d3d_format, std::vector<hw::guid>>> devices;
  // Render-target formats by device.
  std::vector<std::pair<hw::guid, std::vector<hw::d3d_format>>> render_targets;
  std::uint32_t operations = 0;  // VideoProcessorOperations of every device
  // Brightness, contrast, hue, saturation; filter properties 1 to 12 (entry 0 unused).
  hw::DXVA2_ValueRange procamp[4]{};
  hw::DXVA2_ValueRange filters[13]{};

  const std::vector<hw::guid>* devices_for(hw::d3d_format input) const;
  const std::vector<hw::d3d_format>* targets_of(const hw::guid& device) const;
};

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
  processor_config processor;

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

  // The two steps every pass takes on a device: at BeginFrame the target of a
  // picture's first pass (not `second_field`) must not be in use; at EndFrame
  // the verifying decoder sees the pass, unless a call of it failed, when the
  // target holds no known picture.
  void check_first_pass_target(const SoftSurface& target, int index, bool second_field);
  void end_pass(const pass_record& pass, SoftSurface& target, bool broken);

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
