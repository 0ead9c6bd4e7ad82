// What a run promises when its surroundings work against it, shown on the
// real binary from outside: a second run in the same folder, signals, a
// closed standard error, files that are not files, too little memory, and
// output that cannot be written.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "storage/data_file_names.h"
#include "testing/process.h"
#include "testing/session.h"

namespace {

constexpr std::string_view kPrompt = "Opcao: ";
const std::string kRegisterAna = "RG\nana\nAna\nRua\nana@x\n";
const std::string kAnaProfile = "ana\nAna\nRua\nana@x\n";

std::string realPathOf(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  std::string result = resolved ? resolved : path;
  free(resolved);
  return result;
}

}  // namespace

TEST(DurabilityTest, OneRunPerDataFolder) {
  struct Case {
    const char* what;
    bool killFirst;  // SIGKILL the first run before the second starts
  };
  for (const Case& c :
       {Case{"first still running", false}, Case{"first killed", true}}) {
    TempFolder folder;
    writeDataFiles(folder.path(), std::vector<std::string>(6, ""));
    RunningProgram first(folder.path());
    first.send(kRegisterAna);
    ASSERT_TRUE(first.waitForOutput(kPrompt, 2)) << c.what;
    if (c.killFirst) {
      first.signal(SIGKILL);
      first.finish();
    }

    ProcessResult second =
        runProgram(folder.path(), "RG\nrui\nRui\nR\nrui@x\n");
    if (c.killFirst) {
      // The killed run held the lock; its one command is brought back.
      EXPECT_EQ(second.exitCode, 0) << c.what;
      EXPECT_EQ(second.err,
                "reviews: brought back 1 command of an earlier run\n"
                "reviews: brought back: RG ana\n");
      EXPECT_EQ(readDataFiles(folder.path())[kProfilesFile],
                kAnaProfile + "rui\nRui\nR\nrui@x\n");
      continue;
    }
    EXPECT_EQ(second.exitCode, 2) << c.what;
    EXPECT_EQ(second.out, "") << c.what;
    EXPECT_EQ(second.err, "reviews: the data folder " +
                              realPathOf(folder.path()) +
                              " is in use by another run\n");
    EXPECT_EQ(readDataFiles(folder.path()), std::vector<std::string>(6, ""));

    first.send("E\n");
    ProcessResult ended = first.finish();
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_EQ(readDataFiles(folder.path())[kProfilesFile], kAnaProfile);
    EXPECT_EQ(folderEntries(folder.path()), runEntries());
  }
}

TEST(DurabilityTest, AStopSignalInsideACommandSavesWhatFinishedAndDiesByIt) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    TempFolder folder;
    RunningProgram run(folder.path());
    run.send(kRegisterAna + "RG\nrui\n");
    ASSERT_TRUE(run.waitForOutput("introduzir nome: ", 2)) << signal;
    run.signal(signal);
    ProcessResult result = run.finish();
    EXPECT_EQ(result.signal, signal);
    EXPECT_TRUE(result.out.ends_with("introduzir nome: ")) << signal;
    EXPECT_EQ(result.err, "") << signal;
    std::vector<std::string> files = readDataFiles(folder.path());
    EXPECT_EQ(files[kProfilesFile], kAnaProfile) << signal;
    EXPECT_EQ(files[kAccountsFile].substr(0, 10), "ana\nana@x\n") << signal;
    EXPECT_EQ(files[kAccountsFile].size(), 17u) << signal;
    EXPECT_EQ(folderEntries(folder.path()), runEntries()) << signal;
  }
}

// With standard error closed, the first file the program opens would take
// its number, and a message about a failing save would go into it.
TEST(DurabilityTest, AClosedStandardErrorNeverReceivesIntoADataFile) {
  TempFolder folder;
  // The accounts file, which the command changes, is too large to write
  // again: the save fails, and says so.
  std::string accounts;
  while (accounts.size() < 40000) accounts += "bob\nbob@x\nSECRET\n";
  const std::vector<std::string> before = {"", accounts, "", "", "", ""};
  writeDataFiles(folder.path(), before);
  ProcessResult result =
      runProgram(folder.path(), kRegisterAna + "E\n",
                 {.fileSizeBytes = 32768, .closeStandardError = true});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(readDataFiles(folder.path()), before);
}

