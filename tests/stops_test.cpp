// A stop signal (Ctrl-C, SIGTERM, a closed terminal) ends every run it
// reaches, shown on the real binary from outside: while input pours in,
// while output waits for a reader that never reads, and halfway through a
// line. The run saves what finished and dies by the same signal.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "storage/data_file_names.h"
#include "storage/journal.h"
#include "testing/process.h"
#include "testing/session.h"

namespace {

const std::string kRegisterAna = "RG\nana\nAna\nRua\nana@x\n";
const std::string kAnaProfile = "ana\nAna\nRua\nana@x\n";

// The journal exists once the first command is kept; false after ten
// seconds. On a busy machine the stop would otherwise come first.
bool waitForJournal(const TempFolder& folder) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (access((folder / kJournalName).c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

TEST(StopsTest, AStopIsHeardWhileInputPoursIn) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    TempFolder folder;
    RunningProgram run(folder.path(), {.standardOutput = "/dev/null"});
    run.send(kRegisterAna);
    run.sendForever("y\n");
    ASSERT_TRUE(run.waitForStopSignalsHeld()) << attempt;
    ASSERT_TRUE(waitForJournal(folder)) << attempt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 10 * attempt));
    run.signal(SIGTERM);
    ProcessResult result = run.finish();
    EXPECT_EQ(result.signal, SIGTERM) << attempt;
    EXPECT_EQ(result.err, "") << attempt;
    EXPECT_EQ(readDataFiles(folder.path())[kProfilesFile], kAnaProfile)
        << attempt;
    EXPECT_EQ(folderEntries(folder.path()), runEntries()) << attempt;
  }
}

TEST(StopsTest, AStopIsHeardWhileOutputWaitsForAReader) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    TempFolder folder;
    RunningProgram run(folder.path());
    // Far more menus than the pipe holds.
    run.send(kRegisterAna + std::string(2000, '\n'));
    ASSERT_TRUE(run.waitForOutputFull()) << signal;
    run.signal(signal);
    ProcessResult result = run.finishUnread();
    EXPECT_EQ(result.signal, signal);
    EXPECT_EQ(result.err, "") << signal;
    EXPECT_EQ(readDataFiles(folder.path())[kProfilesFile], kAnaProfile)
        << signal;
    EXPECT_EQ(folderEntries(folder.path()), runEntries()) << signal;
  }
}

// Standard error waits for a stop as output does: here its first message
// (a command brought back from a killed run) meets a full pipe.
TEST(StopsTest, AStopIsHeardWhileAMessageWaitsForAReader) {
  TempFolder folder;
  {
    RunningProgram killed(folder.path());
    killed.send(kRegisterAna);
    ASSERT_TRUE(killed.waitForOutput("Opcao: ", 2));
    killed.signal(SIGKILL);
    killed.finish();
  }
  RunningProgram run(folder.path(), {.fullStandardError = true});
  ASSERT_TRUE(run.waitForStopSignalsHeld());
  run.signal(SIGTERM);
  ProcessResult result = run.finish();
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(readDataFiles(folder.path())[kProfilesFile], kAnaProfile);
  EXPECT_EQ(folderEntries(folder.path()), runEntries());
}

// A stop is no line end: the answer being typed is dropped with its command.
// At the plain end of input a last line without a line end still counts.
TEST(StopsTest, AtAStopALineWithoutItsLineEndIsNoAnswer) {
  struct Case {
    int signal;  // 0: input ends instead
    std::string hotels;
  };
  for (const Case& c : {Case{SIGINT, ""}, Case{SIGTERM, ""}, Case{SIGHUP, ""},
                        Case{0, "C\nH\nD\n4\n9\n"}}) {
    TempFolder folder;
    writeDataFiles(folder.path(), {"", "ana\nana@x\nSEGRED\n", "", "", "", ""});
    RunningProgram run(folder.path());
    run.send("LOGIN\nana\nSEGRED\nAH\nC\nH\nD\n4\n9");
    ASSERT_TRUE(run.waitForOutput("Preco medio por noite: ")) << c.signal;
    if (c.signal != 0) {
      run.signal(c.signal);
    } else {
      run.closeInput();
    }
    ProcessResult result = run.finish();
    EXPECT_EQ(result.signal, c.signal);
    EXPECT_EQ(result.exitCode, c.signal != 0 ? -1 : 0) << c.signal;
    EXPECT_EQ(result.err, "") << c.signal;
    EXPECT_EQ(readDataFiles(folder.path())[kHotelsFile], c.hotels) << c.signal;
    EXPECT_EQ(folderEntries(folder.path()), runEntries()) << c.signal;
  }
}
