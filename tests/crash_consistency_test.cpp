// The real binary killed at many moments of a session that changes every
// kind of record, saving included: each data file must then hold exactly its
// content from before the run or from after a complete run.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>

#include "bench/dataset.h"
#include "tests/process.h"
#include "tests/session.h"

namespace {

std::vector<std::string> joinedFiles(
    const std::array<std::vector<std::string>, 6>& lists) {
  std::vector<std::string> files;
  for (const auto& values : lists) {
    std::string text;
    for (const std::string& value : values) text += value + "\n";
    files.push_back(text);
  }
  return files;
}

}  // namespace

TEST(CrashConsistencyTest, EveryFileIsEitherOldOrNewAfterAKill) {
  auto lists = makeDataSet(250'000, 3);  // about 3.3 MB
  const std::vector<std::string> before = joinedFiles(lists);
  const std::vector<std::string>& accounts = lists[1];
  const std::string input =
      "LOGIN\n" + accounts[0] + "\n" + accounts[2] + "\n" +
      "AH\nFaro\nHotel Novo\nPerto do mar\n4\n80\n"
      "RH\nFaro\nHotel Novo\n5\nBom\n"
      "AR\nFaro\nTasca Nova\nRua Direita 1\nTradicional\n12\n"
      "RR\nFaro\nTasca Nova\n4\nBoa\n"
      "E\n";

  TempFolder folder;
  writeDataFiles(folder.path(), before);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(runProgram(folder.path(), input).exitCode, 0);
  long runMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
  const std::vector<std::string> after = readDataFiles(folder.path());
  for (int file = 2; file < 6; ++file) ASSERT_NE(after[file], before[file]);

  // Kills after `delay` microseconds; checks every file and tells how many
  // were already replaced.
  auto killAt = [&](long delay) {
    writeDataFiles(folder.path(), before);  // leaves any temporary file be
    runProgram(folder.path(), input, {.killAfterMicros = delay});
    std::vector<std::string> now = readDataFiles(folder.path());
    int replaced = 0;
    for (int file = 0; file < 6; ++file) {
      bool isOld = now[file] == before[file];
      bool isNew = now[file] == after[file];
      EXPECT_TRUE(isOld || isNew) << "file " << file << ", kill at " << delay
                                  << " us of " << runMicros;
      if (isNew && !isOld) ++replaced;
    }
    return replaced;
  };

  // First over the whole run; then densely around the moments the files
  // were seen being replaced, which is where the saving is.
  constexpr int kSpread = 60;
  constexpr int kDense = 100;
  long firstReplaced = runMicros;
  long lastUntouched = 0;
  for (int kill = 0; kill < kSpread; ++kill) {
    long delay = runMicros * 6 / 5 * kill / kSpread;
    if (killAt(delay) == 0) {
      lastUntouched = std::max(lastUntouched, delay);
    } else {
      firstReplaced = std::min(firstReplaced, delay);
    }
  }
  long from = std::max(0L, std::min(firstReplaced, lastUntouched) - 2000);
  long to = std::max(firstReplaced, lastUntouched) + 2000;
  int untouched = 0, mixed = 0, complete = 0;
  for (int kill = 0; kill < kDense; ++kill) {
    int replaced = killAt(from + (to - from) * kill / kDense);
    if (replaced == 0) ++untouched;
    else if (replaced == 4) ++complete;
    else ++mixed;
  }
  std::cout << "dense kills from " << from << " to " << to << " us: "
            << untouched << " before saving, " << mixed << " while saving, "
            << complete << " after (run " << runMicros << " us)\n";

  // A run after all of that does not trip over what the kills left behind.
  writeDataFiles(folder.path(), before);
  ProcessResult last = runProgram(folder.path(), input);
  EXPECT_EQ(last.exitCode, 0);
  EXPECT_EQ(last.err, "");
  EXPECT_EQ(readDataFiles(folder.path()), after);
  EXPECT_EQ(folderEntries(folder.path()).size(), 6u);
}
