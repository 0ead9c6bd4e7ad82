#include "app/history_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/session.h"

namespace {

mode_t modeOf(const std::string& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> lines;
  for (int i = from; i < to; ++i) lines.push_back("W" + std::to_string(i));
  return lines;
}

}  // namespace

TEST(HistoryFileTest, LocatesTheStateFolderOfTheRunner) {
  TempFolder home;
  // A folder that is another user's: as root, one given away; otherwise
  // root's own.
  TempFolder given;
  std::string othersHome = "/";
  if (geteuid() == 0) {
    ASSERT_EQ(chown(given.path().c_str(), 65534, 65534), 0);
    othersHome = given.path();
  }
  struct Case {
    const char* stateHome;
    std::string home;
    std::string path;
  } cases[] = {
      {"/state", home.path(), "/state/reviews/history"},
      {"state", home.path(), home / ".local/state/reviews/history"},
      {"", home.path(), home / ".local/state/reviews/history"},
      {nullptr, home.path(), home / ".local/state/reviews/history"},
      {"/state", "relative", ""},
      {"/state", othersHome, ""},  // sudo kept the user's HOME
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home + " " + (c.stateHome ? c.stateHome : "unset"));
    EXPECT_EQ(HistoryFile::locate(c.stateHome, c.home.c_str()), c.path);
  }
  EXPECT_EQ(HistoryFile::locate("/state", nullptr), "");
}

// Lines appended by two runs come back whole and in order, in a folder
// and a file that only the runner may read.
TEST(HistoryFileTest, KeepsWholeLinesOfEveryRunPrivately) {
  TempFolder state;
  std::string path = state / "deep/reviews/history";
  HistoryFile first(path);
  HistoryFile second(path);
  EXPECT_TRUE(first.read().empty());
  first.append("RG");
  second.append("HS");
  first.append("E");
  EXPECT_EQ(HistoryFile(path).read(),
            (std::vector<std::string>{"RG", "HS", "E"}));
  EXPECT_EQ(modeOf(state / "deep/reviews"), 0700u);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(first.failure(), "");
  // A line cut short by a run that died writing it is not taken.
  writeFile(path, "RG\nHS\nLOG");
  EXPECT_EQ(HistoryFile(path).read(), (std::vector<std::string>{"RG", "HS"}));
}

// Past the most it keeps, the oldest lines go, by a file written anew and
// renamed into place.
TEST(HistoryFileTest, KeepsTheLastThousandLines) {
  TempFolder state;
  std::string path = state / "reviews/history";
  HistoryFile history(path);
  history.append("W0");
  std::string lines;
  for (const std::string& line : numbered(0, 1000)) lines += line + "\n";
  writeFile(path, lines);
  struct stat before {};
  stat(path.c_str(), &before);
  history.append("W1000");
  EXPECT_EQ(history.read(), numbered(1, 1001));
  struct stat after {};
  stat(path.c_str(), &after);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(folderEntries(state / "reviews"),
            (std::vector<std::string>{"history"}));
}

// A link in the file's place or its folder's is never followed, nor is a
// file of another user's taken: the run keeps no history, says why, and
// what the link leads to is left as it was.
TEST(HistoryFileTest, FollowsNoLinkAndTakesNoOtherUsersFile) {
  struct Case {
    const char* what;
    const char* link;  // in the state folder, to the other folder's "kept"
    bool given;        // "reviews/history" given to another user
  } cases[] = {
      {"the file a link", "reviews/history", false},
      {"the folder a link", "reviews", false},
      {"the file another user's", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.given && geteuid() != 0) continue;  // only root gives files away
    TempFolder state;
    TempFolder elsewhere;
    ASSERT_EQ(mkdir((elsewhere / "kept").c_str(), 0700), 0);
    writeFile(elsewhere / "kept/history", "RG\n");
    if (std::string_view(c.link ? c.link : "") == "reviews/history") {
      ASSERT_EQ(mkdir((state / "reviews").c_str(), 0700), 0);
      ASSERT_EQ(symlink((elsewhere / "kept/history").c_str(),
                        (state / c.link).c_str()),
                0);
    } else if (c.link != nullptr) {
      ASSERT_EQ(symlink((elsewhere / "kept").c_str(), (state / c.link).c_str()),
                0);
    } else {
      ASSERT_EQ(mkdir((state / "reviews").c_str(), 0700), 0);
      writeFile(state / "reviews/history", "RG\n");
      ASSERT_EQ(chown((state / "reviews/history").c_str(), 65534, 65534), 0);
    }
    HistoryFile history(state / "reviews/history");
    EXPECT_TRUE(history.read().empty());
    history.append("HS");
    EXPECT_NE(history.failure(), "");
    EXPECT_EQ(readFile(elsewhere / "kept/history"), "RG\n");
    if (c.given) {
      EXPECT_EQ(readFile(state / "reviews/history"), "RG\n");
    }
  }
}
