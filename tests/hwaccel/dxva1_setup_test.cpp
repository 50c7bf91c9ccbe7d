// The gpu_decoder's DXVA1 form over the soft accelerator: the constructor,
// the negotiation of the configuration (probe, lock), the buffer sizes, the
// surface pool, and that every failed set-up leaves nothing alive.
#include <gtest/gtest.h>

#include "hwaccel/gpu_dxva1_setup.h"
#include "hwaccel/platform/test_interface.h"
#include "support/counting_lookup.h"
#include "support/softgpu/soft_accelerator.h"

namespace vl::test::softgpu {
namespace {

// The default size of both the accelerator and the decoder's pool; the live count expected after a
// failure is derived from it.
constexpr std::uint32_t surfaces = 8;

// The decoder's allocations go through counting_lookup to the shared counter, and the destructor
// checks memory, references and soft objects after every test. A test may leave its decoder in d
// to be destroyed there, but must not leave a destroyed one.
struct dxva1_fixture : ::testing::Test {
  dxva1_fixture() { counter().reset(); }
  ~dxva1_fixture() override {
    if (d) d->destroy(d);
    // Checked between destroy and the host's Release, the one moment at which a reference the
    // decoder leaked or dropped twice shows up as a count other than 1.
    EXPECT_EQ(accelerator->ref_count(), 1u) << "the host's accelerator keeps exactly its own reference";
    accelerator->Release();
    EXPECT_EQ(counter().live(), 0) << "every block the decoder took is freed";
    EXPECT_EQ(world.live_count(), 0);
    for (const std::string& f : world.findings()) ADD_FAILURE() << "protocol: " << f;
    // The counter outlives the fixture, so it is left clean for the next test.
    counter().reset();
  }
  gpu_decoder* create(std::uint32_t count = surfaces) {
    return gpu_decoder_create_dxva1(counting_lookup, accelerator, &hw::DXVA2_ModeH264_E, 64, 48, count);
  }
  soft_world world;
  SoftAccelerator* accelerator = new SoftAccelerator(world, 64, 48, surfaces);
  gpu_decoder* d = nullptr;
};

using dxva1_setup = dxva1_fixture;

// The record must carry the accelerator and none of the DXVA2 objects: decoder, device manager and
// device handle stay empty.
TEST_F(dxva1_setup, makes_a_dxva1_record_with_a_pool_of_accelerator_indices) {
  d = create();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->blit, nullptr) << "slot 10 is the DXVA2 form's";
  EXPECT_NE(d->process_output, nullptr);
  EXPECT_EQ(d->decoder, nullptr);
  EXPECT_EQ(d->device_manager, nullptr);
  EXPECT_EQ(d->device_handle, hw::invalid_device_handle);
  EXPECT_EQ(d->accelerator, accelerator);
  // One reference is the host's and one the decoder's.
  EXPECT_EQ(accelerator->ref_count(), 2u);
  EXPECT_EQ(d->buffer_types[GPU_BUFFER_BITSTREAM], 7u);
  EXPECT_EQ(d->dxva1_buffer_info[7].dwBytesToAllocate, accelerator->script.bitstream_bytes);
  EXPECT_EQ(d->dxva1_buffer_info[1].dwBytesToAllocate, accelerator->script.picture_params_bytes);
  ASSERT_EQ(d->decoder_pool.count, surfaces);
  // In this form a surface is known only by its index, so the pool's pointers stay null.
  for (std::uint32_t i = 0; i < surfaces; ++i) EXPECT_EQ(d->decoder_pool.surfaces[i], nullptr);
  gpu_surface_slot* first = d->get_free_surface(d);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->index(first), 1) << "the pool hands out after its last index, 0";
  EXPECT_EQ(first->d3d_surface(first), nullptr);
  picture_descriptor planes{};
  EXPECT_EQ(first->map_for_cpu(first, &planes, nullptr), 0) << "accelerator surfaces cannot be mapped";
  // Returns the use that get_free_surface gave out, before the fixture destroys the pool.
  first->release(first);
}

