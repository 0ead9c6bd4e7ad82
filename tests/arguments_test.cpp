// The command line: the usage (-h or --help) and the version with whether
// the build edits lines, --recover without its one file, and an argument
// the program does not know; none of them reads or writes a data file.

#include <gtest/gtest.h>

#include "testing/process.h"
#include "testing/session.h"

namespace {

// What --version says on its second line, for the build under test.
const std::string kLineEditing =
    REVIEWS_LINE_EDITING ? "line editing: built in (libedit)\n"
                         : "line editing: not built in (built without "
                           "libedit-dev); a terminal is read line by line\n";

}  // namespace

TEST(ArgumentsTest, OnlyHelpAndVersionAreKnownAndNoneTouchesAFile) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string outStart;  // what standard output starts with
    std::string err;
  } cases[] = {
      {{"--help"},
       0,
       "Usage: reviews [--keep-going | --help | --version | --recover FILE]\n",
       ""},
      {{"-h"},
       0,
       "Usage: reviews [--keep-going | --help | --version | --recover FILE]\n",
       ""},
      {{"--version"}, 0, "reviews " REVIEWS_VERSION "\n" + kLineEditing, ""},
      {{"--verbose"},
       2,
       "",
       "reviews: unknown argument '--verbose'\n"
       "Try 'reviews --help' for more information.\n"},
      {{"--help", "extra"},
       2,
       "",
       "reviews: unknown argument 'extra'\n"
       "Try 'reviews --help' for more information.\n"},
      {{"-h", "extra"},
       2,
       "",
       "reviews: unknown argument 'extra'\n"
       "Try 'reviews --help' for more information.\n"},
      {{"--recover"},
       2,
       "",
       "reviews: --recover needs the file to recover\n"
       "Try 'reviews --help' for more information.\n"},
      {{"--recover", "a", "b"},
       2,
       "",
       "reviews: unknown argument 'b'\n"
       "Try 'reviews --help' for more information.\n"},
      {{"demo"},
       2,
       "",
       "reviews: unknown argument 'demo'\n"
       "Try 'reviews --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    writeFile(folder / "RegistoHoteis.txt", "Faro\nMar\nPraia\n4\n80\n");
    ProcessResult result = runProgram(folder.path(), "RG\na\nb\nc\nd\nE\n",
                                      {.arguments = c.arguments});
    EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[0];
    EXPECT_TRUE(result.out.starts_with(c.outStart)) << result.out;
    if (c.arguments[0] == "--version") {
      EXPECT_EQ(result.out, c.outStart);
    }
    if (c.exitCode != 0) {
      EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(folderEntries(folder.path()),
              std::vector<std::string>{"RegistoHoteis.txt"});
  }
  // The usage names every command word and every data file.
  TempFolder folder;
  std::string usage =
      runProgram(folder.path(), "", {.arguments = {"--help"}}).out;
  // The commands, made from the command table, as they have always read.
  EXPECT_NE(
      usage.find(
          "command word at the \"Opcao: \" prompt:\n"
          "\n"
          "  RG      register a user (the password is generated and stored, "
          "never shown)\n"
          "  LOGIN   open a session\n"
          "  LOGOUT  close the session\n"
          "  AH      add a hotel (needs a session)\n"
          "  AR      add a restaurant (needs a session)\n"
          "  RH      rate a hotel (needs a session)\n"
          "  RR      rate a restaurant (needs a session)\n"
          "  HS      list the hotels of a city by class\n"
          "  HP      list the hotels of a city by price range\n"
          "  RK      list the restaurants of a city by cuisine\n"
          "  RP      list the restaurants of a city by price range\n"
          "  CH      show the reviews of a hotel\n"
          "  CR      show the reviews of a restaurant\n"
          "  E       save and leave\n"
          "At a terminal, Ctrl-C"),
      std::string::npos)
      << usage;
  for (const std::string& name : dataFileEntries()) {
    EXPECT_NE(usage.find(name), std::string::npos) << name;
  }
  // And what Ctrl-C does where.
  EXPECT_NE(usage.find("Ctrl-C cancels the command being typed"),
            std::string::npos);
  EXPECT_NE(usage.find("on SIGINT when standard input is not a\nterminal"),
            std::string::npos);
}
