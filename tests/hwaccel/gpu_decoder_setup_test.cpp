// The gpu_decoder's DXVA2 set-up over a host's device manager and over a
// device of its own, the adapter query and destroy of half-made records.
#include <gtest/gtest.h>

#include <algorithm>

#include "hwaccel/gpu_dxva2_setup.h"
#include "hwaccel/platform/test_interface.h"
#include "hwaccel/stub_device.h"

namespace vl {
namespace {

using test::call_log;
using test::config_with_raw;

// Matches only at the start of an entry, since rfind with position 0 cannot look further.
// Arguments after the prefix may vary, so one call name counts all its variants.
int count_calls(const call_log& log, const std::string& prefix) {
  return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
}

// Wraps each set-up test in a leak check: the manager's references, its open device handles and
// the task memory must be back at their starting values when the test ends. A test that gets a
// decoder therefore has to destroy it before it returns.
struct setup_fixture : ::testing::Test {
  setup_fixture() : manager(new test::stub_manager(&log)), service(manager->service) {}
  ~setup_fixture() override {
    // Read before the Release below, which gives up the test's own reference and may end the
    // stub's life.
    EXPECT_EQ(manager->ref_count(), 1u) << "the host's manager keeps exactly its own reference";
    EXPECT_EQ(manager->open_handles, 0);
    manager->Release();
    EXPECT_EQ(test_interface::task_memory_outstanding(), task_blocks) << "every service list freed";
  }
  // The null lookup selects the C library's memory functions, and passing a manager selects the
  // host's device instead of an own one.
  gpu_decoder* create(std::uint32_t surfaces = 4) {
    return gpu_decoder_create_dxva2(nullptr, manager, &hw::DXVA2_ModeH264_E, 1920, 1088, surfaces);
  }
  call_log log;
  // Order matters: the manager takes the log's address and the service pointer is read out of the
  // manager, so the three are initialised in this sequence.
  test::stub_manager* manager;
  test::stub_service* service;
  // Taken after the stubs exist, so the check at the end compares only what the test itself
  // allocated and freed.
  long task_blocks = test_interface::task_memory_outstanding();
};

using hw_dxva2_setup = setup_fixture;

TEST_F(hw_dxva2_setup, over_the_hosts_manager_fills_the_slots_and_the_description) {
  gpu_decoder* d = create(4);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->get_free_surface, &gpu_decoder_get_free_surface);
  EXPECT_EQ(d->noop(d), 0);
  EXPECT_EQ(d->empty_slot4, nullptr);
  EXPECT_EQ(d->empty_slot11, nullptr);
  // With a host's manager no window is created and no module is loaded, so these stay null and
  // destroy has nothing of that kind to undo.
  EXPECT_EQ(d->hidden_window, nullptr);
  EXPECT_EQ(d->d3d9_module, nullptr);
  // One reference belongs to the test and one to the decoder.
  EXPECT_EQ(manager->ref_count(), 2u);
  EXPECT_EQ(manager->open_handles, 1);
  EXPECT_EQ(d->decoder, service->decoder);
  EXPECT_EQ(d->video_desc.SampleWidth, 1920u);
  EXPECT_EQ(d->video_desc.SampleHeight, 1088u);
  EXPECT_EQ(d->video_desc.SampleFormat.value, 0x288C9502u);
  EXPECT_EQ(d->video_desc.Format, hw::D3DFMT_NV12);
  EXPECT_EQ(d->video_desc.InputSampleFreq.Numerator, 30000u);
  EXPECT_EQ(d->video_desc.OutputFrameFreq.Denominator, 1001u);
  EXPECT_EQ(d->config.ConfigBitstreamRaw, 2u);
  // The exact sequence is compared, so reordering set-up calls breaks this test. Four surfaces are
  // requested as 3 back buffers, the first surface being implied. Two handles are opened and one
  // is closed again, which leaves the single open handle checked above.
  EXPECT_EQ(log, (call_log{"OpenDeviceHandle", "GetVideoService", "GetDecoderDeviceGuids", "GetDecoderRenderTargets",
                           "GetDecoderConfigurations", "CreateSurface 3 000", "CreateVideoDecoder 4",
                           // the video processor's service, which this manager does not offer
                           "OpenDeviceHandle", "GetVideoService", "CloseDeviceHandle"}));
  ASSERT_EQ(service->surfaces.size(), 4u);
  // The pool must keep the service's order, as the index is what ties a slot to its surface.
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(d->decoder_pool.surfaces[i], service->surfaces[i]);
  d->destroy(d);
}

TEST_F(hw_dxva2_setup, one_surface_is_made_with_no_back_buffer) {
  gpu_decoder* d = create(1);
  ASSERT_NE(d, nullptr);
  // The count passed is surfaces minus one, here 1 - 1 = 0. The space at the end of the prefix
  // closes the number, so no longer one can match.
  EXPECT_EQ(count_calls(log, "CreateSurface 0 "), 1);
  d->destroy(d);
}

TEST_F(hw_dxva2_setup, chooses_the_first_format_and_configuration_in_the_drivers_order) {
  const hw::d3d_format yuy2 = hw::make_fourcc('Y', 'U', 'Y', '2');
  // nv12 and imc3 are the configuration lists the stub offers for those two formats. The driver's
  // format order decides first: in the first row both formats have a raw 2 configuration and IMC3
  // wins by being listed first. In the second row IMC3 offers only raw 1, so the search moves on
  // to NV12 and passes over its raw 1 entry as well.
  struct row {
    const char* name;
    std::vector<hw::guid> guids;
    std::vector<hw::d3d_format> formats;
    std::vector<hw::DXVA2_ConfigPictureDecode> nv12, imc3;
    bool made;
    hw::d3d_format format;
  } rows[] = {
      {"imc3 listed first", {hw::DXVA2_ModeH264_E}, {hw::D3DFMT_IMC3, hw::D3DFMT_NV12}, {config_with_raw(2)},
       {config_with_raw(2)}, true, hw::D3DFMT_IMC3},
      {"a first candidate without raw 2 is passed over", {hw::DXVA2_ModeH264_E}, {hw::D3DFMT_IMC3, hw::D3DFMT_NV12},
       {config_with_raw(1), config_with_raw(2)}, {config_with_raw(1)}, true, hw::D3DFMT_NV12},
      {"other formats are no candidates", {hw::DXVA2_ModeH264_E}, {yuy2}, {}, {}, false, 0},
      {"every configuration raw 1", {hw::DXVA2_ModeH264_E}, {hw::D3DFMT_NV12}, {config_with_raw(1)}, {}, false, 0},
      {"profile absent", {hw::DXVA2_ModeH264_F}, {hw::D3DFMT_NV12}, {config_with_raw(2)}, {}, false, 0},
      {"profile listed after another", {hw::DXVA2_ModeH264_F, hw::DXVA2_ModeH264_E}, {hw::D3DFMT_NV12},
       {config_with_raw(2)}, {}, true, hw::D3DFMT_NV12},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    service->guids = r.guids;
    service->formats = r.formats;
    // Cleared so that no format keeps a configuration from the row before.
    service->configs.clear();
    service->configs[hw::D3DFMT_NV12] = r.nv12;
    service->configs[hw::D3DFMT_IMC3] = r.imc3;
    gpu_decoder* d = create(2);
    EXPECT_EQ(d != nullptr, r.made);
    if (d) {
      EXPECT_EQ(d->video_desc.Format, r.format);
      // Checks what the service was given, not just what the record says, since the two could
      // differ.
      EXPECT_EQ(service->desc_seen.Format, r.format) << "the decoder is made for the chosen format";
      d->destroy(d);
    }
  }
}

TEST_F(hw_dxva2_setup, the_second_of_two_raw_2_configurations_is_not_taken) {
  auto second = config_with_raw(2);
  // Marks the later configuration. Both have raw 2, so this value is the only way to tell which
  // one was copied.
  second.reserved[0] = 7;
  service->configs[hw::D3DFMT_NV12] = {config_with_raw(1), config_with_raw(2), second};
  gpu_decoder* d = create(2);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->config.reserved[0], 0u);
  EXPECT_EQ(service->config_seen.ConfigBitstreamRaw, 2u);
  d->destroy(d);
}

