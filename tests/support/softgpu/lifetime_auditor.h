// The lifetime auditor: what a stream must leave behind once it has stopped
// or closed. It takes the process-wide counters (task memory, module loads) at
// construction and, at each audit, lists what is left: soft objects still
// alive beyond those the test itself holds (with their reference counts),
// device handles still open, task memory not freed, modules loaded and not
// freed, windows not destroyed; and, for a decoder that is still set up, a
// surface still in use or a pool whose semaphore does not count its free
// surfaces.
#pragma once

#include <string>
#include <vector>

#include "support/softgpu/soft_world.h"

namespace vl {
struct gpu_decoder;
struct gpu_surface_pool;
}  // namespace vl

namespace vl::test::softgpu {

class SoftDeviceManager;

class lifetime_auditor {
 public:
  explicit lifetime_auditor(const soft_world& w);

  // After close: everything made for the stream is gone. `held` are objects
  // the test keeps (a host's device manager) with the references they must
  // have; their own open handles count as left over.
  std::vector<std::string> after_close(const std::vector<std::pair<const hw::com_object*, std::uint32_t>>& held = {}) const;

  // After stop, while the decoder still exists: every decoder surface and
  // render target is free, and each pool's semaphore counts all of them.
  static std::vector<std::string> pools_at_stop(const gpu_decoder& d);
  // The semaphore's count, read by taking every unit and giving them back.
  static int semaphore_count(gpu_surface_pool& pool);

 private:
  const soft_world& world_;
  long task_memory_;
  int module_loads_;
};

}  // namespace vl::test::softgpu
