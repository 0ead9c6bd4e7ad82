// Data files and folders set against the run by someone else, shown on the
// real binary: links into other users' files, two names for one file, a
// file a rename will be refused for, locks held or made impossible, folders
// that cannot be listed, and temporary files left beside a link's target.
// Other users' files are made with chown, and runs of another user with
// setuid, so these run as root.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "storage/data_file_names.h"
#include "testing/process.h"
#include "testing/session.h"

namespace {

constexpr uid_t kSomeone = 65534;
constexpr uid_t kSomeoneElse = 65533;
const std::string kRegisterAna = "RG\nana\nAna\nRua\nana@x\nE\n";
const std::string kAnaProfile = "ana\nAna\nRua\nana@x\n";
const std::string kBobProfile = "bob\nBob\nRua\nbob@x\n";

std::string realPathOf(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  std::string result = resolved ? resolved : path;
  free(resolved);
  return result;
}

// Gives `path` (never followed) to `owner`, group alike.
void giveTo(const std::string& path, uid_t owner) {
  ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
}

uid_t ownerOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_uid;
}

}  // namespace

#define REQUIRE_ROOT() \
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make other users' files"

TEST(HostileFilesTest, ALinkIsFollowedOnlyWhereItsOwnerMayLeadTo) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    uid_t linkOwner;
    uid_t targetOwner;
    std::optional<uid_t> middleLinkOwner;  // a second link on the way
    bool followed;
    // The link leads into a folder that is itself a link, of this owner.
    std::optional<uid_t> folderLinkOwner = {};
    // The folder the file is in: root's own, else given to this owner.
    std::optional<uid_t> folderOwner = {};
    mode_t fileMode = 0644;
    mode_t folderMode = 0700;
    uid_t runner = 0;  // another user's run judges by the mode bits
  };
  const Case cases[] = {
      {"another user's link to root's file", kSomeone, 0, {}, false},
      {"a link to a file of the link's owner, in their folder",
       kSomeone,
       kSomeone,
       {},
       true,
       {},
       kSomeone},
      {"a link to a file of the link's owner, who cannot reach it",
       kSomeone,
       kSomeone,
       {},
       false},
      {"a link to a third user's file its owner may write, in their folder",
       kSomeoneElse,
       kSomeone,
       {},
       true,
       {},
       kSomeoneElse,
       0666},
      {"as another user, a third user's link to a file its owner may write",
       kSomeoneElse,
       kSomeone,
       {},
       true,
       {},
       {},
       0666,
       0777,
       kSomeone},
      {"as another user, a third user's link to a file its owner may not "
       "write",
       kSomeoneElse,
       kSomeone,
       {},
       false,
       {},
       {},
       0644,
       0777,
       kSomeone},
      // The folder cannot be locked itself: judged before a lock file is
      // made there.
      {"as another user, such a link into a folder it cannot list",
       kSomeoneElse,
       kSomeone,
       {},
       false,
       {},
       {},
       0644,
       0333,
       kSomeone},
      {"a link to a third user's file its owner may not write",
       kSomeoneElse,
       kSomeone,
       {},
       false,
       {},
       kSomeoneElse},
      {"this user's link to another user's file", 0, kSomeone, {}, true},
      {"this user's link on through another user's link", 0, 0, kSomeone,
       false},
      {"this user's link into another user's link to a folder",
       0,
       0,
       {},
       false,
       kSomeone},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    TempFolder elsewhere;
    writeFile(elsewhere / "profiles", kBobProfile);
    chmod((elsewhere / "profiles").c_str(), c.fileMode);
    giveTo(elsewhere / "profiles", c.targetOwner);
    if (c.folderOwner) giveTo(elsewhere.path(), *c.folderOwner);
    ASSERT_EQ(chmod(elsewhere.path().c_str(), c.folderMode), 0);
    if (c.runner != 0) giveTo(folder.path(), c.runner);
    std::string leadsTo = elsewhere / "profiles";
    if (c.middleLinkOwner) {
      ASSERT_EQ(symlink(leadsTo.c_str(), (elsewhere / "middle").c_str()), 0);
      giveTo(elsewhere / "middle", *c.middleLinkOwner);
      leadsTo = elsewhere / "middle";
    }
    if (c.folderLinkOwner) {
      ASSERT_EQ(symlink(elsewhere.path().c_str(), (folder / "sub").c_str()), 0);
      giveTo(folder / "sub", *c.folderLinkOwner);
      leadsTo = "sub/profiles";
    }
    ASSERT_EQ(symlink(leadsTo.c_str(), (folder / "BaseDados.txt").c_str()), 0);
    giveTo(folder / "BaseDados.txt", c.linkOwner);
    std::vector<std::string> elsewhereBefore = folderEntries(elsewhere.path());

    ProcessResult result =
        runProgram(folder.path(), kRegisterAna, {.user = c.runner});
    if (c.followed) {
      EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.err;
      EXPECT_EQ(readFile(elsewhere / "profiles"), kBobProfile + kAnaProfile)
          << c.what;
      EXPECT_EQ(ownerOf(elsewhere / "profiles"), c.targetOwner) << c.what;
      continue;
    }
    EXPECT_EQ(result.exitCode, 2) << c.what;
    EXPECT_EQ(result.out, "") << c.what;
    EXPECT_EQ(result.err,
              "reviews: cannot read BaseDados.txt: a link whose owner could "
              "not itself write the file it leads to\n")
        << c.what;
    EXPECT_EQ(readFile(elsewhere / "profiles"), kBobProfile) << c.what;
    EXPECT_EQ(folderEntries(elsewhere.path()), elsewhereBefore) << c.what;
    std::vector<std::string> entries = folderEntries(folder.path());
    std::erase(entries, "sub");
    EXPECT_EQ(entries, withLockFile({"BaseDados.txt"})) << c.what;
  }
}

