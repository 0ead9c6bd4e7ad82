#include "storage/data_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>

#include "core/list_arena.h"
#include "storage/temporary_file.h"
#include "testing/failing_file_system.h"
#include "testing/memory_file_system.h"
#include "testing/session.h"

namespace {

mode_t permissionsOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The data files of `folder`, found from the data folder open as a run
// opens it.
struct Opened {
  explicit Opened(const std::string& folder,
                  const FileSystem& fs = realFileSystem())
      : fs(fs), folders(fs), files(folders, fs) {
    EXPECT_TRUE(folders.openData(folder).ok()) << folder;
  }

  const FileSystem& fs;
  FolderSet folders;
  DataFiles files;
};

// What standard error says of `failures`.
std::string said(const std::vector<Status>& failures) {
  std::string text;
  for (const Status& failure : failures) text += describe(failure);
  return text;
}

// Saves `heads` in the files of `opened`, through each phase, as a run that
// keeps no journal; what it would say on standard error, empty when it
// saved.
std::string save(Opened& opened, const DataHeads& heads) {
  FileReplacement replacement(opened.folders, opened.fs);
  std::vector<Status> failures;
  Status checked = opened.files.checkUnchanged();
  if (checked.ok()) {
    failures = opened.files.saveAll(heads, false, replacement);
    if (failures.empty()) checked = opened.files.checkUnchanged(replacement);
    if (failures.empty() && checked.ok()) checked = replacement.check();
  }
  if (checked.failed()) failures.push_back(checked);
  if (!failures.empty()) {
    failures.push_back(FileReplacement::noneReplaced());
    return said(failures);
  }
  failures = replacement.place();
  if (failures.empty()) failures = replacement.syncFolders();
  return said(failures);
}

// Loads every data file in `folder`, hands `added` over to each list as a
// command would, saves the lists back, and returns what the files then
// hold.
std::vector<std::string> loadAndSave(const std::string& folder,
                                     const Values& added = {}) {
  Opened opened(folder);
  DataFiles& files = opened.files;
  StringList lists[kDataFileCount];
  DataHeads heads;
  for (int file = 0; file < kDataFileCount; ++file) {
    EXPECT_TRUE(files.loadList(file, lists[file]).ok());
    StringList chain;
    for (const std::string& value : added) chain.append(value);
    lists[file].splice(chain.head);
    heads[file] = lists[file].head;
  }
  EXPECT_EQ(save(opened, heads), "");
  return readDataFiles(folder);
}

// Reads the six files in the folder `files` works in, adds `value` to the
// list of data file `file` as a command would, and saves. What standard
// error would say: empty when they were read and saved.
std::string readAddAndSave(Opened& opened, int file, const std::string& value) {
  DataFiles& files = opened.files;
  if (std::vector<Status> failures = files.readAll(); !failures.empty()) {
    return said(failures);
  }
  StringList lists[kDataFileCount];
  std::array<StringList*, kDataFileCount> parsed;
  for (int each = 0; each < kDataFileCount; ++each) parsed[each] = &lists[each];
  files.parseAll(parsed);
  lists[file].append(value);
  DataHeads heads;
  for (int each = 0; each < kDataFileCount; ++each) {
    heads[each] = lists[each].head;
  }
  return save(opened, heads);
}

// The lists of `files`' six, as a run hands them to a parse.
std::array<StringList*, kDataFileCount> pointersTo(
    StringList (&lists)[kDataFileCount]) {
  std::array<StringList*, kDataFileCount> pointers;
  for (int file = 0; file < kDataFileCount; ++file)
    pointers[file] = &lists[file];
  return pointers;
}

DataHeads headsOfLists(const StringList (&lists)[kDataFileCount]) {
  DataHeads heads;
  for (int file = 0; file < kDataFileCount; ++file)
    heads[file] = lists[file].head;
  return heads;
}

// Hands `values` over to `list` as a command's records are: spliced on.
void handOver(StringList& list, const Values& values) {
  StringList chain;
  for (const std::string& value : values) chain.append(value);
  list.splice(chain.head);
}

// Passes every call on and remembers where each read put its bytes, so
// that a test can change them afterwards as a writer changes the pages of
// a mapped file under the run.
class ReadRooms : public ForwardingFileSystem {
 public:
  ReadRooms() : ForwardingFileSystem(realFileSystem()) {}

  ssize_t read(int fd, void* room, std::size_t size) const override {
    ssize_t got = inner().read(fd, room, size);
    std::lock_guard<std::mutex> hold(mutex_);
    if (got > 0) {
      rooms_.push_back(
          {static_cast<char*>(room), static_cast<std::size_t>(got)});
    }
    return got;
  }
  // Where the read that returned exactly `bytes` put them; null if none.
  char* roomOf(std::string_view bytes) const {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const std::string_view& room : rooms_) {
      if (room == bytes) return const_cast<char*>(room.data());
    }
    return nullptr;
  }

 private:
  mutable std::mutex mutex_;  // the save reads back on threads
  mutable std::vector<std::string_view> rooms_;
};

}  // namespace