// The probe and lock: which record is accepted and which the lock sends.
TEST_F(dxva1_setup, negotiates_the_configuration) {
  // S_OK accepts the record that was sent. Another success code accepts the reply, but only with a
  // raw value of 2 and the proposal flag set. An error accepts nothing, whatever the reply holds.
  struct row {
    const char* name;
    hw::hresult probe;
    std::uint8_t proposed_raw;
    bool reply_flag;
    hw::hresult lock;
    bool made;
    // Serves as a marker: the input carries 1 and the reply 0, so the value in the lock query
    // tells which record was chosen. -1 means that no lock may follow.
    int host_inverse_scan;  // of the record accepted and locked: 1 the input, 0 the reply
  } rows[] = {
      {"S_OK keeps the input", hw::S_OK, 0, true, hw::S_OK, true, 1},
      {"S_OK keeps the input whatever the reply", hw::S_OK, 2, true, hw::S_OK, true, 1},
      {"success with a raw-2 proposal keeps the reply", 1, 2, true, hw::S_OK, true, 0},
      {"a raw-1 proposal fails", 1, 1, true, hw::S_OK, false, -1},
      {"a raw-2 reply without the proposal flag fails", 1, 2, false, hw::S_OK, false, -1},
      {"success without a reply fails", 1, 0, true, hw::S_OK, false, -1},
      {"an error with a raw-2 proposal fails", hw::E_FAIL, 2, true, hw::S_OK, false, -1},
      {"a lock answered S_FALSE fails", hw::S_OK, 0, true, 1, false, 1},
      {"a lock answered an error fails", 1, 2, true, hw::E_FAIL, false, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    SoftAccelerator* acc = new SoftAccelerator(world, 64, 48, 2);
    acc->script.probe_answer = r.probe;
    acc->script.proposed_raw = r.proposed_raw;
    acc->script.reply_flag = r.reply_flag;
    acc->script.lock_answer = r.lock;
    gpu_decoder* made = gpu_decoder_create_dxva1(counting_lookup, acc, &hw::DXVA2_ModeH264_E, 64, 48, 2);
    EXPECT_EQ(made != nullptr, r.made);
    const auto& q = acc->queries();
    ASSERT_GE(q.size(), 1u);
    EXPECT_EQ(q[0].dwFunction, hw::DXVA_PICTURE_DECODE_PROBE_QUERY);
    // The number of queries separates the two kinds of failure: one when the probe gave no
    // configuration, two when the lock itself was refused. The lock must answer exactly S_OK,
    // since S_FALSE (1) fails as well.
    if (r.host_inverse_scan < 0) {
      EXPECT_EQ(q.size(), 1u) << "no lock after a probe that gave no configuration";
    } else {
      ASSERT_EQ(q.size(), 2u);
      EXPECT_EQ(q[1].dwFunction, hw::DXVA_PICTURE_DECODE_LOCK_QUERY);
      EXPECT_EQ(q[1].bConfigBitstreamRaw, 2);
      EXPECT_EQ(q[1].bConfigHostInverseScan, r.host_inverse_scan) << "the lock sends the accepted record";
    }
    if (made) {
      EXPECT_EQ(made->dxva1_config.bConfigHostInverseScan, r.host_inverse_scan);
      EXPECT_EQ(made->dxva1_config.bConfigBitstreamRaw, 2);
      made->destroy(made);
    }
    // Holds for the refused rows too: a failed constructor gives back the reference it took.
    EXPECT_EQ(acc->ref_count(), 1u);
    acc->Release();
  }
}

// The profile must be listed and have an uncompressed format, or the set-up
// fails before any Execute.
TEST_F(dxva1_setup, needs_the_profile_with_a_format_before_any_execute) {
  // The script sets the profile list and the number of formats. The last row lists another profile
  // first, so the search must go on past an entry that does not match.
  struct row {
    const char* name;
    std::vector<hw::guid> guids;
    std::uint32_t formats;
    hw::hresult formats_answer;
    bool made;
  } rows[] = {
      {"no profile listed", {}, 1, hw::S_OK, false},
      {"another profile only", {hw::DXVA2_ModeH264_F}, 1, hw::S_OK, false},
      {"listed without formats", {hw::DXVA2_ModeH264_E}, 0, hw::S_OK, false},
      {"the format query fails", {hw::DXVA2_ModeH264_E}, 1, hw::E_FAIL, false},
      {"listed after another", {hw::DXVA2_ModeH264_F, hw::DXVA2_ModeH264_E}, 1, hw::S_OK, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    SoftAccelerator* acc = new SoftAccelerator(world, 64, 48, 2);
    acc->script.guids = r.guids;
    acc->script.formats = r.formats;
    acc->script.formats_answer = r.formats_answer;
    gpu_decoder* made = gpu_decoder_create_dxva1(counting_lookup, acc, &hw::DXVA2_ModeH264_E, 64, 48, 2);
    EXPECT_EQ(made != nullptr, r.made);
    // queries() records even the probe, so an empty list shows that the set-up stopped at the
    // profile or format step.
    if (!r.made) {
      EXPECT_TRUE(acc->queries().empty()) << "no Execute";
    }
    if (made) made->destroy(made);
    acc->Release();
  }
}

// Each row of the failure table: the constructor answers null, and the
// accelerator's references, the memory and the soft objects are as they were
// before the call.
TEST_F(dxva1_setup, every_failure_leaves_nothing_alive) {
  // A row fails the set-up in one of three ways: a fault at the n-th call of a method, an
  // allocation that fails, or a scripted answer the set-up must refuse.
  struct row {
    const char* name;
    const char* method;  // armed at `occurrence` with an error, or null
    int occurrence;
    fault kind;
    // Numbered in the order the set-up allocates: 2 is the profile array, 3 the pool's slots, 4
    // its surface array. An allocation added or moved in the set-up shifts these numbers, and the
    // rows must follow.
    long fail_allocation;  // the n-th allocation fails, or 0
    void (*script)(accelerator_script&);
  } rows[] = {
      {"profile count refused", "SoftAccelerator::GetVideoAcceleratorGUIDs", 1, fault::error, 0, nullptr},
      {"profile count 0", "SoftAccelerator::GetVideoAcceleratorGUIDs", 1, fault::zero_count, 0, nullptr},
      {"profile count beyond any list", "SoftAccelerator::GetVideoAcceleratorGUIDs", 1, fault::huge_count, 0, nullptr},
      {"profile array not had", nullptr, 0, fault::none, 2, nullptr},
      {"profile list refused", "SoftAccelerator::GetVideoAcceleratorGUIDs", 2, fault::error, 0, nullptr},
      {"format query refused", "SoftAccelerator::GetUncompFormatsSupported", 1, fault::error, 0, nullptr},
      {"probe refused", "SoftAccelerator::Execute", 1, fault::error, 0, nullptr},
      {"probe without a configuration", nullptr, 0, fault::none, 0,
       [](accelerator_script& s) { s.probe_answer = 1; }},
      {"probe error with a proposal", nullptr, 0, fault::none, 0,
       [](accelerator_script& s) {
         s.probe_answer = hw::E_FAIL;
         s.proposed_raw = 2;
       }},
      {"lock refused", "SoftAccelerator::Execute", 2, fault::error, 0, nullptr},
      {"buffer information refused", "SoftAccelerator::GetInternalCompBufferInfo", 1, fault::error, 0, nullptr},
      {"buffer information of no records", "SoftAccelerator::GetInternalCompBufferInfo", 1, fault::zero_count, 0,
       nullptr},
      {"bitstream buffers not described", nullptr, 0, fault::none, 0,
       [](accelerator_script& s) { s.info_records = 6; }},
      {"picture parameters of 1,039 bytes", nullptr, 0, fault::none, 0,
       [](accelerator_script& s) { s.picture_params_bytes = 1039; }},
      {"matrices of 223 bytes", nullptr, 0, fault::none, 0, [](accelerator_script& s) { s.qmatrix_bytes = 223; }},
      {"slice control of 0 bytes", nullptr, 0, fault::none, 0,
       [](accelerator_script& s) { s.slice_control_bytes = 0; }},
      {"pool slots not had", nullptr, 0, fault::none, 3, nullptr},
      {"pool surface array not had", nullptr, 0, fault::none, 4, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The rows share one accelerator, world and counter, so each starts with fresh counts;
    // otherwise occurrence 2 or allocation 3 would include calls of the row before.
    counter().reset();
    world.faults.reset();
    if (r.method) world.faults.arm(r.method, r.occurrence, r.kind);
    if (r.script) r.script(accelerator->script);
    counter().fail_at = r.fail_allocation;
    EXPECT_EQ(create(), nullptr);
    if (r.method) {
      // Without this a row would also pass when the set-up failed earlier, for another reason, and
      // never reached the armed call.
      EXPECT_TRUE(world.faults.fired());
    }
    EXPECT_EQ(counter().live(), 0);
    EXPECT_EQ(accelerator->ref_count(), 1u);
    // 1 + 8 = 9 objects, all belonging to the host.
    EXPECT_EQ(world.live_count(), 1 + static_cast<int>(surfaces)) << "the accelerator and its surfaces only";
    // Puts the default script back, so that one row's refused size does not make the next one
    // fail.
    accelerator->script = accelerator_script{};
  }
  world.faults.reset();
  counter().reset();
}

// The null check comes before the first allocation, so there is nothing to undo.
TEST_F(dxva1_setup, a_null_accelerator_allocates_nothing) {
  EXPECT_EQ(gpu_decoder_create_dxva1(counting_lookup, nullptr, &hw::DXVA2_ModeH264_E, 64, 48, 4), nullptr);
  EXPECT_EQ(counter().calls, 0);
}

// Three answers whose count does not match the room given: two that claim too much and must still
// give a working decoder, and one that fills too little.
TEST_F(dxva1_setup, takes_only_what_the_answers_hold) {
  // A list answer that claims more than the room given, and buffer
  // information that claims 1,000 records: both are cut to what was asked.
  world.faults.arm("SoftAccelerator::GetVideoAcceleratorGUIDs", 2, fault::huge_count);
  // The profiles are asked for twice, first the count and then the list; occurrence 2 makes the
  // list call claim too much.
  d = create();
  ASSERT_NE(d, nullptr);
  d->destroy(d);
  world.faults.reset();
  world.faults.arm("SoftAccelerator::GetInternalCompBufferInfo", 1, fault::huge_count);
  d = create();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->dxva1_buffer_info[7].dwBytesToAllocate, accelerator->script.bitstream_bytes);
  d->destroy(d);
  // Records past the count written back are cleared, not left as they were
  // (which leaves the bitstream buffers without a size: no decoding).
  world.faults.reset();
  // Six records describe types 0 to 5, which leaves slice control (6) and bitstream (7) without
  // one.
  accelerator->script.info_records = 6;
  // The record is allocated by hand instead of through create(), so that the sizes can be filled
  // with a marker before the set-up runs and the failed decoder can still be inspected.
  d = gpu_decoder_allocate(counting_lookup, &hw::DXVA2_ModeH264_E, 64, 48, surfaces, gpu_dxva1_buffer_types, false);
  ASSERT_NE(d, nullptr);
  for (hw::AMVACompBufferInfo& info : d->dxva1_buffer_info) info.dwBytesToAllocate = 0xDEAD;
  d->accelerator = accelerator;
  // Destroying the decoder releases one reference, so the one stored by hand has to be counted
  // here, or the fixture would find 0 instead of 1.
  accelerator->AddRef();
  // A failed init leaves the record to its owner; the fixture's destructor destroys it.
  EXPECT_FALSE(gpu_decoder_init_dxva1(d));
  EXPECT_EQ(d->dxva1_buffer_info[5].dwBytesToAllocate, accelerator->script.qmatrix_bytes);
  // A 0 and not 0xDEAD shows that the entry was cleared. A stale size would pass for a usable
  // buffer, and the set-up would accept an accelerator that described none.
  EXPECT_EQ(d->dxva1_buffer_info[6].dwBytesToAllocate, 0u);
  EXPECT_EQ(d->dxva1_buffer_info[7].dwBytesToAllocate, 0u);
}

// The same decoder is asked before and after the module goes away. The second answer of 0 shows
// that the module is needed at each query and that no earlier result is reused.
TEST_F(dxva1_setup, the_adapter_query_answers_0_without_direct3d) {
  d = create();
  ASSERT_NE(d, nullptr);
  hw::D3DADAPTER_IDENTIFIER9 id{};
  EXPECT_EQ(d->adapter_identifier(d, &id), 1) << "the soft world's \"d3d9.dll\"";
  EXPECT_EQ(id.VendorId, world.config.vendor_id);
  test_interface::unregister_module("d3d9.dll");
  EXPECT_EQ(d->adapter_identifier(d, &id), 0);
}

}  // namespace
}  // namespace vl::test::softgpu