TEST(HostileFilesTest, TwoNamesForOneFileStopTheRun) {
  struct Case {
    const char* what;
    std::function<int(const char* from, const char* to)> make;
  };
  const Case cases[] = {
      {"a link",
       [](const char* from, const char* to) { return symlink(from, to); }},
      {"a second name",
       [](const char* from, const char* to) { return link(from, to); }},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string restaurants = "Faro\nTasca\nRua\nTipica\n12\n";
    writeFile(folder / "RegistoRest.txt", restaurants);
    ASSERT_EQ(c.make((folder / "RegistoRest.txt").c_str(),
                     (folder / "RegistoHoteis.txt").c_str()),
              0);
    ProcessResult result = runProgram(folder.path(), kRegisterAna);
    EXPECT_EQ(result.exitCode, 2) << c.what;
    EXPECT_EQ(result.out, "") << c.what;
    EXPECT_EQ(result.err,
              "reviews: cannot read RegistoRest.txt: the same file as "
              "RegistoHoteis.txt\n")
        << c.what;
    EXPECT_EQ(readFile(folder / "RegistoRest.txt"), restaurants) << c.what;
    EXPECT_EQ(folderEntries(folder.path()),
              withLockFile({"RegistoHoteis.txt", "RegistoRest.txt"}))
        << c.what;
  }
}

// In a sticky folder only a file's owner may rename over it: the save finds
// that out at the last of the six files, and the other five stay old too.
TEST(HostileFilesTest, AReplacementRefusedAtTheLastFileLeavesAllSixOld) {
  REQUIRE_ROOT();
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 01777), 0);
  const std::vector<std::string> before = {kBobProfile,
                                           "bob\nbob@x\nSECRET\n",
                                           "Faro\nMar\nPraia\n4\n80\n",
                                           "",
                                           "Faro\nTasca\nRua\nTipica\n12\n",
                                           "Faro\nTasca\n4\nBoa\n"};
  writeDataFiles(folder.path(), before);
  for (const char* name : kDataFileNames) {
    chmod((folder / name).c_str(), 0666);
    giveTo(folder / name, kSomeone);
  }
  giveTo(folder / "RegistoAvaRest.txt", kSomeoneElse);

  ProcessResult result =
      runProgram(folder.path(), kRegisterAna, {.user = kSomeone});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("reviews: cannot replace RegistoAvaRest.txt: "
                            "Operation not permitted\n"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(result.err.ends_with("reviews: no data file was replaced\n"))
      << result.err;
  EXPECT_EQ(readDataFiles(folder.path()), before);
  std::vector<std::string> kept = withLockFile(dataFileEntries());
  kept.push_back("reviews.journal");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(folderEntries(folder.path()), kept);

  // Once the file is the run's own, the next run saves the command.
  giveTo(folder / "RegistoAvaRest.txt", kSomeone);
  ProcessResult next = runProgram(folder.path(), "", {.user = kSomeone});
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(readDataFiles(folder.path())[kProfilesFile],
            kBobProfile + kAnaProfile);
  EXPECT_EQ(folderEntries(folder.path()), runEntries());
}

