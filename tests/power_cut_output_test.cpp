// A session typed line by line on the file system in memory, the power cut
// after every file-system call under each model of what a cut keeps: every
// command whose following menu had been written to standard output is
// saved by the next run, and no command is saved twice.

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/command_loop.h"
#include "core/console.h"
#include "storage/data_file_names.h"
#include "testing/changing_sessions.h"
#include "testing/failing_file_system.h"
#include "testing/memory_file_system.h"
#include "testing/session.h"
#include "testing/waiting_input.h"

namespace {

const std::string kFolder = "/data";

// A command of the session, and the line of one file that only it adds.
struct Command {
  std::string input;
  int file;  // -1: it adds nothing
  std::string line;
};

const std::vector<Command> kSession = {
    {"LOGIN\nbob\nSECRET\n", -1, ""},
    {"AH\nFaro\nNovo\nPerto do mar\n4\n85\n", kHotelsFile, "Novo"},
    {"RG\nana\nAna\nRua\nana@x\n", kProfilesFile, "ana@x"},
    {"RH\nFaro\nNovo\n5\nOtimo\n", kHotelReviewsFile, "Otimo"},
    {"AR\nFaro\nNova\nRua Direita\nTipica\n15\n", kRestaurantsFile,
     "Rua Direita"},
    {"RR\nFaro\nNova\n4\nBoa\n", kRestaurantReviewsFile, "Boa"},
};

constexpr int kSeeds = 4;

// What a cut left, and how many commands of the session had the menu after
// them written by then.
struct Cut {
  std::string at;
  std::unique_ptr<MemoryFileSystem> fs;
  std::size_t released;
};

std::vector<Cut> cutEverywhere() {
  MemoryFileSystem fs;
  EXPECT_EQ(fs.makeFolder(kFolder), 0);
  for (int file = 0; file < kDataFileCount; ++file) {
    EXPECT_EQ(fs.writeFile(kFolder + "/" + kDataFileNames[file], kBefore[file]),
              0);
  }
  std::string input;
  for (const Command& command : kSession) input += command.input;
  input += "E\n";

  std::ostringstream out, err;
  std::mutex cutting;  // the save calls from threads of its own
  std::vector<Cut> cuts;
  std::size_t released = 0;
  const std::thread::id main = std::this_thread::get_id();
  auto before = [&](const std::string&, long number) {
    std::lock_guard<std::mutex> hold(cutting);
    // Output is written from this thread only.
    if (std::this_thread::get_id() == main) {
      int menus = occurrences(out.str(), kMenu);
      released = menus > 0 ? static_cast<std::size_t>(menus - 1) : 0;
    }
    std::string at = "cut after call " + std::to_string(number - 1);
    cuts.push_back({at + ", durable only",
                    fs.afterPowerCut(PowerCut::kDurableOnly), released});
    cuts.push_back(
        {at + ", zero tail", fs.afterPowerCut(PowerCut::kZeroTail), released});
    for (int s = 0; s < kSeeds; ++s) {
      uint64_t seed = static_cast<uint64_t>(number) * 131 + s;
      cuts.push_back({at + ", any prefix seed " + std::to_string(s),
                      fs.afterPowerCut(PowerCut::kAnyPrefix, seed), released});
    }
  };
  FailingFileSystem counted({.before = before}, fs);
  EXPECT_EQ(runWaitingSession(kFolder, input, out, err, counted), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(occurrences(out.str(), kMenu),
            static_cast<int>(kSession.size()) + 1);
  return cuts;
}

}  // namespace

TEST(PowerCutOutputTest, EveryCommandWhoseMenuWentOutIsSavedOnce) {
  std::vector<Cut> cuts = cutEverywhere();
  ASSERT_GT(cuts.size(), 100u);
  std::size_t someReleased = 0;
  for (Cut& cut : cuts) {
    SCOPED_TRACE(cut.at);
    if (cut.released > 0 && cut.released < kSession.size()) ++someReleased;
    SessionResult next = runSession(kFolder, "", *cut.fs);
    ASSERT_EQ(next.exitCode, 0) << next.err;
    for (std::size_t i = 0; i < kSession.size(); ++i) {
      const Command& command = kSession[i];
      if (command.file < 0) continue;
      std::string file =
          "\n" + cut.fs->readFile(kFolder + "/" + kDataFileNames[command.file]);
      int saved = occurrences(file, "\n" + command.line + "\n");
      EXPECT_LE(saved, 1) << command.input;
      if (i < cut.released) {
        EXPECT_EQ(saved, 1) << command.input;
      }
    }
  }
  std::cout << cuts.size() << " cuts, " << someReleased
            << " of them with some but not all menus written\n";
  // Cuts fell while the session was showing its menus, not only after.
  EXPECT_GT(someReleased, 0u);
}
