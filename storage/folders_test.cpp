#include "storage/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/session.h"

// A folder reached by several ways is one folder of the set, so that the
// save syncs it once and counts its files together; the data folder
// reached again through "/" is the data folder.
TEST(FolderSetTest, AFolderReachedTwiceIsOneFolder) {
  TempFolder folder;
  ASSERT_EQ(mkdir((folder / "sub").c_str(), 0700), 0);
  FolderSet folders;
  ASSERT_TRUE(folders.openData(folder.path()).ok());
  int sub = -1;
  int again = -1;
  ASSERT_TRUE(folders.add(0, "sub", sub).ok());
  ASSERT_TRUE(folders.add(0, "sub", again).ok());
  EXPECT_EQ(sub, 1);
  EXPECT_EQ(again, sub);
  int back = -1;
  ASSERT_TRUE(folders.add(sub, "..", back).ok());
  EXPECT_EQ(back, 0);
  EXPECT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[sub].shown, folder / "sub");
}

// The walk reads links itself: a folder is never opened through one.
TEST(FolderSetTest, AFolderIsNeverOpenedThroughALink) {
  TempFolder folder;
  ASSERT_EQ(mkdir((folder / "sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink("sub", (folder / "link").c_str()), 0);
  FolderSet folders;
  ASSERT_TRUE(folders.openData(folder.path()).ok());
  int index = -1;
  Status error = folders.add(0, "link", index);
  EXPECT_TRUE(error.failed());
  EXPECT_EQ(folders.size(), 1u);
}

// Files are shown as the user named the data folder; sentences about the
// folder itself use the name the caller gave it.
TEST(FolderSetTest, TheDataFolderIsShownAsTheCallerNamedIt) {
  struct Case {
    DataFolder folder;
    std::string file;
    std::string named;
  } cases[] = {
      {DataFolder(""), "BaseDados.txt", "."},
      {DataFolder("", "/home/ana"), "BaseDados.txt", "/home/ana"},
      {DataFolder("."), "./BaseDados.txt", "."},
  };
  for (const Case& c : cases) {
    FolderSet folders;
    ASSERT_TRUE(folders.openData(c.folder).ok()) << c.named;
    EXPECT_EQ(folders.shownName("BaseDados.txt"), c.file) << c.named;
    EXPECT_EQ(folders.dataFolder().named, c.named);
  }
  FolderSet missing;
  EXPECT_EQ(describe(missing.openData(DataFolder("no/such", "/x/no/such"))),
            "reviews: cannot open the data folder /x/no/such: No such file "
            "or directory\n");
}