TEST(DurabilityTest, ADataFileThatIsNoRegularFileStopsTheRunAtOnce) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0600); },
       "not a regular file"},
      {"link to /dev/zero",
       [](const std::string& path) { symlink("/dev/zero", path.c_str()); },
       "not a regular file"},
      {"link to nothing",
       [](const std::string& path) { symlink("gone.txt", path.c_str()); },
       "a link that leads nowhere"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    c.make(folder / "RegistoRest.txt");
    // A FIFO without a writer would hang a run that opened it to read.
    ProcessResult result = runProgram(folder.path(), kRegisterAna + "E\n",
                                      {.killAfterMicros = 5'000'000});
    EXPECT_EQ(result.exitCode, 2) << c.what;
    EXPECT_EQ(result.out, "") << c.what;
    EXPECT_EQ(result.err,
              "reviews: cannot read RegistoRest.txt: " + c.reason + "\n")
        << c.what;
    EXPECT_EQ(folderEntries(folder.path()), withLockFile({"RegistoRest.txt"}))
        << c.what;
  }
}

TEST(DurabilityTest, StandardOutputThatFailsStillSavesAndSaysSo) {
  TempFolder folder;
  writeDataFiles(folder.path(), {kAnaProfile, "", "", "", "", ""});
  // Output piped in goes out in batches: the menus the blank lines bring
  // fill the first batch, whose write fails; sa comes after it.
  std::string input = "RG\nrui\nRui\nR\nrui@x\n" + std::string(1000, '\n') +
                      "RG\nsa\nSa\nS\nsa@x\nE\n";
  ProcessResult result =
      runProgram(folder.path(), input, {.standardOutput = "/dev/full"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err,
            "reviews: cannot write standard output: No space left on device\n");
  // What was read before the output failed is saved; nothing after it was
  // read.
  std::vector<std::string> files = readDataFiles(folder.path());
  EXPECT_EQ(files[kProfilesFile], kAnaProfile + "rui\nRui\nR\nrui@x\n");
  EXPECT_EQ(occurrences(files[kAccountsFile], "sa@x"), 0);
  EXPECT_EQ(folderEntries(folder.path()), runEntries());
}

#if !defined(__SANITIZE_ADDRESS__)
// Too little memory to load, to work or to save ends the run with a message
// and exit code 2, or it goes through; never a signal, never a torn file,
// and the next run, with memory, saves everything once.
TEST(DurabilityTest, TooLittleMemoryEndsTheRunCleanly) {
  std::string hotels;
  while (hotels.size() < 8'000'000) {
    hotels +=
        "Porto\nHotel " + std::to_string(hotels.size()) + "\nRio\n3\n90\n";
  }
  const std::vector<std::string> before = {"", "", hotels, "", "", ""};
  const std::string session = kRegisterAna + "HS\n3\nE\n";
  int exitedTwo = 0;
  for (long megabytes : {16, 24, 32, 40, 48, 64, 96, 128, 192, 256}) {
    TempFolder folder;
    writeDataFiles(folder.path(), before);
    ProcessResult result = runProgram(folder.path(), session,
                                      {.addressSpaceBytes = megabytes << 20});
    EXPECT_EQ(result.signal, 0) << megabytes << " MB";
    EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 2)
        << megabytes << " MB: " << result.exitCode;
    if (result.exitCode == 2) ++exitedTwo;

    ProcessResult next = runProgram(folder.path(), "");
    EXPECT_EQ(next.exitCode, 0) << megabytes << " MB";
    std::vector<std::string> files = readDataFiles(folder.path());
    EXPECT_TRUE(files[kHotelsFile] == hotels) << megabytes << " MB";
    EXPECT_TRUE(files[kProfilesFile] == "" ||
                files[kProfilesFile] == kAnaProfile)
        << megabytes << " MB";
    EXPECT_EQ(folderEntries(folder.path()), runEntries());
  }
  EXPECT_GT(exitedTwo, 0);  // the smallest limits did bite
}

// A node names its text in 32 bits, so the program keeps at most 4 GiB of
// text, and under an address-space limit a quarter of it: more is refused
// at start, by name, and nothing is written.
TEST(DurabilityTest, MoreTextThanTheProgramCanKeepIsRefusedAtStart) {
  TempFolder folder;
  std::string hotels;
  while (hotels.size() < 40'000'000) hotels += "Porto\nDouro\nRio\n3\n90\n";
  writeFile(folder / "RegistoHoteis.txt", hotels);
  ProcessResult result = runProgram(folder.path(), kRegisterAna + "E\n",
                                    {.addressSpaceBytes = 128 << 20});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "reviews: cannot read RegistoHoteis.txt: File too large\n");
  EXPECT_EQ(folderEntries(folder.path()), withLockFile({"RegistoHoteis.txt"}));
  EXPECT_TRUE(readFile(folder / "RegistoHoteis.txt") == hotels);
}
#endif
