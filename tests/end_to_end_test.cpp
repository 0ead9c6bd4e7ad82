// The real binary, run in a fresh folder as a user would run it: standard
// output compared byte for byte, the exit code, and all six data files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/process.h"
#include "tests/session.h"

namespace {

const std::vector<std::string> kSixEmptyFiles(6, "");
const std::vector<std::string> kDataFileEntries = {
    "BaseDados.txt",   "RegistoAvaHoteis.txt", "RegistoAvaRest.txt",
    "RegistoHoteis.txt", "RegistoRest.txt",    "RegistoUsers.txt"};

}  // namespace

TEST(EndToEndTest, OnlyExactlyEEndsTheMenu) {
  struct Case {
    const char* input;
    int menus;
  } cases[] = {
      {"E\n", 1},       {"E", 1},           {"e\nE\n", 2},
      {" E\nE\n", 2},   {"E \nE\n", 2},     {"\nE\n", 2},
      {"", 1},          // the end of input saves like E
      {"HS\n", 1},      // and so it does inside a command
      {"XYZ\nLOGOUT\nE\nRG\n", 3},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    ProcessResult result = runProgram(folder.path(), c.input);
    std::string expected = menus(c.menus);
    if (std::string_view(c.input) == "HS\n") expected += "Cidade: ";
    if (std::string_view(c.input).find("LOGOUT") != std::string_view::npos) {
      expected.insert(menus(2).size(), "no user logged\n");
    }
    EXPECT_EQ(result.exitCode, 0) << c.input;
    EXPECT_EQ(result.out, expected) << c.input;
    EXPECT_EQ(result.err, "") << c.input;
    EXPECT_EQ(folderEntries(folder.path()), kDataFileEntries) << c.input;
    EXPECT_EQ(readDataFiles(folder.path()), kSixEmptyFiles) << c.input;
  }
}

TEST(EndToEndTest, ImmediateEWritesBackWhatWasLoaded) {
  TempFolder folder;
  std::vector<std::string> contents = {
      "u\nName\n\nu@x",  "u\r\nu@x\r\nABCDEF\r\n", "Lisboa\nTivoli\n\n5\n80\n\n",
      "",                "x",                     "\n"};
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
  mkdir((folder / "RegistoHoteis.txt").c_str(), 0700);
  ProcessResult result = runProgram(folder.path(), "E\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "reviews: cannot read RegistoHoteis.txt: Is a directory\n");
  EXPECT_EQ(folderEntries(folder.path()),
            std::vector<std::string>{"RegistoHoteis.txt"});
}

TEST(EndToEndTest, AFileTooLargeToSaveKeepsItsOldContent) {
  TempFolder folder;
  std::string hotels;
  while (hotels.size() < 40000) hotels += "Porto\nDouro\nRio\n3\n90\n";
  writeFile(folder / "RegistoUsers.txt", "bob\nbob@x\nSECRET\n");
  writeFile(folder / "RegistoHoteis.txt", hotels);
  ProcessResult result = runProgram(
      folder.path(),
      "LOGIN\nbob\nSECRET\nAH\nLisboa\nTivoli\nCentral\n5\n120\n"
      "RG\nana\nAna\nRua\nana@x\nE\n",
      {.fileSizeBytes = 32768});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err,
            "reviews: cannot write RegistoHoteis.txt: File too large\n");
  EXPECT_EQ(readFile(folder / "RegistoHoteis.txt"), hotels);
  EXPECT_EQ(readFile(folder / "BaseDados.txt"), "ana\nAna\nRua\nana@x\n");
  EXPECT_EQ(readFile(folder / "RegistoUsers.txt").substr(0, 27),
            "bob\nbob@x\nSECRET\nana\nana@x\n");
  EXPECT_EQ(folderEntries(folder.path()), kDataFileEntries);
}
