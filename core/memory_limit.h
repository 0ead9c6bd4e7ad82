// How much memory this process may take before the kernel refuses it (an
// address-space limit) or kills it (a cgroup's memory limit), so that the
// node pool can refuse data too large for it at start instead of being
// killed. Cgroups are read under a root folder, "" for the real ones.

#ifndef REVIEWS_CORE_MEMORY_LIMIT_H_
#define REVIEWS_CORE_MEMORY_LIMIT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The folder of the run's own cgroup in a hierarchy that can limit memory.
struct MemoryCgroup {
  std::string folder;    // under the root, e.g. /sys/fs/cgroup/memory/a/b
  std::string top;       // the folder the hierarchy is mounted at
  bool unified = false;  // v2 (memory.max), not v1 (memory.stat)
};

// The run's cgroups in the v1 memory hierarchy and in the v2 one, each
// that is mounted and holds the run: found from /proc/self/cgroup and
// /proc/self/mountinfo under the root, as the kernel shows them.
std::vector<MemoryCgroup> memoryCgroups(const std::string& root);

// The least memory limit over those cgroups and every cgroup above them:
// v2 `memory.max` at each level up to the top; v1 the leaf's
// `hierarchical_memory_limit` (which is already the least of its own and
// those above it). "max", the v1 ceiling and a missing file are no limit.
std::optional<std::uint64_t> cgroupMemoryLimit(const std::string& root);

// The least of the address-space limit and the real cgroups' limit, the
// latter as it was at the first call.
std::optional<std::uint64_t> memoryLimit();

#endif  // REVIEWS_CORE_MEMORY_LIMIT_H_