TEST(HostileFilesTest, NoRunGoesOnWithoutTheLock) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    // Readies the folder; what it returns is held until the run ends.
    std::function<std::shared_ptr<void>(const TempFolder&)> meddle;
    std::function<std::string(const std::string& folder)> message;
  };
  auto inUse = [](const std::string& folder) {
    return "reviews: the data folder " + folder + " is in use by another run\n";
  };
  const Case cases[] = {
      {"an earlier version's run locks only the folder",
       [](const TempFolder& folder) -> std::shared_ptr<void> {
         int fd = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
         EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
         return std::shared_ptr<void>(nullptr, [fd](void*) { close(fd); });
       },
       inUse},
      {"another run, in a folder that cannot be listed",
       [](const TempFolder& folder) -> std::shared_ptr<void> {
         chmod(folder.path().c_str(), 0300);
         auto first = std::make_shared<RunningProgram>(
             folder.path(), ProcessOptions{.user = kSomeone});
         first->send("RG\nrui\n");
         EXPECT_TRUE(first->waitForOutput("introduzir nome: "));
         return first;
       },
       inUse},
      {"the lock file is a link",
       [](const TempFolder& folder) -> std::shared_ptr<void> {
         symlink("/tmp", (folder / "reviews.lock").c_str());
         return nullptr;
       },
       [](const std::string& folder) {
         return "reviews: cannot lock " + folder +
                "/reviews.lock: Too many levels of symbolic links\n";
       }},
      {"the lock file cannot be opened",
       [](const TempFolder& folder) -> std::shared_ptr<void> {
         writeFile(folder / "reviews.lock", "");
         chmod((folder / "reviews.lock").c_str(), 0600);
         return nullptr;
       },
       [](const std::string& folder) {
         return "reviews: cannot lock " + folder +
                "/reviews.lock: Permission denied\n";
       }},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    giveTo(folder.path(), kSomeone);  // the runs are that user's
    std::shared_ptr<void> held = c.meddle(folder);
    std::vector<std::string> entries = folderEntries(folder.path());
    ProcessResult second =
        runProgram(folder.path(), kRegisterAna, {.user = kSomeone});
    EXPECT_EQ(second.exitCode, 2) << c.what;
    EXPECT_EQ(second.out, "") << c.what;
    EXPECT_EQ(second.err, c.message(realPathOf(folder.path()))) << c.what;
    // Nothing written but, where there was none, the lock file.
    std::vector<std::string> now = folderEntries(folder.path());
    std::erase(now, "reviews.lock");
    std::erase(entries, "reviews.lock");
    EXPECT_EQ(now, entries) << c.what;
  }
}

// Without read permission on the folder it cannot be synced as a folder;
// the filesystem it is on is synced instead, and the run saves as usual.
TEST(HostileFilesTest, AFolderThatCannotBeListedIsSavedDurablyAllTheSame) {
  REQUIRE_ROOT();
  TempFolder folder;
  writeDataFiles(folder.path(), {kBobProfile, "", "", "", "", ""});
  for (const char* name : kDataFileNames) giveTo(folder / name, kSomeone);
  giveTo(folder.path(), kSomeone);
  ASSERT_EQ(chmod(folder.path().c_str(), 0300), 0);
  ProcessResult result =
      runProgram(folder.path(), kRegisterAna, {.user = kSomeone});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(readDataFiles(folder.path())[kProfilesFile],
            kBobProfile + kAnaProfile);
  EXPECT_EQ(folderEntries(folder.path()), runEntries());
}

TEST(HostileFilesTest, LeftoversGoFromBesideEveryFileTheRunSavesTo) {
  TempFolder folder;
  TempFolder elsewhere;
  writeFile(elsewhere / "hotels", "Faro\nMar\nPraia\n4\n80\n");
  ASSERT_EQ(symlink((elsewhere / "hotels").c_str(),
                    (folder / "RegistoHoteis.txt").c_str()),
            0);
  // A killed run's, and one a live run is writing (it holds the lock).
  writeFile(elsewhere / "reviews-tmp-AAAAAAAAAAAA", "half a fi");
  writeFile(folder / "reviews-tmp-BBBBBBBBBBBB", "half a fi");
  writeFile(elsewhere / "reviews-tmp-CCCCCCCCCCCC", "being written");
  int held = open((elsewhere / "reviews-tmp-CCCCCCCCCCCC").c_str(), O_RDWR);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ProcessResult result = runProgram(folder.path(), "E\n");
  close(held);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(folderEntries(elsewhere.path()),
            (std::vector<std::string>{"hotels", "reviews-tmp-CCCCCCCCCCCC"}));
  EXPECT_EQ(folderEntries(folder.path()), runEntries());
}

