// Data plainly too large for the memory a run may take is refused at start,
// by name, with nothing written: under an address-space limit, and under
// the memory limit of a cgroup, where running out would be a kill instead
// of a failed allocation. Data that fits still runs.

#include <gtest/gtest.h>

#include <optional>

#include "storage/data_file_names.h"
#include "testing/memory_cgroup.h"
#include "testing/process.h"
#include "testing/session.h"

TEST(ContainerMemoryTest, DataTooLargeForTheMemoryLimitIsRefusedAtStart) {
  struct Case {
    const char* what;
    bool cgroup;  // else an address-space limit
    std::size_t emptyLines;
    int exitCode;
  };
  // 400 MB: a node per empty line takes 12 bytes, 40 million of them far
  // more than the limit, 2 million well under it.
  constexpr long kLimit = 400l << 20;
  const Case cases[] = {
#if !defined(__SANITIZE_ADDRESS__)
    {"address space, too large", false, 40'000'000, 2},
    {"address space, fits", false, 2'000'000, 0},
#endif
    {"cgroup, too large", true, 40'000'000, 2},
    {"cgroup, fits", true, 2'000'000, 0},
  };
  for (const Case& c : cases) {
    std::optional<ScratchMemoryCgroup> cgroup;
    ProcessOptions options;
    if (c.cgroup) {
      cgroup.emplace(kLimit);
      if (cgroup->folder().empty()) {
        GTEST_SKIP() << "no memory cgroup of a test's own: " << cgroup->why();
      }
      options.cgroup = cgroup->folder();
    } else {
      options.addressSpaceBytes = kLimit;
    }
    TempFolder folder;
    const std::string hotels(c.emptyLines, '\n');
    writeFile(folder / "RegistoHoteis.txt", hotels);
    // HS parses the lists: a run refused too late would be killed there.
    ProcessResult result = runProgram(folder.path(), "HS\nC\n1\nE\n", options);
    EXPECT_EQ(result.signal, 0) << c.what;
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
    if (c.exitCode == 2) {
      EXPECT_EQ(result.out, "") << c.what;
      EXPECT_EQ(result.err,
                "reviews: cannot read RegistoHoteis.txt: File too large\n")
          << c.what;
      EXPECT_EQ(folderEntries(folder.path()),
                withLockFile({"RegistoHoteis.txt"}))
          << c.what;
    } else {
      EXPECT_EQ(result.err, "") << c.what;
      EXPECT_EQ(folderEntries(folder.path()), runEntries()) << c.what;
    }
    EXPECT_TRUE(readFile(folder / "RegistoHoteis.txt") == hotels) << c.what;
  }
}
