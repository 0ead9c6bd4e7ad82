// The real binary, run in a fresh folder as a user would run it: standard
// output compared byte for byte, the exit code, and all six data files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "testing/process.h"
#include "testing/session.h"

namespace {

// Each test prepares a temporary folder, pipes a whole session into the program and then checks
// the output, the exit code and what the folder holds. The cases go from how the menu ends,
// through loading and saving unchanged data, to runs that cannot read, cannot save or refuse a
// command. Files are compared as a list in a fixed order, in which 0 is profiles, 1 accounts and 2
// hotels. The failed save needs several runs in the same folder, because the later ones depend on
// what the first left behind.
const std::vector<std::string> kSixEmptyFiles(6, "");

}  // namespace

TEST(EndToEndTest, OnlyExactlyEEndsTheMenu) {
  struct Case {
    const char* input;
    // One menu is printed before each command is read, unknown and empty ones included. The last
    // case shows three, for XYZ, LOGOUT and E; the RG after E is never read.
    int menus;
  } cases[] = {
      {"E\n", 1},
      {"E", 1},
      {"e\nE\n", 2},
      {" E\nE\n", 2},
      {"E \nE\n", 2},
      {"\nE\n", 2},
      {"", 1},      // the end of input saves like E
      {"HS\n", 1},  // and so it does inside a command
      {"XYZ\nLOGOUT\nE\nRG\n", 3},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    ProcessResult result = runProgram(folder.path(), c.input);
    std::string expected = menus(c.menus);
    // The input ends while HS waits for the city, so its first prompt is the last thing printed.
    // The string_view makes this a comparison of text; two plain char pointers would be compared
    // by address.
    if (std::string_view(c.input) == "HS\n") expected += "Cidade: ";
    if (std::string_view(c.input).find("LOGOUT") != std::string_view::npos) {
      // LOGOUT is the second command of its case, so its message belongs right after the second
      // menu and before the third.
      expected.insert(menus(2).size(), "no user logged\n");
    }
    EXPECT_EQ(result.exitCode, 0) << c.input;
    EXPECT_EQ(result.out, expected) << c.input;
    EXPECT_EQ(result.err, "") << c.input;
    EXPECT_EQ(folderEntries(folder.path()), runEntries()) << c.input;
    EXPECT_EQ(readDataFiles(folder.path()), kSixEmptyFiles) << c.input;
  }
}

