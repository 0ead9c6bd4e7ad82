#include "storage/data_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "tests/session.h"

using Values = std::vector<std::string>;

namespace {

mode_t permissionsOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Loads every data file in `folder`, saves the lists back, and returns
// what the files then hold.
std::vector<std::string> loadAndSave(const std::string& folder) {
  std::ostringstream err;
  DataFiles files(folder, err);
  StringList lists[kDataFileCount];
  DataHeads heads;
  for (int file = 0; file < kDataFileCount; ++file) {
    EXPECT_TRUE(files.loadList(file, lists[file]));
    heads[file] = lists[file].head;
  }
  EXPECT_TRUE(files.saveAll(heads));
  EXPECT_EQ(err.str(), "");
  return readDataFiles(folder);
}

}  // namespace

TEST(DataFilesTest, EveryLineIsAValue) {
  struct Case {
    std::string content;
    Values values;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\n\nc\n", {"a", "", "c"}},      // empty middle line
      {"a\nb", {"a", "b"}},              // no final line end
      {"a\n\n", {"a", ""}},              // a final empty line
      {"a\r\nb\r\n", {"a", "b"}},        // CR LF
      {"a\r\n\r\n", {"a", ""}},
      {"a\rb\n", {"a\rb"}},              // a CR inside a value stays
      {"a\r\r\nb\r\r", {"a", "b"}},      // no value ends in CR
      {"x\r", {"x"}},
      {std::string("n\0l\n", 4), {std::string("n\0l", 3)}},
  };
  for (const Case& c : cases) {
    StringList list;
    appendLines(c.content, list);
    EXPECT_EQ(valuesOf(list.head), c.values) << c.content;
  }
}

TEST(DataFilesTest, SavingWritesBackWhatWasLoaded) {
  struct Case {
    std::string content;
    std::string saved;
  } cases[] = {
      {"a\n\nc\n", "a\n\nc\n"},
      {"a\nb", "a\nb\n"},
      {"a\n\n", "a\n\n"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\r\r\n\r\n", "a\n\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    writeDataFiles(folder.path(), std::vector<std::string>(6, c.content));
    EXPECT_EQ(loadAndSave(folder.path()),
              std::vector<std::string>(6, c.saved))
        << c.content;
  }
}

TEST(DataFilesTest, MissingFilesAreEmptyListsAndAreCreated) {
  TempFolder folder;
  EXPECT_EQ(loadAndSave(folder.path()), std::vector<std::string>(6, ""));
  EXPECT_EQ(folderEntries(folder.path()).size(), 6u);
}

TEST(DataFilesTest, LoadAppendsAfterWhatTheListHolds) {
  TempFolder folder;
  writeFile(folder / "RegistoHoteis.txt", "b\nc\n");
  std::ostringstream err;
  DataFiles files(folder.path(), err);
  StringList list = listOf({"a"});
  EXPECT_TRUE(files.loadList(2, list));
  EXPECT_EQ(valuesOf(list.head), (Values{"a", "b", "c"}));
}

TEST(DataFilesTest, AFileThatCannotBeReadIsReportedByName) {
  TempFolder folder;
  mkdir((folder / "RegistoRest.txt").c_str(), 0700);
  std::ostringstream err;
  DataFiles files(folder.path(), err);
  StringList list;
  EXPECT_FALSE(files.loadList(4, list));
  EXPECT_EQ(err.str(), "reviews: cannot read " + (folder / "RegistoRest.txt") +
                           ": Is a directory\n");
}

TEST(DataFilesTest, NewPrivateFilesAreForTheOwnerOnly) {
  TempFolder folder;
  mode_t old = umask(022);
  loadAndSave(folder.path());
  umask(old);
  EXPECT_EQ(permissionsOf(folder / "BaseDados.txt"), 0600u);
  EXPECT_EQ(permissionsOf(folder / "RegistoUsers.txt"), 0600u);
  EXPECT_EQ(permissionsOf(folder / "RegistoHoteis.txt"), 0644u);
}

TEST(DataFilesTest, ReplacedFilesKeepTheirPermissions) {
  TempFolder folder;
  writeDataFiles(folder.path(), std::vector<std::string>(6, "v\n"));
  chmod((folder / "RegistoUsers.txt").c_str(), 0640);
  chmod((folder / "RegistoHoteis.txt").c_str(), 0604);
  loadAndSave(folder.path());
  EXPECT_EQ(permissionsOf(folder / "RegistoUsers.txt"), 0640u);
  EXPECT_EQ(permissionsOf(folder / "RegistoHoteis.txt"), 0604u);
}

TEST(DataFilesTest, ATemporaryFileLeftByAKilledRunIsReplaced) {
  TempFolder folder;
  writeFile(folder / "RegistoHoteis.txt", "new\n");
  writeFile(folder / "RegistoHoteis.txt.tmp", "half a fi");
  EXPECT_EQ(loadAndSave(folder.path())[2], "new\n");
  EXPECT_FALSE(fileExists(folder / "RegistoHoteis.txt.tmp"));
}

TEST(DataFilesTest, AFileThatCannotBeSavedIsReportedAndTheOthersAreSaved) {
  TempFolder folder;
  // A folder where the temporary file would go makes that one save fail.
  mkdir((folder / "RegistoAvaRest.txt.tmp").c_str(), 0700);
  writeFile(folder / "RegistoAvaRest.txt", "old\n");
  std::ostringstream err;
  DataFiles files(folder.path(), err);
  StringList list = listOf({"new"});
  DataHeads heads;
  heads.fill(list.head);
  EXPECT_FALSE(files.saveAll(heads));
  EXPECT_NE(err.str().find("cannot write " + (folder / "RegistoAvaRest.txt")),
            std::string::npos)
      << err.str();
  std::vector<std::string> contents = readDataFiles(folder.path());
  EXPECT_EQ(contents[5], "old\n");
  for (int file = 0; file < 5; ++file) EXPECT_EQ(contents[file], "new\n");
}
