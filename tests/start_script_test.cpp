// start.sh as a user calls it, on the program already built: what it takes
// for itself, what it passes to the program, and what it refuses.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "testing/session.h"

namespace {

struct ScriptResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs start.sh with `arguments` from `caller`, its input `input`, with
// its data and scratch copies under `folder`.
ScriptResult runStartScript(const TempFolder& folder, const std::string& caller,
                            const std::string& arguments,
                            const std::string& input = "") {
  writeFile(folder / "input", input);
  std::string command =
      "cd '" + caller +
      "' && env REVIEWS_BUILT_PROGRAM='" REVIEWS_BINARY "' XDG_DATA_HOME='" +
      folder.path() + "' TMPDIR='" + folder.path() +
      "' '" REVIEWS_START_SCRIPT "' " + arguments + " <'" + (folder / "input") +
      "' >'" + (folder / "out") + "' 2>'" + (folder / "err") + "'";
  int status = std::system(command.c_str());
  ScriptResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = readFile(folder / "out");
  result.err = readFile(folder / "err");
  return result;
}

// Whether a scratch copy of the demo is still in `folder` five seconds on:
// it is removed once the program has ended, whoever waits for that.
bool demoCopyLeft(const std::string& folder) {
  for (int tries = 0; tries < 250; ++tries) {
    if (std::ranges::none_of(folderEntries(folder), [](const std::string& e) {
          return e.starts_with("reviews-demo-");
        })) {
      return false;
    }
    usleep(20000);
  }
  return true;
}

}  // namespace

TEST(StartScriptTest, TakesItsOwnArgumentsAndPassesTheRest) {
  struct Case {
    const char* arguments;
    int exitCode;
    const char* out;  // printed on standard output
    const char* err;  // printed on standard error
  } cases[] = {
      // Both usages.
      {"--help", 0, "Usage: reviews [", ""},
      {"--help", 0, "Usage: ./start.sh [--install-deps] [demo] [--]", ""},
      // The program's own options, with or without "--".
      {"-- --version", 0, "reviews " REVIEWS_VERSION "\n", "Data files in "},
      {"--version", 0, "reviews " REVIEWS_VERSION "\n", "Data files in "},
      {"demo -- --help", 0, "Usage: reviews [", "Demo data in "},
      // A demo's copy would be removed with what was recovered into it.
      {"demo --recover x", 2, "", "--recover does not go with demo"},
      {"--check-deps demo", 2, "", "--check-deps takes no demo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    TempFolder folder;
    ScriptResult result = runStartScript(folder, folder.path(), c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    EXPECT_FALSE(demoCopyLeft(folder.path()));
  }
}

// A file to recover is named from where start.sh was called, although the
// program runs in the data folder.
TEST(StartScriptTest, RecoversAFileNamedFromWhereItWasCalled) {
  TempFolder folder;
  std::string caller = folder / "caller";
  ASSERT_EQ(std::system(("mkdir '" + caller + "'").c_str()), 0);
  ScriptResult result =
      runStartScript(folder, caller, "--recover set-aside.journal");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find(caller + "/set-aside.journal"), std::string::npos)
      << result.err;
}

// The demo runs on a copy, which is gone once the program has ended, and
// its exit status is the program's.
TEST(StartScriptTest, DemoCopyGoesWithTheProgram) {
  TempFolder folder;
  ScriptResult result = runStartScript(folder, folder.path(), "demo",
                                       "LOGIN\ndemo\nLISBOA\nAH\nLisboa\n"
                                       "Hotel Tivoli\n");
  EXPECT_EQ(result.exitCode, 1) << result.err;  // the hotel exists
  EXPECT_NE(result.out.find("hotel exists"), std::string::npos) << result.out;
  EXPECT_FALSE(demoCopyLeft(folder.path()));
}
