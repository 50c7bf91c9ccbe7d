/*
 * Finds what a decoder leaves behind, at two moments. While the stream still exists, the surface
 * pools are checked for remaining uses and missing semaphore units. After close, live objects,
 * task memory, module loads and windows are counted, the memory and module counts against values
 * recorded at construction, so an auditor must be made before the work it watches. Findings come
 * back as text, and an empty list means nothing was found.
 */
#include "support/softgpu/lifetime_auditor.h"

#include "hwaccel/gpu_decoder.h"
#include "hwaccel/platform/test_interface.h"
#include "support/softgpu/soft_device.h"

namespace vl::test::softgpu {

lifetime_auditor::lifetime_auditor(const soft_world& w)
    : world_(w), task_memory_(test_interface::task_memory_outstanding()), module_loads_(test_interface::module_loads_outstanding()) {}

// Each entry of `held` is an object the caller still owns, with the references it should have. It
// adds one to the expected live count, so an object must not be listed twice.
std::vector<std::string> lifetime_auditor::after_close(
    const std::vector<std::pair<const hw::com_object*, std::uint32_t>>& held) const {
  std::vector<std::string> out;
  int expected_live = 0;
  for (const auto& [object, refs] : held) {
    ++expected_live;
    if (object->ref_count() != refs)
      out.push_back("a held object has " + std::to_string(object->ref_count()) + " references, expected " +
                    std::to_string(refs));
    if (const auto* m = dynamic_cast<const SoftDeviceManager*>(object); m && m->open_handles() != 0)
      out.push_back(std::to_string(m->open_handles()) + " device handles left open");
  }
  // On a mismatch every live kind is listed, including held objects, as the world's counts do not
  // tell them apart.
  if (world_.live_count() != expected_live)
    for (const auto& [kind, n] : world_.live_kinds()) out.push_back(std::to_string(n) + " x " + kind + " alive");
  // With 3 blocks outstanding at construction and 5 now, 2 are reported.
  if (test_interface::task_memory_outstanding() != task_memory_)
    out.push_back(std::to_string(test_interface::task_memory_outstanding() - task_memory_) + " task memory blocks not freed");
  if (test_interface::module_loads_outstanding() != module_loads_)
    out.push_back(std::to_string(test_interface::module_loads_outstanding() - module_loads_) + " module loads not freed");
  if (world_.live_windows() != 0) out.push_back(std::to_string(world_.live_windows()) + " windows not destroyed");
  return out;
}

// Counts by taking units without waiting until none is left, then gives the same number back. With
// 5 surfaces and 2 in use it answers 3. The units are gone for a moment, so no other thread should
// be using the pool. Without a semaphore the answer is -1.
int lifetime_auditor::semaphore_count(gpu_surface_pool& pool) {
  if (pool.semaphore == nullptr) return -1;
  int n = 0;
  while (n < 1000 && semaphore_wait(&pool.semaphore, 0) == wait_signalled) ++n;
  for (int i = 0; i < n; ++i) semaphore_release(&pool.semaphore, nullptr);
  return n;
}

std::vector<std::string> lifetime_auditor::pools_at_stop(const gpu_decoder& d) {
  std::vector<std::string> out;
  const auto check = [&](const gpu_surface_pool& p, const char* name) {
    // A pool without slots was not set up and has nothing to report.
    if (p.slots == nullptr) return;
    for (std::uint32_t i = 0; i < p.count; ++i)
      if (p.slots[i].use_count != 0)
        out.push_back(std::string(name) + " surface " + std::to_string(i) + " still has " +
                      std::to_string(p.slots[i].use_count) + " uses");
    // The cast is needed because counting changes the semaphore for a while; its count is restored
    // before the call returns.
    const int units = semaphore_count(const_cast<gpu_surface_pool&>(p));
    if (units != static_cast<int>(p.count))
      out.push_back(std::string(name) + " semaphore counts " + std::to_string(units) + " of " + std::to_string(p.count));
  };
  check(d.decoder_pool, "decoder");
  check(d.render_target_pool, "render target");
  return out;
}

}  // namespace vl::test::softgpu
