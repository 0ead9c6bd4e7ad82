/*
 * Builds a small file tree under a temporary root for each case and checks the limit
 * cgroupMemoryLimit finds there. The two proc files decide which folders are looked in, and the
 * other files hold the limits; one that a case leaves out counts as no limit. The machine's own
 * cgroups play no part, since each path read starts with that root.
 */
#include "core/memory_limit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "testing/session.h"

namespace {

constexpr std::string_view kV1Mount =
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup "
    "rw,memory\n";
// The optional shared:9 moves the dash one field on, so the type after it can only be found by
// counting from the dash.
constexpr std::string_view kV2Mount =
    "42 32 0:39 / /sys/fs/cgroup rw,relatime shared:9 - cgroup2 cgroup2 rw\n";
// Neither line may be taken for a memory hierarchy: the first is a v1 mount without the memory
// controller, the second a disk.
constexpr std::string_view kOtherMounts =
    "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n";

std::string v1Stat(std::string_view limit) {
  // The memsw line always holds the ceiling, and must not be mistaken for the limit on the line
  // before it.
  return "cache 0\nrss 0\nhierarchical_memory_limit " + std::string(limit) +
         "\nhierarchical_memsw_limit 9223372036854771712\n";
}

}  // namespace

TEST(MemoryLimitTest, TheLeastLimitOfEveryCgroupAboveTheRun) {
  struct Case {
    const char* what;
    std::string cgroups;    // /proc/self/cgroup
    std::string mountinfo;  // /proc/self/mountinfo
    std::map<std::string, std::string> files;
    std::optional<std::uint64_t> limit;
  };
  const std::string v1Mount(kV1Mount), v2Mount(kV2Mount), other(kOtherMounts);
  // In the container case the path /docker/x/y loses the mount's root /docker/x, and the /y left
  // is added to the mount point, whose \040 reads as a blank. In the case after it, /elsewhere
  // does not lie under /docker/x, so the mount is skipped and its 700000000 never read.
  const Case cases[] = {
      {"v2, the run's own cgroup",
       "0::/a/b\n",
       other + v2Mount,
       {{"/sys/fs/cgroup/a/b/memory.max", "419430400\n"},
        {"/sys/fs/cgroup/a/memory.max", "max\n"}},
       419430400},
      {"v2, a cgroup above the run is lower",
       "0::/a/b\n",
       v2Mount,
       {{"/sys/fs/cgroup/a/b/memory.max", "max\n"},
        {"/sys/fs/cgroup/a/memory.max", "300000000\n"}},
       300000000},
      {"v2, max everywhere",
       "0::/a/b\n",
       v2Mount,
       {{"/sys/fs/cgroup/a/b/memory.max", "max\n"},
        {"/sys/fs/cgroup/a/memory.max", "max\n"}},
       std::nullopt},
      {"v2, the root cgroup", "0::/\n", v2Mount, {}, std::nullopt},
      {"v1, hierarchical limit",
       "4:memory:/a/b\n1:cpu:/\n",
       other + v1Mount,
       {{"/sys/fs/cgroup/memory/a/b/memory.stat", v1Stat("500000000")}},
       500000000},
      {"v1, the ceiling is no limit",
       "4:memory:/a\n",
       v1Mount,
       {{"/sys/fs/cgroup/memory/a/memory.stat", v1Stat("9223372036854771712")}},
       std::nullopt},
      {"v1 memory with v2 beside it (hybrid): both count",
       "4:memory:/a\n0::/u\n",
       v1Mount + v2Mount,
       {{"/sys/fs/cgroup/memory/a/memory.stat", v1Stat("800000000")},
        {"/sys/fs/cgroup/u/memory.max", "600000000\n"}},
       600000000},
      {"v1 among other controllers, mounted from a container's own root",
       "7:cpu,memory:/docker/x/y\n",
       "50 32 0:33 /docker/x /sys/fs/cgroup/memory\\040here rw - cgroup cgroup "
       "rw,cpu,memory\n",
       {{"/sys/fs/cgroup/memory here/y/memory.stat", v1Stat("700000000")}},
       700000000},
      {"the run outside the mounted part",
       "4:memory:/elsewhere\n",
       "50 32 0:33 /docker/x /sys/fs/cgroup/memory rw - cgroup cgroup "
       "rw,memory\n",
       {{"/sys/fs/cgroup/memory/memory.stat", v1Stat("700000000")}},
       std::nullopt},
      {"no memory hierarchy mounted",
       "4:memory:/a\n0::/a\n",
       other,
       {},
       std::nullopt},
      {"no cgroups at all", "", "", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    TempFolder root;
    std::filesystem::create_directories(root / "proc/self");
    writeFile(root / "proc/self/cgroup", c.cgroups);
    writeFile(root / "proc/self/mountinfo", c.mountinfo);
    for (const auto& [path, content] : c.files) {
      // The paths start with a slash, so they are appended as text: joined as a std::filesystem
      // path, an absolute one would replace the root.
      std::filesystem::create_directories(
          std::filesystem::path(root.path() + path).parent_path());
      writeFile(root.path() + path, content);
    }
    EXPECT_EQ(cgroupMemoryLimit(root.path()), c.limit) << c.what;
  }
}