TEST(EndToEndTest, ImmediateEWritesBackWhatWasLoaded) {
  TempFolder folder;
  // Each entry is a different irregular file: no final line end, CRLF line ends, an extra blank
  // line after a record, nothing at all, a lone incomplete line, and a single blank line. Saving
  // may only normalise line ends: "x" becomes "x\n" and CRLF becomes LF, while blank lines and
  // incomplete records stay.
  std::vector<std::string> contents = {"u\nName\n\nu@x",
                                       "u\r\nu@x\r\nABCDEF\r\n",
                                       "Lisboa\nTivoli\n\n5\n80\n\n",
                                       "",
                                       "x",
                                       "\n"};
  writeDataFiles(folder.path(), contents);
  ProcessResult result = runProgram(folder.path(), "E\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, menus(1));
  EXPECT_EQ(readDataFiles(folder.path()),
            (std::vector<std::string>{"u\nName\n\nu@x\n", "u\nu@x\nABCDEF\n",
                                      "Lisboa\nTivoli\n\n5\n80\n\n", "", "x\n",
                                      "\n"}));
}

TEST(EndToEndTest, AnUnreadableDataFileStopsTheRunBeforeAnythingIsWritten) {
  TempFolder folder;
  // A directory under the data file's name cannot be read as a file, whatever the permissions of
  // the user running the test.
  mkdir((folder / "RegistoHoteis.txt").c_str(), 0700);
  ProcessResult result = runProgram(folder.path(), "E\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "reviews: cannot read RegistoHoteis.txt: Is a directory\n");
  // The lock file is there although the run failed, but none of the other five data files was
  // created.
  EXPECT_EQ(folderEntries(folder.path()), withLockFile({"RegistoHoteis.txt"}));
}

TEST(EndToEndTest, AFileTooLargeToSaveReplacesNoFileAndTheNextRunSavesAll) {
  TempFolder folder;
  // Records of 21 bytes are added until the text reaches 40005 bytes, so the hotels file is over
  // the 32768-byte limit even before the session adds to it.
  std::string hotels;
  while (hotels.size() < 40000) hotels += "Porto\nDouro\nRio\n3\n90\n";
  const std::vector<std::string> before = {
      "", "bob\nbob@x\nSECRET\n", hotels, "", "", ""};
  writeDataFiles(folder.path(), before);
  const std::string input =
      "LOGIN\nbob\nSECRET\nAH\nLisboa\nTivoli\nCentral\n5\n120\n"
      "RG\nana\nAna\nRua\nana@x\nE\n";
  // SIGXFSZ stays at its default here: the program itself must not die of it.
  ProcessResult failed =
      runProgram(folder.path(), input, {.fileSizeBytes = 32768});
  EXPECT_EQ(failed.exitCode, 2);
  EXPECT_EQ(failed.signal, 0);
  EXPECT_TRUE(failed.err.starts_with("reviews: cannot write ")) << failed.err;
  EXPECT_NE(failed.err.find("RegistoHoteis.txt: File too large\n"),
            std::string::npos)
      << failed.err;
  EXPECT_TRUE(failed.err.ends_with("reviews: no data file was replaced\n"))
      << failed.err;
  // The profiles and accounts files would have fitted under the limit, yet they are unchanged too:
  // a save replaces all the files it must or none.
  EXPECT_EQ(readDataFiles(folder.path()), before);
  std::vector<std::string> kept = runEntries();
  // The journal stays behind after the failed save, and the next run recovers the commands from
  // it. The list is sorted again because the name was added at its end.
  kept.push_back("reviews.journal");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(folderEntries(folder.path()), kept);

  // Empty input and no size limit: this run only recovers and saves. It reports two commands,
  // since the LOGIN changed no data.
  ProcessResult next = runProgram(folder.path(), "");
  EXPECT_EQ(next.exitCode, 0);
  EXPECT_EQ(next.err,
            "reviews: brought back 2 commands of an earlier run\n"
            "reviews: brought back: AH Lisboa, Tivoli\n"
            "reviews: brought back: RG ana\n");
  std::vector<std::string> after = readDataFiles(folder.path());
  EXPECT_EQ(after[0], "ana\nAna\nRua\nana@x\n");
  // The first 27 bytes are bob's 17-byte account and the name and e-mail of ana; the comparison
  // stops before her password, which is drawn anew.
  EXPECT_EQ(after[1].substr(0, 27), "bob\nbob@x\nSECRET\nana\nana@x\n");
  EXPECT_EQ(after[2], hotels + "Lisboa\nTivoli\nCentral\n5\n120\n");
  EXPECT_EQ(folderEntries(folder.path()), runEntries());

  // A third run must find nothing to bring back, or the two records would be added twice.
  ProcessResult again = runProgram(folder.path(), "");
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(readDataFiles(folder.path()), after);
}

// A refused command ends the run as E would, but with 1: what came before
// it saved, the rest of the input never read. Output that cannot be
// written makes it 2 and is said, the save made all the same.
TEST(EndToEndTest, ARefusalEndsTheRunWithWhatCameBeforeItSaved) {
  const std::string hotels = "Lisboa\nTivoli\nCentral\n5\n120\n";
  // The refused AH stops after the hotel name: no further prompts, no line end after the message
  // and no new menu.
  const std::string printed =
      menus(1) + "Username: Password: " + menus(1) +
      "Cidade: Nome hotel: Descricao: Classe: Preco medio por noite: " +
      menus(1) + "Cidade: Nome hotel: hotel exists";
  struct Case {
    const char* what;
    std::string output;  // where standard output goes; empty: captured
    int exitCode;
    std::string out;
    std::string err;
  } cases[] = {
      {"its output read", "", 1, printed, ""},
      {"its output lost", "/dev/full", 2, "",
       "reviews: cannot write standard output: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    writeDataFiles(folder.path(),
                   {"", "bob\nbob@x\nSECRET\n", hotels, "", "", ""});
    ProcessResult result =
        runProgram(folder.path(),
                   "LOGIN\nbob\nSECRET\nAH\nFaro\nMar\nPraia\n4\n80\n"
                   "AH\nLisboa\nTivoli\nRG\nana\nAna\nRua\nana@x\nE\n",
                   {.standardOutput = c.output});
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    // Both cases expect the same files: the hotel in Faro, added before the refusal, is saved even
    // when the output is lost, and ana is in no file because her RG was never read.
    EXPECT_EQ(readDataFiles(folder.path()),
              (std::vector<std::string>{"", "bob\nbob@x\nSECRET\n",
                                        hotels + "Faro\nMar\nPraia\n4\n80\n",
                                        "", "", ""}));
    EXPECT_EQ(folderEntries(folder.path()), runEntries());
  }
}