TEST_F(hw_dxva2_setup, a_failed_step_destroys_what_was_made) {
  // Each row breaks one step, later and later in the set-up. handles_closed is 0 only where the
  // open itself fails, as there is then no handle to close. The huge count matters because
  // 0x40000000 ids of 16 bytes make 0x400000000, which is 0 in 32-bit arithmetic.
  struct row {
    const char* name;
    void (*break_it)(test::stub_manager&);
    int handles_closed;
  } rows[] = {
      {"device handle refused", [](test::stub_manager& m) { m.open_answer = hw::E_FAIL; }, 0},
      {"id list refused", [](test::stub_manager& m) { m.service->guids_answer = hw::E_OUTOFMEMORY; }, 1},
      {"null id list with a count", [](test::stub_manager& m) {
         // A positive count with a null list: the pointer has to be tested too, or the search
         // would read through null.
         m.service->null_guid_list = true;
         m.service->guid_count_override = 3;
       }, 1},
      {"huge id count", [](test::stub_manager& m) { m.service->guid_count_override = 0x40000000; }, 1},
      {"surfaces refused", [](test::stub_manager& m) { m.service->surface_answer = hw::E_FAIL; }, 1},
      {"one surface missing", [](test::stub_manager& m) { m.service->null_surface = 2; }, 1},
      {"decoder refused", [](test::stub_manager& m) { m.service->decoder_answer = hw::E_FAIL; }, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The close count below is per row, so calls logged by earlier rows must go.
    log.clear();
    manager->open_answer = hw::S_OK;
    // Restores the service's answers; the manager's own answer is restored separately just above.
    service->reset();
    r.break_it(*manager);
    EXPECT_EQ(create(4), nullptr);
    EXPECT_EQ(count_calls(log, "CloseDeviceHandle"), r.handles_closed);
    EXPECT_EQ(manager->ref_count(), 1u);
    EXPECT_EQ(service->ref_count(), 1u) << "the service reference is released";
    // The live count covers all stub surfaces, including those handed out before one turned out to
    // be missing.
    EXPECT_EQ(test::stub_surface::live, 0) << "every surface made is released";
  }
}

// The back buffer count is one less than the surfaces, so zero would have no valid value to pass.
TEST_F(hw_dxva2_setup, zero_surfaces_refuse) { EXPECT_EQ(create(0), nullptr); }

// ---- The own device --------------------------------------------------------

struct window_args {
  hw::WNDCLASSA wc;
  std::string class_name;
  std::uint32_t ex_style, style;
  std::int32_t x, y, w, h;
  void *parent, *menu, *instance, *param;
  int destroyed;
};

// Stands in for the window functions. Handles are addresses of its own members, which are
// non-null, unique and easy to compare, and are never read through.
struct fake_windows : test_interface::window_system {
  hw::class_atom RegisterClassA(const hw::WNDCLASSA* wc) override {
    args.wc = *wc;
    args.class_name = wc->lpszClassName;
    // Behaves as Windows does for a repeated registration: the result is 0 and only the error code
    // tells it from a real failure. With register_fails the result is also 0, but the last error
    // stays 0.
    if (already_registered) {
      last_error = hw::ERROR_CLASS_ALREADY_EXISTS;
      return 0;
    }
    return register_fails ? 0 : 0xC001;
  }
  hw::window_handle CreateWindowExA(std::uint32_t ex, const char*, const char*, std::uint32_t style, std::int32_t x,
                                    std::int32_t y, std::int32_t w, std::int32_t h, hw::window_handle parent,
                                    void* menu, hw::instance_handle instance, void* param) override {
    args.ex_style = ex;
    args.style = style;
    args.x = x;
    args.y = y;
    args.w = w;
    args.h = h;
    args.parent = parent;
    args.menu = menu;
    args.instance = instance;
    args.param = param;
    return &window;
  }
  int DestroyWindow(hw::window_handle w) override {
    // Counts only calls with the handle given out here, so a wrong handle leaves the count at 0
    // and a second destroy makes it 2.
    args.destroyed += w == &window;
    return 1;
  }
  hw::cursor_handle LoadCursorA(hw::instance_handle, std::uintptr_t id) override {
    return id == hw::IDC_ARROW ? &cursor : nullptr;
  }
  std::uint32_t GetLastError() override { return last_error; }
  window_args args{};
  bool already_registered = false, register_fails = false;
  std::uint32_t last_error = 0;
  char window = 0, cursor = 0;
};

// Records the arguments of device creation and keeps a reference to the device, so a test can
// still inspect its count after the decoder is gone.
struct stub_d3d : hw::IDirect3D9 {
  hw::hresult GetAdapterIdentifier(std::uint32_t adapter, std::uint32_t flags, hw::D3DADAPTER_IDENTIFIER9* id) override {
    if (adapter != 0 || flags != 0) return hw::E_FAIL;
    // Written even when the answer is a failure, so callers have to go by the result and not by
    // the contents.
    id->VendorId = 0x1002;
    return identifier_answer;
  }
  hw::hresult CreateDevice(std::uint32_t adapter, std::uint32_t type, hw::window_handle focus, std::uint32_t flags,
                           hw::D3DPRESENT_PARAMETERS* pp, hw::IDirect3DDevice9** out) override {
    seen_adapter = adapter;
    seen_type = type;
    seen_focus = focus;
    seen_flags = flags;
    seen_pp = *pp;
    // A second creation in the same test drops the stub's hold on the earlier device first.
    if (device) device->Release();
    device = new hw::IDirect3DDevice9;
    // Two references now exist: the stub's own and the caller's. After a correct destroy the count
    // is back at 1, which the fixture checks.
    device->AddRef();
    *out = device;
    return hw::S_OK;
  }
  hw::hresult identifier_answer = hw::S_OK;
  // Adapter and type start at 9, a value no test expects, so a match with 0 or 1 proves that the
  // call took place.
  std::uint32_t seen_adapter = 9, seen_type = 9, seen_flags = 0;
  hw::window_handle seen_focus = nullptr;
  hw::D3DPRESENT_PARAMETERS seen_pp{};
  hw::IDirect3DDevice9* device = nullptr;
};

// Globals, because the two exported functions below are plain function pointers with no room for a
// context argument.
stub_d3d* current_d3d;
test::stub_manager* current_manager;
std::uint32_t seen_sdk;

hw::IDirect3D9* create_d3d(std::uint32_t sdk) {
  seen_sdk = sdk;
  // The caller receives a reference of its own, as with the real function. A null here plays the
  // case where no Direct3D object can be made.
  if (current_d3d) current_d3d->AddRef();
  return current_d3d;
}
hw::hresult create_manager(std::uint32_t* token, hw::IDirect3DDeviceManager9** out) {
  *token = 77;
  // Success is reported even when the manager is null, so the set-up must test the pointer as well
  // as the result. The token 77 comes back in the log as "ResetDevice 77".
  if (current_manager) current_manager->AddRef();
  *out = current_manager;
  return hw::S_OK;
}

// Called again between rows of the failure test to bring back a module that a row has removed.
void register_modules() {
  const test_interface::module_symbol d3d9[] = {{"Direct3DCreate9", reinterpret_cast<hw::proc_address>(&create_d3d)}};
  const test_interface::module_symbol dxva2[] = {
      {"DXVA2CreateDirect3DDeviceManager9", reinterpret_cast<hw::proc_address>(&create_manager)}};
  test_interface::register_module("d3d9.dll", d3d9, 1);
  test_interface::register_module("dxva2.dll", dxva2, 1);
}

// Registers the two modules and the window system for one test.
struct own_device_fixture : setup_fixture {
  own_device_fixture() {
    current_d3d = d3d;
    current_manager = manager;
    register_modules();
    test_interface::install_window_system(&windows);
  }
  ~own_device_fixture() override {
    test_interface::install_window_system(nullptr);
    test_interface::clear_module_registry();
    EXPECT_EQ(test_interface::module_loads_outstanding(), loads);
    EXPECT_EQ(d3d->ref_count(), 1u);
    // Tests that fail before device creation leave no device, hence the condition.
    if (d3d->device) {
      EXPECT_EQ(d3d->device->ref_count(), 1u);
      d3d->device->Release();
    }
    d3d->Release();
    current_d3d = nullptr;
    current_manager = nullptr;
  }
  // A null manager makes the decoder build its own window, device and manager.
  gpu_decoder* create_own() { return gpu_decoder_create_dxva2(nullptr, nullptr, &hw::DXVA2_ModeH264_E, 720, 576, 3); }
  stub_d3d* d3d = new stub_d3d;
  fake_windows windows;
  // Read before the constructor body registers anything, as the baseline for finding modules
  // loaded but not freed.
  int loads = test_interface::module_loads_outstanding();
};

using hw_own_device = own_device_fixture;

TEST_F(hw_own_device, creates_window_device_and_manager_with_the_documented_arguments) {
  gpu_decoder* d = create_own();
  ASSERT_NE(d, nullptr);
  const window_args& a = windows.args;
  EXPECT_EQ(a.class_name, "Velunor HWACC");
  EXPECT_EQ(a.wc.style, 0u);
  EXPECT_EQ(a.wc.lpfnWndProc, &hw::DefWindowProcA);
  EXPECT_EQ(a.wc.cbClsExtra, 0);
  EXPECT_EQ(a.wc.cbWndExtra, 0);
  EXPECT_EQ(a.wc.hInstance, hw::GetModuleHandleA(nullptr));
  EXPECT_EQ(a.wc.hIcon, nullptr);
  EXPECT_EQ(a.wc.hCursor, &windows.cursor);
  EXPECT_EQ(a.wc.hbrBackground, nullptr);
  EXPECT_EQ(a.wc.lpszMenuName, nullptr);
  EXPECT_EQ(a.ex_style, 0u);
  EXPECT_EQ(a.style, 0x00CF0000u);
  // Compared as unsigned because 0x80000000 does not fit a positive 32-bit signed value.
  for (std::int32_t v : {a.x, a.y, a.w, a.h}) EXPECT_EQ(static_cast<std::uint32_t>(v), 0x80000000u);
  EXPECT_EQ(a.parent, nullptr);
  EXPECT_EQ(a.menu, nullptr);
  EXPECT_EQ(a.instance, a.wc.hInstance);
  EXPECT_EQ(a.param, nullptr);

  EXPECT_EQ(seen_sdk, 32u);
  EXPECT_EQ(d3d->seen_adapter, 0u);
  EXPECT_EQ(d3d->seen_type, 1u);
  EXPECT_EQ(d3d->seen_focus, &windows.window);
  EXPECT_EQ(d3d->seen_flags, 0x44u);
  const hw::D3DPRESENT_PARAMETERS& pp = d3d->seen_pp;
  EXPECT_EQ(pp.BackBufferWidth, 0u);
  EXPECT_EQ(pp.BackBufferHeight, 0u);
  EXPECT_EQ(pp.BackBufferFormat, 22u);
  EXPECT_EQ(pp.BackBufferCount, 1u);
  EXPECT_EQ(pp.MultiSampleType + pp.MultiSampleQuality, 0u);
  EXPECT_EQ(pp.SwapEffect, 1u);
  EXPECT_EQ(pp.hDeviceWindow, &windows.window);
  EXPECT_EQ(pp.Windowed, 1);
  EXPECT_EQ(pp.EnableAutoDepthStencil, 0);
  EXPECT_EQ(pp.AutoDepthStencilFormat, 0u);
  EXPECT_EQ(pp.Flags, 0x10u);
  EXPECT_EQ(pp.FullScreen_RefreshRateInHz, 0u);
  EXPECT_EQ(pp.PresentationInterval, 1u);

  // The manager must be reset with the very device just created, and with the token it was created
  // with, or it could not hand that device out.
  EXPECT_EQ(manager->reset_device, d3d->device);
  EXPECT_EQ(count_calls(log, "ResetDevice 77"), 1);
  EXPECT_EQ(d->device_manager, manager);
  // Both modules stay loaded as long as the decoder lives; the fixture checks that destroy frees
  // them.
  EXPECT_EQ(test_interface::module_loads_outstanding(), loads + 2);
  d->destroy(d);
  EXPECT_EQ(windows.args.destroyed, 1);
}

TEST_F(hw_own_device, a_class_registered_before_counts_as_registered) {
  // Registration returns 0 here, so set-up has to look at the error code to go on. A process that
  // makes a second decoder meets this case.
  windows.already_registered = true;
  gpu_decoder* d = create_own();
  ASSERT_NE(d, nullptr);
  d->destroy(d);
}

TEST_F(hw_own_device, each_missing_piece_fails_and_releases_the_rest) {
  // The rows go through the set-up in order, from the window class to the manager, so each later
  // one has more to undo.
  struct row {
    const char* name;
    void (*break_it)(own_device_fixture&);
  } rows[] = {
      {"class refused", [](own_device_fixture& f) { f.windows.register_fails = true; }},
      {"no d3d9.dll", [](own_device_fixture&) { test_interface::unregister_module("d3d9.dll"); }},
      {"no Direct3D object", [](own_device_fixture&) { current_d3d = nullptr; }},
      {"no dxva2.dll", [](own_device_fixture&) { test_interface::unregister_module("dxva2.dll"); }},
      {"no manager", [](own_device_fixture&) { current_manager = nullptr; }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    r.break_it(*this);
    EXPECT_EQ(create_own(), nullptr);
    EXPECT_EQ(test_interface::module_loads_outstanding(), loads);
    EXPECT_EQ(d3d->ref_count(), 1u);
    EXPECT_EQ(manager->ref_count(), 1u);
    // All of these failures come before a device handle is opened. The log is not cleared between
    // rows, so 0 holds for every row so far.
    EXPECT_EQ(count_calls(log, "CloseDeviceHandle"), 0);
    // Put everything back for the next row.
    windows.register_fails = false;
    current_d3d = d3d;
    current_manager = manager;
    // Restores whichever module the row unregistered.
    register_modules();
  }
}

TEST_F(hw_own_device, the_adapter_query_uses_its_own_direct3d_object) {
  hw::D3DADAPTER_IDENTIFIER9 id{};
  EXPECT_EQ(gpu_decoder_adapter_identifier(nullptr, &id), 1);
  EXPECT_EQ(id.VendorId, 0x1002u);
  // The query needs no decoder and keeps nothing: the module it loaded is freed again by the time
  // it returns, on the failing paths below too.
  EXPECT_EQ(test_interface::module_loads_outstanding(), loads);
  d3d->identifier_answer = hw::E_FAIL;
  EXPECT_EQ(gpu_decoder_adapter_identifier(nullptr, &id), 0);
  current_d3d = nullptr;
  EXPECT_EQ(gpu_decoder_adapter_identifier(nullptr, &id), 0);
  EXPECT_EQ(test_interface::module_loads_outstanding(), loads);
}

TEST(hw_decoder_object, guid_comparison_covers_all_16_bytes) {
  hw::guid a = hw::DXVA2_ModeH264_E, b = a;
  EXPECT_TRUE(gpu_guid_equal(&a, &b));
  // Changes the last of the 16 bytes (4 + 2 + 2 + 8), which a comparison that stops early would
  // miss.
  b.data4[7] ^= 1;
  EXPECT_FALSE(gpu_guid_equal(&a, &b));
}

TEST(hw_decoder_object, memory_comes_from_the_lookup_each_function_on_its_own) {
  // Static so that the lambdas can use them without a capture; a capturing lambda would not
  // convert to the plain function pointer the lookup has to return.
  static int allocs, frees;
  // Reset on each run, since statics keep their values when the test is repeated in one process.
  allocs = frees = 0;
  // Answers for "malloc" only. Counted blocks still come from std::malloc, so releasing them with
  // the library's free is a valid pair.
  resource_lookup lookup = [](const char* name) -> void* {
    if (std::string(name) == "malloc")
      return reinterpret_cast<void*>(+[](std::size_t n) -> void* {
        ++allocs;
        return std::malloc(n);
      });
    return nullptr;  // "free" falls back to the C library's
  };
  call_log log;
  auto* manager = new test::stub_manager(&log);
  gpu_decoder* d = gpu_decoder_create_dxva2(lookup, manager, &hw::DXVA2_ModeH264_E, 64, 64, 2);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(allocs, 3) << "record and the pool's two arrays";
  // Made without a lookup, as the reference for what the defaults are. The allocation count was
  // checked before this, so it covers the first decoder alone.
  gpu_decoder* plain = gpu_decoder_create_dxva2(nullptr, manager, &hw::DXVA2_ModeH264_E, 64, 64, 2);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(d->free, plain->free) << "the library's own release function";
  EXPECT_NE(d->alloc, plain->alloc);
  plain->destroy(plain);
  d->destroy(d);
  manager->Release();
}

}  // namespace
}  // namespace vl
