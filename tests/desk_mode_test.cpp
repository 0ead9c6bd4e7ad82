// The desk mode (--keep-going) of the real binary, piped: each refused
// command is said on a line of its own and dropped, the run goes on, and
// the exit code says that something was refused; without the option the
// same input prints what it always printed and ends at the refusal.

#include <gtest/gtest.h>

#include "testing/process.h"
#include "testing/session.h"

namespace {

const std::string kLoginBob = "LOGIN\nbob\nSECRET\n";
const std::string kRateTivoli = "RH\nLisboa\nTivoli\n4\nBom\n";
const std::string kTivoli = "Lisboa\nTivoli\nCentral\n5\n120\n";
const std::string kSopa = "Braga\nSopa\nRua\nTipica\n9\n";
const std::vector<std::string> kBefore = {
    "", "bob\nbob@x\nSECRET\n", kTivoli, "", kSopa, ""};

ProcessResult runAtDesk(const std::string& folder, const std::string& input,
                        ProcessOptions options = {}) {
  options.arguments = {"--keep-going"};
  return runProgram(folder, input, options);
}

}  // namespace

// Each refusal, then a command that works, then E: the refused command
// leaves nothing, the one after it is saved, and the exit code is 1. Up to
// the refusal the output is the plain run's, byte for byte.
TEST(DeskModeTest, ARefusedCommandIsSaidAndTheRunGoesOn) {
  struct Case {
    const char* what;
    bool loggedIn;  // the refused command comes after a login
    std::string refused;
    std::string message;  // as the plain run prints it, last
  } cases[] = {
      {"AH without a session", false, "AH\n", "no user logged\n"},
      {"AR without a session", false, "AR\n", "no user logged\n"},
      {"RH without a session", false, "RH\n", "no user logged\n"},
      {"RR without a session", false, "RR\n", "no user logged\n"},
      {"a hotel already there", true, "AH\nLisboa\nTivoli\n", "hotel exists"},
      {"an unknown hotel", true, "RH\nLisboa\ntivoli\n", "hotel unavaible"},
      {"a restaurant already there", true, "AR\nBraga\nSopa\n",
       "restaurante exists"},
      {"an unknown restaurant", true, "RR\nBraga\nsopa\n",
       "restaurante unavaible"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string input = (c.loggedIn ? kLoginBob : "") + c.refused +
                        (c.loggedIn ? "" : kLoginBob) + kRateTivoli + "E\n";
    TempFolder plainFolder;
    writeDataFiles(plainFolder.path(), kBefore);
    ProcessResult plain = runProgram(plainFolder.path(), input);
    ASSERT_EQ(plain.exitCode, 1);
    ASSERT_TRUE(plain.out.ends_with(c.message)) << plain.out;

    TempFolder folder;
    writeDataFiles(folder.path(), kBefore);
    ProcessResult desk = runAtDesk(folder.path(), input);
    EXPECT_EQ(desk.exitCode, 1);
    EXPECT_EQ(desk.err, "");
    // The message, on a line of its own, then the menu again.
    std::string lineEnd = c.message.ends_with('\n') ? "" : "\n";
    EXPECT_EQ(desk.out.substr(0, plain.out.size()), plain.out);
    std::string login = c.loggedIn ? "" : "Username: Password: " + menus(1);
    EXPECT_EQ(
        desk.out.substr(plain.out.size()),
        lineEnd + menus(1) + login +
            "Cidade: Nome hotel: Classificacao geral: Comentario: " + menus(1));
    std::vector<std::string> after = kBefore;
    after[3] = "Lisboa\nTivoli\n4\nBom\n";
    EXPECT_EQ(readDataFiles(folder.path()), after);
    EXPECT_EQ(folderEntries(folder.path()), runEntries());
  }
}

// Several refusals in one run still give 1; a run with none is the plain
// run, byte for byte, and gives 0.
TEST(DeskModeTest, TheExitCodeSaysWhetherAnythingWasRefused) {
  struct Case {
    std::string input;
    int exitCode;
  } cases[] = {
      {"AH\nRR\n" + kLoginBob + "AH\nLisboa\nTivoli\n" + kRateTivoli + "E\n",
       1},
      {kLoginBob + kRateTivoli + "HP\nLisboa\n1 200\nE\n", 0},
      {kLoginBob + kRateTivoli, 0},  // the end of input, as E
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TempFolder folder;
    writeDataFiles(folder.path(), kBefore);
    ProcessResult desk = runAtDesk(folder.path(), c.input);
    EXPECT_EQ(desk.exitCode, c.exitCode);
    EXPECT_EQ(readDataFiles(folder.path())[3], "Lisboa\nTivoli\n4\nBom\n");
    if (c.exitCode == 0) {
      TempFolder plainFolder;
      writeDataFiles(plainFolder.path(), kBefore);
      EXPECT_EQ(desk.out, runProgram(plainFolder.path(), c.input).out);
    }
  }
}

// A save that fails wins over a refusal: 2, and no file is replaced.
TEST(DeskModeTest, AFailedSaveWinsOverARefusal) {
  TempFolder folder;
  std::vector<std::string> before = kBefore;
  while (before[2].size() < 40000) before[2] += "Porto\nDouro\nRio\n3\n90\n";
  writeDataFiles(folder.path(), before);
  ProcessResult desk = runAtDesk(
      folder.path(),
      kLoginBob + "AH\nLisboa\nTivoli\n" + "AH\nFaro\nMar\nPraia\n4\n80\nE\n",
      {.fileSizeBytes = 32768});
  EXPECT_EQ(desk.exitCode, 2);
  EXPECT_TRUE(desk.err.ends_with("reviews: no data file was replaced\n"))
      << desk.err;
  EXPECT_EQ(readDataFiles(folder.path()), before);
}

// --keep-going starts a session and takes nothing after it; a recovery,
// which goes on past a refused entry already, refuses it; neither touches
// a file.
TEST(DeskModeTest, KeepGoingIsAloneOnTheCommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"--keep-going", "--recover", "x"},
       "reviews: --keep-going does not go with --recover (a recovery applies "
       "every entry it can)\n"},
      {{"--recover", "x", "--keep-going"},
       "reviews: --keep-going does not go with --recover (a recovery applies "
       "every entry it can)\n"},
      {{"--keep-going", "--help"}, "reviews: unknown argument '--help'\n"},
      {{"--help", "--keep-going"},
       "reviews: unknown argument '--keep-going'\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    writeFile(folder / "x", "");
    ProcessResult result =
        runProgram(folder.path(), "E\n", {.arguments = c.arguments});
    EXPECT_EQ(result.exitCode, 2) << c.arguments[0];
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              c.err + "Try 'reviews --help' for more information.\n");
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"x"});
  }
}
