// Every input of the fuzzer's seed corpus, and every input that once broke
// a promise, replayed on every build.

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/session.h"
#include "tests/session_check.h"

TEST(FuzzInputsTest, EverySessionKeepsItsPromises) {
  int replayed = 0;
  for (const char* folder : {"/fuzz_corpus", "/fuzz_regressions"}) {
    std::string path = std::string(REVIEWS_FUZZ_INPUTS) + folder;
    if (!std::filesystem::exists(path)) continue;
    for (const std::string& name : folderEntries(path)) {
      TempFolder scratch;
      EXPECT_EQ(checkSession(readFile(path + "/" + name), scratch.path()), "")
          << folder << "/" << name;
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 20);
}
