// Every input of both fuzzers' seed corpora, and every input that once
// broke a promise, replayed on every build on the file system in memory,
// with the power cut at each session's end.

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/session.h"
#include "tests/session_check.h"

TEST(FuzzInputsInMemoryTest, EverySessionKeepsItsPromises) {
  int replayed = 0;
  for (const char* folder : {"/fuzz_corpus", "/fuzz_regressions"}) {
    std::string path = std::string(REVIEWS_FUZZ_INPUTS) + folder;
    if (!std::filesystem::exists(path)) continue;
    for (const std::string& name : folderEntries(path)) {
      EXPECT_EQ(checkSessionInMemory(readFile(path + "/" + name)), "")
          << folder << "/" << name;
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 20);
}

TEST(FuzzInputsInMemoryTest, EverySettlingKeepsItsPromises) {
  std::string path = std::string(REVIEWS_FUZZ_INPUTS) + "/fuzz_journal_corpus";
  int replayed = 0;
  for (const std::string& name : folderEntries(path)) {
    EXPECT_EQ(checkSettlingInMemory(readFile(path + "/" + name)), "") << name;
    ++replayed;
  }
  EXPECT_GT(replayed, 5);
}