// Someone who may write the data folder swaps in a private file of their
// own, to read what the save then writes into it: the save replaces it by
// a file of the runner's, and says so. Elsewhere a file keeps its owner.
TEST(HostileFilesTest, APlantedPrivateFileIsReplacedByTheRunnersOwn) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    mode_t folderMode;
    const char* file;  // of someone else
    bool linked;       // reached through root's link to it, elsewhere
    bool disowned;
    std::string input = kRegisterAna;
  };
  const Case cases[] = {
      {"accounts, in a folder anyone may write", 0777, "RegistoUsers.txt",
       false, true},
      {"profiles, in a folder its group may write", 0775, "BaseDados.txt",
       false, true},
      {"accounts the save would keep as they are", 0777, "RegistoUsers.txt",
       false, true, "E\n"},
      {"accounts, in a folder only its owner may write", 0755,
       "RegistoUsers.txt", false, false},
      {"hotels, in a folder anyone may write", 0777, "RegistoHoteis.txt", false,
       false},
      {"accounts through a link, in a folder anyone may write", 0777,
       "RegistoUsers.txt", true, false},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    TempFolder elsewhere;
    writeDataFiles(folder.path(), {"", "", "", "", "", ""});
    std::string planted = folder / c.file;
    if (c.linked) {
      unlink(planted.c_str());
      planted = elsewhere / "theirs";
      writeFile(planted, "");
      ASSERT_EQ(symlink(planted.c_str(), (folder / c.file).c_str()), 0);
    }
    giveTo(planted, kSomeone);
    ASSERT_EQ(chmod(folder.path().c_str(), c.folderMode), 0);

    ProcessResult result = runProgram(folder.path(), c.input);
    EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.err;
    EXPECT_EQ(ownerOf(planted), c.disowned ? 0 : kSomeone) << c.what;
    const struct passwd* someone = getpwuid(kSomeone);
    ASSERT_NE(someone, nullptr);
    EXPECT_EQ(result.err,
              c.disowned ? std::string("reviews: ") + c.file + " belonged to " +
                               someone->pw_name +
                               ", neither this user nor the folder's owner, in "
                               "a folder others may write; it was replaced by "
                               "a file of this user's\n"
                         : "")
        << c.what;
  }
}

// Root in another user's folder would trust what that user may plant there
// and leave there what only root should see: it refuses to start, reads and
// writes nothing, and names the run to make instead; that user's own run
// goes on as before.
TEST(HostileFilesTest, RootRefusesAnotherUsersDataFolder) {
  REQUIRE_ROOT();
  TempFolder folder;
  writeDataFiles(folder.path(), {kBobProfile, "", "", "", "", ""});
  for (const char* name : kDataFileNames) giveTo(folder / name, kSomeone);
  giveTo(folder.path(), kSomeone);
  std::vector<std::string> before = folderEntries(folder.path());
  const struct passwd* someone = getpwuid(kSomeone);
  ASSERT_NE(someone, nullptr);
  const std::string name = someone->pw_name;

  ProcessResult root = runProgram(folder.path(), kRegisterAna);
  EXPECT_EQ(root.exitCode, 2);
  EXPECT_EQ(root.out, "");
  EXPECT_EQ(root.err, "reviews: the data folder " + realPathOf(folder.path()) +
                          " belongs to " + name +
                          ", not to root; run it as that user: sudo -u " +
                          name + " reviews\n");
  EXPECT_EQ(folderEntries(folder.path()), before);
  EXPECT_EQ(readDataFiles(folder.path())[kProfilesFile], kBobProfile);

  ProcessResult own =
      runProgram(folder.path(), kRegisterAna, {.user = kSomeone});
  EXPECT_EQ(own.exitCode, 0) << own.err;
  EXPECT_EQ(readDataFiles(folder.path())[kProfilesFile],
            kBobProfile + kAnaProfile);
}