TEST(DataFilesTest, EveryLineIsAValue) {
  struct Case {
    std::string content;
    Values values;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\n\nc\n", {"a", "", "c"}},  // empty middle line
      {"a\nb", {"a", "b"}},          // no final line end
      {"a\n\n", {"a", ""}},          // a final empty line
      {"a\r\nb\r\n", {"a", "b"}},    // CR LF
      {"a\r\n\r\n", {"a", ""}},
      {"a\rb\n", {"a\rb"}},          // a CR inside a value stays
      {"a\r\r\nb\r\r", {"a", "b"}},  // no value ends in CR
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
      {"a\n\nc\n", "a\n\nc\n"}, {"a\nb", "a\nb\n"},       {"a\n\n", "a\n\n"},
      {"a\r\nb\r\n", "a\nb\n"}, {"a\r\r\n\r\n", "a\n\n"}, {"", ""},
  };
  // The loaded bytes are written as they are only where they are what the
  // values give; records handed over after them follow either way.
  for (const Case& c : cases) {
    for (bool withRecords : {false, true}) {
      TempFolder folder;
      writeDataFiles(folder.path(), std::vector<std::string>(6, c.content));
      Values added = withRecords ? Values{"x", ""} : Values{};
      std::string expected = c.saved + (withRecords ? "x\n\n" : "");
      EXPECT_EQ(loadAndSave(folder.path(), added),
                std::vector<std::string>(6, expected))
          << c.content << (withRecords ? " with records" : "");
    }
    // Read but never parsed: saved from the bytes, with the same line ends.
    TempFolder folder;
    writeDataFiles(folder.path(), std::vector<std::string>(6, c.content));
    Opened opened(folder.path());
    DataFiles& files = opened.files;
    ASSERT_EQ(said(files.readAll()), "");
    EXPECT_EQ(save(opened, DataHeads{}), "");
    EXPECT_EQ(readDataFiles(folder.path()),
              std::vector<std::string>(6, c.saved))
        << c.content << " never parsed";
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
  Opened opened(folder.path());
  DataFiles& files = opened.files;
  StringList list = listOf({"a"});
  EXPECT_TRUE(files.loadList(2, list).ok());
  EXPECT_EQ(valuesOf(list.head), (Values{"a", "b", "c"}));
}

TEST(DataFilesTest, AFileThatCannotBeReadIsReportedByNameAndNeverWaitedOn) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::string reason;
  } cases[] = {
      {"a folder", [](const std::string& path) { mkdir(path.c_str(), 0700); },
       "Is a directory"},
      {"a FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0600); },
       "not a regular file"},
      {"a device",
       [](const std::string& path) { symlink("/dev/zero", path.c_str()); },
       "not a regular file"},
      {"a link to nothing",
       [](const std::string& path) { symlink("nowhere", path.c_str()); },
       "a link that leads nowhere"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    c.make(folder / "RegistoRest.txt");
    Opened opened(folder.path());
    DataFiles& files = opened.files;
    StringList list;
    EXPECT_EQ(describe(files.loadList(kRestaurantsFile, list)),
              "reviews: cannot read " + (folder / "RegistoRest.txt") + ": " +
                  c.reason + "\n")
        << c.what;
  }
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

TEST(DataFilesTest, ReplacedFilesKeepTheirModesButPrivateOnesBecomeOwnerOnly) {
  TempFolder folder;
  writeDataFiles(folder.path(), std::vector<std::string>(6, "v\n"));
  chmod((folder / "BaseDados.txt").c_str(), 0644);  // e.g. copied in
  chmod((folder / "RegistoUsers.txt").c_str(), 0640);
  chmod((folder / "RegistoHoteis.txt").c_str(), 0604);
  loadAndSave(folder.path());
  EXPECT_EQ(permissionsOf(folder / "BaseDados.txt"), 0600u);
  EXPECT_EQ(permissionsOf(folder / "RegistoUsers.txt"), 0600u);
  EXPECT_EQ(permissionsOf(folder / "RegistoHoteis.txt"), 0604u);
}

TEST(DataFilesTest, ReplacedFilesKeepTheirOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give files away";
  TempFolder folder;
  writeDataFiles(folder.path(), std::vector<std::string>(6, "v\n"));
  for (const char* name : kDataFileNames) {
    ASSERT_EQ(chown((folder / name).c_str(), 4321, 4322), 0);
  }
  loadAndSave(folder.path());
  for (const char* name : kDataFileNames) {
    struct stat info;
    ASSERT_EQ(stat((folder / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4321u) << name;
    EXPECT_EQ(info.st_gid, 4322u) << name;
  }
}

TEST(DataFilesTest, NothingLeftInTheFolderCanMakeASaveFail) {
  TempFolder folder;
  writeFile(folder / "RegistoHoteis.txt", "new\n");
  // What earlier versions and killed runs may leave: a directory where a
  // fixed temporary name would go, and temporary files of every kind.
  mkdir((folder / "RegistoHoteis.txt.tmp").c_str(), 0700);
  writeFile(folder / "reviews-tmp-AAAAAAAAAAAA", "half a fi");
  mkdir((folder / "reviews-tmp-BBBBBBBBBBBB").c_str(), 0700);
  {
    Opened opened(folder.path());
    removeLeftoverTemporaries(realFileSystem(), opened.folders.data().get());
  }
  EXPECT_EQ(loadAndSave(folder.path())[2], "new\n");
  std::vector<std::string> entries = folderEntries(folder.path());
  EXPECT_EQ(
      std::count(entries.begin(), entries.end(), "reviews-tmp-AAAAAAAAAAAA"),
      0);
  // Only files are ever taken for leftovers.
  EXPECT_EQ(
      std::count(entries.begin(), entries.end(), "reviews-tmp-BBBBBBBBBBBB"),
      1);
  EXPECT_EQ(entries.size(), 8u);
}

TEST(DataFilesTest, ALinkedDataFileStaysALinkAndItsTargetIsReplaced) {
  TempFolder folder;
  TempFolder elsewhere;
  writeFile(elsewhere / "hotels", "Porto\nDouro\n");
  ASSERT_EQ(symlink((elsewhere / "hotels").c_str(),
                    (folder / "RegistoHoteis.txt").c_str()),
            0);
  Opened opened(folder.path());
  DataFiles& files = opened.files;
  StringList lists[kDataFileCount];
  DataHeads heads;
  for (int file = 0; file < kDataFileCount; ++file) {
    ASSERT_TRUE(files.loadList(file, lists[file]).ok());
  }
  lists[kHotelsFile].append("Faro");
  for (int file = 0; file < kDataFileCount; ++file)
    heads[file] = lists[file].head;
  ASSERT_EQ(save(opened, heads), "");
  struct stat info;
  ASSERT_EQ(lstat((folder / "RegistoHoteis.txt").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(readFile(elsewhere / "hotels"), "Porto\nDouro\nFaro\n");
  EXPECT_EQ(folderEntries(elsewhere.path()),
            std::vector<std::string>{"hotels"});
}

// Each case meddles with the folder between loading and saving.
TEST(DataFilesTest, OneFileThatCannotBeSavedMeansNoFileIsReplaced) {
  struct Case {
    const char* what;
    std::function<void(const TempFolder&)> meddle;  // after loading
    std::string message;
  } cases[] = {
      {"edited by hand meanwhile",
       [](const TempFolder& folder) {
         writeFile(folder / "RegistoRest.txt", "edited\n");
       },
       "/RegistoRest.txt: it changed on disk since this run loaded it"},
      {"created meanwhile",
       [](const TempFolder& folder) {
         writeFile(folder / "RegistoAvaRest.txt", "new\n");
       },
       "/RegistoAvaRest.txt: it changed on disk"},
      {"removed meanwhile",
       [](const TempFolder& folder) {
         unlink((folder / "BaseDados.txt").c_str());
       },
       "/BaseDados.txt: it changed on disk"},
      {"its folder gone",
       [](const TempFolder& folder) {
         std::filesystem::remove_all(folder / "sub");
       },
       "/RegistoHoteis.txt: it changed on disk"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    std::vector<std::string> before = {"p\n", "a\n", "", "r\n", "x\n", ""};
    writeDataFiles(folder.path(), before);
    // The hotels live in a folder of their own, through a link.
    mkdir((folder / "sub").c_str(), 0700);
    writeFile(folder / "sub/hotels", "");
    unlink((folder / "RegistoHoteis.txt").c_str());
    symlink("sub/hotels", (folder / "RegistoHoteis.txt").c_str());
    Opened opened(folder.path());
    DataFiles& files = opened.files;
    StringList lists[kDataFileCount];
    DataHeads heads;
    for (int file = 0; file < kDataFileCount; ++file) {
      ASSERT_TRUE(files.loadList(file, lists[file]).ok()) << c.what;
      lists[file].append("more");
      heads[file] = lists[file].head;
    }
    c.meddle(folder);
    std::vector<std::string> meddled = readDataFiles(folder.path());
    std::string err = save(opened, heads);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_TRUE(err.ends_with("reviews: no data file was replaced\n")) << err;
    EXPECT_EQ(readDataFiles(folder.path()), meddled) << c.what;
    for (const std::string& name : folderEntries(folder.path())) {
      EXPECT_FALSE(name.starts_with(kTemporaryPrefix)) << c.what;
    }
  }
}

// Through the file-system table: a file that already holds what the save
// would write is made durable and given its mode, and never written or
// renamed; any other is written again.
TEST(DataFilesTest, OnlyFilesThatChangedAreWrittenAgain) {
  struct Case {
    const char* what;
    std::function<void(const TempFolder&)> make;  // after the six files
    bool parse;
    int rewritten;  // files written again
  } cases[] = {
      {"nothing changed, never parsed", [](const TempFolder&) {}, false, 0},
      {"nothing changed, parsed", [](const TempFolder&) {}, true, 0},
      {"a private file open to others",
       [](const TempFolder& folder) {
         chmod((folder / "RegistoUsers.txt").c_str(), 0644);
       },
       false, 0},
      {"CR LF line ends",
       [](const TempFolder& folder) {
         writeFile(folder / "RegistoRest.txt", "Faro\r\nTasca\r\n");
       },
       false, 1},
      {"no line end at the end",
       [](const TempFolder& folder) {
         writeFile(folder / "RegistoRest.txt", "Faro\nTasca");
       },
       true, 1},
      {"a second name for one file",
       [](const TempFolder& folder) {
         link((folder / "RegistoHoteis.txt").c_str(),
              (folder / "copy").c_str());
       },
       false, 1},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    writeDataFiles(folder.path(), {"p\n", "a\n", "h\n", "", "r\n", "v\n"});
    c.make(folder);
    std::vector<std::string> before = readDataFiles(folder.path());
    FailingFileSystem counted;
    Opened opened(folder.path(), counted);
    DataFiles& files = opened.files;
    StringList lists[kDataFileCount];
    DataHeads heads{};
    ASSERT_EQ(said(files.readAll()), "") << c.what;
    if (c.parse) {
      std::array<StringList*, kDataFileCount> parsed;
      for (int file = 0; file < kDataFileCount; ++file)
        parsed[file] = &lists[file];
      files.parseAll(parsed);
      for (int file = 0; file < kDataFileCount; ++file)
        heads[file] = lists[file].head;
    }
    ASSERT_EQ(save(opened, heads), "") << c.what;
    const std::vector<std::string> calls = counted.calls();
    auto count = [&calls](const char* name) {
      return std::count(calls.begin(), calls.end(), name);
    };
    EXPECT_EQ(count("write") > 0, c.rewritten > 0) << c.what;
    // A probe for exchange, then one per file written again.
    EXPECT_EQ(count("renameat2"), c.rewritten == 0 ? 0 : 1 + c.rewritten)
        << c.what;
    // Each file, and the folder where something was renamed.
    EXPECT_EQ(count("fsync"), 6 + (c.rewritten > 0 ? 1 : 0)) << c.what;
    EXPECT_EQ(permissionsOf(folder / "RegistoUsers.txt"), 0600u) << c.what;
    std::vector<std::string> after = readDataFiles(folder.path());
    if (c.rewritten == 0) {
      EXPECT_EQ(after, before) << c.what;
    }
  }
}

// Someone who may write in the data folder swaps the data file's link, this
// user's, for a link of their own to a file of this user's, right while the
// run reads where the link leads: the run must follow the link whose owner
// it checked, or none.
TEST(DataFilesTest, ALinkSwappedWhileItIsReadIsNeverFollowedAsTheOther) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make another user's link";
  constexpr uid_t kSomeone = 65534;
  TempFolder folder;
  TempFolder ours;
  TempFolder victim;
  writeFile(ours / "profiles", "bob\nBob\nRua\nbob@x\n");
  writeFile(victim / "profiles", "VICTIM\n");
  chmod((victim / "profiles").c_str(), 0644);
  struct stat before;
  ASSERT_EQ(stat((victim / "profiles").c_str(), &before), 0);
  const std::string name = folder / "BaseDados.txt";
  ASSERT_EQ(symlink((ours / "profiles").c_str(), name.c_str()), 0);
  const std::string theirs = folder / "theirs";
  ASSERT_EQ(symlink((victim / "profiles").c_str(), theirs.c_str()), 0);
  ASSERT_EQ(lchown(theirs.c_str(), kSomeone, kSomeone), 0);

  FailingCalls setup;
  bool swapped = false;
  setup.before = [&](const std::string& call, long) {
    if (call == "readlinkat" && !swapped) {
      swapped = true;
      ASSERT_EQ(rename(theirs.c_str(), name.c_str()), 0);
    }
  };
  FailingFileSystem watched(setup);
  Opened opened(folder.path(), watched);
  std::string err = readAddAndSave(opened, kProfilesFile, "ana");
  bool saved = err.empty();
  EXPECT_TRUE(swapped);
  EXPECT_EQ(readFile(victim / "profiles"), "VICTIM\n") << err;
  struct stat after;
  ASSERT_EQ(stat((victim / "profiles").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(folderEntries(victim.path()), std::vector<std::string>{"profiles"});
  if (saved) {
    EXPECT_EQ(readFile(ours / "profiles"), "bob\nBob\nRua\nbob@x\nana\n");
  }
}

// A file edited by hand while the save writes the temporary files (which,
// for large files, takes a while): the edit must not be lost.
TEST(DataFilesTest, AFileChangedWhileTheSaveWritesIsNotOverwritten) {
  TempFolder folder;
  writeDataFiles(folder.path(), {"p\n", "a\n", "h\n", "", "r\n", "v\n"});
  const std::string hotels = folder / "RegistoHoteis.txt";
  FailingCalls setup;
  bool edited = false;
  setup.before = [&](const std::string& call, long) {
    if (call == "write" && !edited) {
      edited = true;
      writeFile(hotels, "h\nedited by hand\n");
    }
  };
  FailingFileSystem watched(setup);
  Opened opened(folder.path(), watched);
  std::string err = readAddAndSave(opened, kHotelsFile, "Faro");
  EXPECT_TRUE(edited);
  EXPECT_EQ(readFile(hotels), "h\nedited by hand\n");
  EXPECT_EQ(err, "reviews: cannot replace " + hotels +
                     ": it changed on disk since this run loaded it\n"
                     "reviews: no data file was replaced\n");
  EXPECT_EQ(folderEntries(folder.path()), dataFileEntries());
}

// A data file only its owner may read stays so while the save writes it
// anew: its temporary file is never open to anyone else, not even before
// it is given the old file's mode.
TEST(DataFilesTest, ATemporaryFileIsNeverReadableByMoreThanItsFile) {
  TempFolder folder;
  writeDataFiles(folder.path(), {"p\n", "a\n", "h\n", "", "r\n", "v\n"});
  ASSERT_EQ(chmod((folder / "RegistoHoteis.txt").c_str(), 0600), 0);
  FailingCalls setup;
  mode_t widest = 0;
  setup.before = [&](const std::string&, long) {
    for (const std::string& name : folderEntries(folder.path())) {
      struct stat info;
      if (name.starts_with(kTemporaryPrefix) &&
          stat((folder / name).c_str(), &info) == 0) {
        widest |= info.st_mode & 077;
      }
    }
  };
  FailingFileSystem watched(setup);
  Opened opened(folder.path(), watched);
  EXPECT_EQ(readAddAndSave(opened, kHotelsFile, "Faro"), "");
  EXPECT_EQ(widest, 0u);
  EXPECT_EQ(readFile(folder / "RegistoHoteis.txt"), "h\nFaro\n");
  EXPECT_EQ(permissionsOf(folder / "RegistoHoteis.txt"), 0600u);
}

// A link's text is a path as the kernel reads it: doubled slashes, "." and
// ".." on the way lead where they would for any program.
TEST(DataFilesTest, ALinkLeadsWhereTheKernelWouldFollowIt) {
  TempFolder folder;
  const std::string sub = folder / "sub";
  const std::string texts[] = {
      "sub/hotels",        "sub//hotels",    "./sub//hotels",   "sub/./hotels",
      "sub/../sub/hotels", sub + "//hotels", sub + "/.//hotels"};
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  for (const std::string& text : texts) {
    writeFile(sub + "/hotels", "Faro\n");
    std::string name = folder / "RegistoHoteis.txt";
    unlink(name.c_str());
    ASSERT_EQ(symlink(text.c_str(), name.c_str()), 0);
    EXPECT_EQ(loadAndSave(folder.path(), {"x"})[kHotelsFile], "Faro\nx\n")
        << text;
    EXPECT_EQ(readFile(sub + "/hotels"), "Faro\nx\n") << text;
  }
}

// A data file may be a file whose name looks like a temporary file's, or
// have a second name like that: it is the data, never a leftover, and
// taking that name away must not make the save think it changed.
TEST(DataFilesTest, ADataFileNamedLikeATemporaryIsNoLeftover) {
  const std::string name = std::string(kTemporaryPrefix) + "hotels";
  struct Case {
    const char* what;
    // Makes the hotels, "Faro\n", and the name like a temporary's, which
    // it returns; `keep` is a folder beside the data folder.
    std::function<std::string(const TempFolder& folder,
                              const std::string& keep)>
        make;
  } cases[] = {
      {"a link to it",
       [&name](const TempFolder& folder, const std::string& keep) {
         std::string hotels = keep + "/" + name;
         writeFile(hotels, "Faro\n");
         symlink(hotels.c_str(), (folder / "RegistoHoteis.txt").c_str());
         return hotels;
       }},
      {"a second name",
       [&name](const TempFolder& folder, const std::string&) {
         writeFile(folder / "RegistoHoteis.txt", "Faro\n");
         link((folder / "RegistoHoteis.txt").c_str(), (folder / name).c_str());
         return folder / name;
       }},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    TempFolder keep;
    std::string like = c.make(folder, keep.path());
    Opened opened(folder.path());
    EXPECT_EQ(readAddAndSave(opened, kHotelsFile, "x"), "") << c.what;
    EXPECT_EQ(readFile(folder / "RegistoHoteis.txt"), "Faro\nx\n") << c.what;
    EXPECT_TRUE(fileExists(like)) << c.what;
  }
}

// A command hands records over to a list no command walked yet: the save
// writes the loaded bytes (as the save of the parsed list would) and then
// the records; a parse after the hand-over puts the loaded values first.
// Either way the file comes out as when the list was parsed at start.
TEST(DataFilesTest, RecordsHandedOverBeforeAParseFollowTheLoadedValues) {
  const std::string contents[] = {
      "a\n\nc\n", "a\nb", "a\r\nb\r\n", "a\nb\r", "a\r\nb", "a\n\n", "",
  };
  const Values first = {"x", ""};
  const Values later = {"y"};
  for (const std::string& content : contents) {
    // As a run that parsed everything at start saves it.
    TempFolder parsedFirst;
    writeDataFiles(parsedFirst.path(), std::vector<std::string>(6, content));
    std::vector<std::string> expected =
        loadAndSave(parsedFirst.path(), {"x", "", "y"});
    for (bool walked : {false, true}) {
      TempFolder folder;
      writeDataFiles(folder.path(), std::vector<std::string>(6, content));
      Opened opened(folder.path());
      DataFiles& files = opened.files;
      ASSERT_EQ(said(files.readAll()), "");
      StringList lists[kDataFileCount];
      for (StringList& list : lists) handOver(list, first);
      if (walked) {
        files.parse(std::vector<int>{kHotelsFile, kRestaurantsFile},
                    pointersTo(lists));
        StringList loaded;
        appendLines(content, loaded);
        Values values = valuesOf(loaded.head);
        values.insert(values.end(), first.begin(), first.end());
        EXPECT_EQ(valuesOf(lists[kHotelsFile].head), values) << content;
        // Only bytes whose every line ends in a bare LF are a run of lines
        // a listing may search.
        const LineRuns::Run* run =
            ListArena::current().lineRuns.find(lists[kHotelsFile].head);
        EXPECT_EQ(run != nullptr, !content.empty() && savedAsIs(content))
            << content;
      }
      for (int file = 0; file < kDataFileCount; ++file) {
        bool parsed =
            walked && (file == kHotelsFile || file == kRestaurantsFile);
        EXPECT_EQ(files.parsed(file), parsed) << content << " " << file;
      }
      for (StringList& list : lists) handOver(list, later);
      EXPECT_EQ(save(opened, headsOfLists(lists)), "") << content;
      EXPECT_EQ(readDataFiles(folder.path()), expected)
          << content << (walked ? " walked" : " never walked");
    }
  }
}

// The bytes a list is parsed from are the ones loaded, or the file counts
// as changed on disk: its save would put values no file held, and no
// journal mark names, in place of the file. Played here by changing the
// bytes read, as a writer changes the pages of a mapped file.
TEST(DataFilesTest, BytesParsedThatAreNotThoseLoadedStopTheSave) {
  const std::string hotels = "Lisboa\nTivoli\nCentral\n5\n120\n";
  struct Case {
    const char* what;
    bool fingerprintFirst;  // the load's fingerprint taken before the parse
  } cases[] = {
      {"changed after the journal's mark took the fingerprint", true},
      {"changed after the parse gave the fingerprint", false},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    writeDataFiles(folder.path(), {"p\n", "a\n", hotels, "", "r\n", "v\n"});
    ReadRooms rooms;
    Opened opened(folder.path(), rooms);
    DataFiles& files = opened.files;
    ASSERT_EQ(said(files.readAll()), "") << c.what;
    Fingerprint loaded = fingerprintOf(hotels);
    char* room = rooms.roomOf(hotels);
    ASSERT_NE(room, nullptr) << c.what;
    StringList lists[kDataFileCount];
    if (c.fingerprintFirst) {
      EXPECT_EQ(files.loadedFingerprints()[kHotelsFile], loaded) << c.what;
      // Changed while the parse read it, and back by the save's time: the
      // read-back finds the file as loaded, but the list holds what no
      // file held when the run loaded it.
      room[0] = 'X';
      files.parse(std::vector<int>{kHotelsFile}, pointersTo(lists));
      room[0] = hotels[0];
      // Nor are its nodes a run of lines a listing may search.
      EXPECT_EQ(ListArena::current().lineRuns.find(lists[kHotelsFile].head),
                nullptr)
          << c.what;
      lists[kHotelsFile].append("Faro");
      EXPECT_EQ(save(opened, headsOfLists(lists)),
                "reviews: cannot replace " + (folder / "RegistoHoteis.txt") +
                    ": it changed on disk since this run loaded it\n"
                    "reviews: no data file was replaced\n")
          << c.what;
      EXPECT_EQ(readFile(folder / "RegistoHoteis.txt"), hotels) << c.what;
      EXPECT_EQ(folderEntries(folder.path()), dataFileEntries()) << c.what;
    } else {
      files.parse(std::vector<int>{kHotelsFile}, pointersTo(lists));
      room[0] = 'X';
      // The journal's first mark names the bytes the lists came from.
      EXPECT_EQ(files.loadedFingerprints()[kHotelsFile], loaded) << c.what;
    }
  }
}

TEST(DataFilesTest, PiecesCutAtLineEndsHoldWholeValues) {
  struct Case {
    std::string content;
    std::size_t pieces;
    std::size_t cut;  // how many pieces come out
  } cases[] = {
      {"", 4, 0},
      {"abc", 4, 1},  // no line end
      {"a\nb\nc\nd\n", 1, 1},
      {"a\nb\nc\nd\n", 2, 2},
      {"a\nb\nc\nd\n", 4, 4},
      {"a\nb\nc\nd\n", 9, 4},     // no piece without a value
      {"a\nb\nc\nd", 4, 4},       // the last without its line end
      {"long line\nb\n", 4, 2},   // the aim falls inside a line
      {"a\r\nb\r\nc\r\n", 3, 3},  // CR LF stays whole
      {"\n\n\n\n\n\n", 3, 3},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> pieces = cutAtLineEnds(c.content, c.pieces);
    EXPECT_EQ(pieces.size(), c.cut) << c.content << " in " << c.pieces;
    std::string whole;
    Values values;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_FALSE(pieces[i].empty()) << c.content;
      if (i + 1 < pieces.size()) {
        EXPECT_TRUE(pieces[i].ends_with('\n')) << c.content;
      }
      whole += pieces[i];
      StringList list;
      appendLines(pieces[i], list);
      Values some = valuesOf(list.head);
      values.insert(values.end(), some.begin(), some.end());
    }
    EXPECT_EQ(whole, c.content);
    StringList all;
    appendLines(c.content, all);
    EXPECT_EQ(values, valuesOf(all.head)) << c.content << " in " << c.pieces;
  }
}

// A file large enough to be parsed in pieces on threads of their own comes
// out one chain, the values of a parse in one, and is saved byte for byte.
TEST(DataFilesTest, ALargeFileParsedInPiecesIsOneChain) {
  std::string hotels;
  for (int i = 0; hotels.size() < (std::size_t{3} << 20); ++i) {
    hotels += "Hotel " + std::to_string(i) + std::string(i % 37, 'x') +
              (i % 1000 == 0 ? "\r\n" : "\n");
  }
  hotels += "no line end";
  for (int parsedFirst = 0; parsedFirst < 2; ++parsedFirst) {
    TempFolder folder;
    writeDataFiles(folder.path(), {"p\n", "a\n", hotels, "", hotels, "v\n"});
    Opened opened(folder.path());
    DataFiles& files = opened.files;
    ASSERT_EQ(said(files.readAll()), "");
    StringList lists[kDataFileCount];
    if (parsedFirst == 0) handOver(lists[kHotelsFile], {"after"});
    files.parse(std::vector<int>{kHotelsFile, kRestaurantsFile},
                pointersTo(lists));
    if (parsedFirst == 1) handOver(lists[kHotelsFile], {"after"});
    StringList whole;
    appendLines(hotels, whole);
    Values values = valuesOf(whole.head);
    EXPECT_TRUE(valuesOf(lists[kRestaurantsFile].head) == values);
    values.push_back("after");
    EXPECT_TRUE(valuesOf(lists[kHotelsFile].head) == values);
    EXPECT_EQ(files.loadedFingerprints()[kHotelsFile], fingerprintOf(hotels));
    ASSERT_EQ(save(opened, headsOfLists(lists)), "");
    std::string saved;
    for (const std::string& value : values) saved += value + "\n";
    // Compared whole: a diff of megabytes would take the test's time.
    EXPECT_TRUE(readFile(folder / "RegistoHoteis.txt") == saved);
    saved.resize(saved.size() - std::string("after\n").size());
    EXPECT_TRUE(readFile(folder / "RegistoRest.txt") == saved);
  }
}

// A file mapped under its lease is not read back at the save: nothing can
// have changed it. A writer (its open breaks the lease) makes the save
// refuse, whether it came before the save or while the save writes.
TEST(DataFilesTest, AMappedFileIsReadBackOnlyOnceAWriterCame) {
  struct Case {
    const char* what;
    bool beforeSave;   // the writer comes between the load and the save
    bool whileSaving;  // the writer comes at the save's first write
  };
  const Case cases[] = {
      {"no writer", false, false},
      {"a writer before the save", true, false},
      {"a writer while the save writes", false, true},
  };
  for (const Case& c : cases) {
    MemoryFileSystem memory;
    ASSERT_EQ(memory.makeFolder("/data"), 0);
    for (int file = 0; file < kDataFileCount; ++file) {
      std::string path = std::string("/data/") + kDataFileNames[file];
      ASSERT_EQ(memory.writeFile(path, "v\n"), 0);
    }
    const std::string hotels = "/data/RegistoHoteis.txt";
    bool edited = false;
    auto edit = [&] {
      int fd = memory.openat(AT_FDCWD, hotels.c_str(), O_WRONLY | O_TRUNC, 0);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(memory.write(fd, "edited\n", 7), 7);
      memory.close(fd);
      edited = true;
    };
    bool saving = false;
    long reads = 0;
    FailingCalls setup;
    setup.before = [&](const std::string& call, long) {
      if (saving && call == "read") ++reads;
      if (saving && c.whileSaving && call == "write" && !edited) edit();
    };
    FailingFileSystem watched(setup, memory);
    Opened opened("/data", watched);
    ASSERT_TRUE(opened.files.readAll().empty()) << c.what;
    StringList lists[kDataFileCount];
    std::array<StringList*, kDataFileCount> parsed;
    for (int file = 0; file < kDataFileCount; ++file)
      parsed[file] = &lists[file];
    opened.files.parseAll(parsed);
    lists[kHotelsFile].append("Faro");
    DataHeads heads;
    for (int file = 0; file < kDataFileCount; ++file) {
      heads[file] = lists[file].head;
    }
    if (c.beforeSave) edit();
    saving = true;
    std::string err = save(opened, heads);
    if (!c.beforeSave && !c.whileSaving) {
      EXPECT_EQ(err, "") << c.what;
      EXPECT_EQ(reads, 0) << c.what;
      EXPECT_EQ(memory.readFile(hotels), "v\nFaro\n") << c.what;
      continue;
    }
    EXPECT_TRUE(edited) << c.what;
    EXPECT_EQ(err,
              "reviews: cannot replace /data/RegistoHoteis.txt: it "
              "changed on disk since this run loaded it\n"
              "reviews: no data file was replaced\n")
        << c.what;
    EXPECT_EQ(memory.readFile(hotels), "edited\n") << c.what;
  }
}

// Passes every call on to a file system in memory, and plays a writer
// there while a listing reads the hotels file again: its second read
// again after the load, the first telling whether its lines end in bare
// LFs. Before the second piece of that read the writer's `change` is
// made, at once, as the kernel lets a writer in once a lease's time is up
// unanswered.
class WriterWhileReadAgain : public ForwardingFileSystem {
 public:
  WriterWhileReadAgain(MemoryFileSystem& memory,
                       std::function<void(MemoryFileSystem&)> change)
      : ForwardingFileSystem(memory),
        memory_(memory),
        change_(std::move(change)) {}

  int openat(int folder, const char* name, int flags,
             mode_t mode) const override {
    int fd = inner().openat(folder, name, flags, mode);
    if (fd >= 0 && std::string_view(name).ends_with("RegistoHoteis.txt") &&
        ++opens_ == 3) {
      again_ = fd;
    }
    return fd;
  }
  ssize_t read(int fd, void* room, std::size_t size) const override {
    if (fd == again_ && ++pieces_ == 2) change_(memory_);
    return inner().read(fd, room, size);
  }

  bool changed() const { return pieces_ >= 2; }
  int opens() const { return opens_; }

 private:
  MemoryFileSystem& memory_;
  std::function<void(MemoryFileSystem&)> change_;
  mutable int opens_ = 0;
  mutable int again_ = -1;
  mutable int pieces_ = 0;
};

// A lease the kernel takes back unanswered (the run kept past the time it
// gives) lets a writer change the file while a listing reads it again in
// pieces: the listing must show the values loaded, never the writer's
// bytes or a mix, and the save that follows must refuse as for any file
// changed on disk.
TEST(DataFilesTest, ALeaseTakenBackWhileAListingReadsLeavesItTheLoadedValues) {
  std::string hotels;
  for (int i = 0; hotels.size() < (std::size_t{200} << 10); ++i) {
    hotels += "Porto\nHotel " + std::to_string(i) + "\nRua\n3\n90\n";
  }
  const std::string path = "/data/RegistoHoteis.txt";
  const std::string listing = "HS\nPorto\n3\n";
  const std::string addHotel =
      "LOGIN\nbob\nABCDEF\nAH\nFaro\nSol\nCentro\n3\n60\nE\n";
  auto laidDown = [&](MemoryFileSystem& memory) {
    ASSERT_EQ(memory.makeFolder("/data"), 0);
    for (int file = 0; file < kDataFileCount; ++file) {
      std::string name = std::string("/data/") + kDataFileNames[file];
      std::string content = file == kHotelsFile     ? hotels
                            : file == kAccountsFile ? "bob\nbob@x\nABCDEF\n"
                                                    : "";
      ASSERT_EQ(memory.writeFile(name, content), 0);
    }
  };
  // What each session shows and saves with no writer.
  auto unchanged = [&](const std::string& input) {
    MemoryFileSystem untouched;
    laidDown(untouched);
    return runSession("/data", input, untouched);
  };
  const SessionResult loaded[] = {unchanged(listing + "E\n"),
                                  unchanged(listing + addHotel)};
  ASSERT_EQ(occurrences(loaded[0].out, "Hotel "),
            occurrences(hotels, "Hotel "));
  ASSERT_EQ(loaded[1].err, "");
  const std::string foreign = [&] {
    std::string bytes;
    while (bytes.size() < hotels.size()) bytes += "Porto\nZzz\nx\n3\n9\n";
    bytes.resize(hotels.size());
    return bytes;
  }();
  const std::string half = hotels.substr(0, hotels.size() / 2);
  struct Case {
    const char* what;
    off_t cut;                 // the size truncated to; -1: not truncated
    const std::string& bytes;  // then written from the start
    const std::string& after;  // what the file holds then
  };
  const Case cases[] = {
      {"a same-size rewrite in place", -1, foreign, foreign},
      {"a truncation", static_cast<off_t>(half.size()), "", half},
      {"a truncation, then the file grown again", 0, foreign, foreign},
  };
  for (const Case& c : cases) {
    for (bool added : {false, true}) {
      MemoryFileSystem memory;
      laidDown(memory);
      WriterWhileReadAgain fs(memory, [&](MemoryFileSystem& on) {
        int fd = on.openat(AT_FDCWD, path.c_str(), O_WRONLY, 0);
        ASSERT_GE(fd, 0);
        if (c.cut >= 0) {
          ASSERT_EQ(on.ftruncate(fd, c.cut), 0);
        }
        ASSERT_EQ(on.write(fd, c.bytes.data(), c.bytes.size()),
                  static_cast<ssize_t>(c.bytes.size()));
        on.close(fd);
      });
      SessionResult result =
          runSession("/data", listing + (added ? addHotel : "E\n"), fs);
      ASSERT_TRUE(fs.changed()) << c.what;
      // Loaded, its line ends read, and read again by the listing only:
      // the change came while the listing read.
      ASSERT_EQ(fs.opens(), 3) << c.what;
      EXPECT_TRUE(result.out == loaded[added].out)
          << c.what << ": " << occurrences(result.out, "Hotel ") << " hotels, "
          << occurrences(result.out, "Zzz") << " of the writer's";
      EXPECT_TRUE(memory.readFile(path) == c.after) << c.what;
      EXPECT_EQ(result.exitCode, 2) << c.what;
      EXPECT_EQ(result.err,
                "reviews: cannot replace /data/RegistoHoteis.txt: it "
                "changed on disk since this run loaded it\n"
                "reviews: no data file was replaced\n")
          << c.what;
    }
  }
}

// Descriptors of this process that lead to a file no name leads to.
int deletedFilesOpen() {
  int count = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    std::string target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.ends_with(" (deleted)")) ++count;
  }
  return count;
}

TEST(DataFilesTest, ClosingTheLoadedFilesLetsTheReplacedOnesGo) {
  TempFolder folder;
  writeDataFiles(folder.path(), std::vector<std::string>(6, "v\n"));
  int before = deletedFilesOpen();
  {
    Opened opened(folder.path());
    // Only the hotels change: the other five are kept as they are.
    ASSERT_EQ(readAddAndSave(opened, kHotelsFile, "Faro"), "");
    EXPECT_EQ(deletedFilesOpen(), before + 1);
    opened.files.closeLoaded(0);
    EXPECT_EQ(deletedFilesOpen(), before);
  }
  EXPECT_EQ(readDataFiles(folder.path())[kHotelsFile], "v\nFaro\n");
}
