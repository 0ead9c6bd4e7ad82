#include "storage/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "storage/temporary_file.h"
#include "testing/failing_file_system.h"
#include "testing/journal_helpers.h"
#include "testing/legacy_journal.h"
#include "testing/no_randomness.h"
#include "testing/session.h"

namespace {

// A journal in a scratch folder of two commands: one with a profile and an
// account (a registration), one with a hotel review.
struct JournalFixture {
  TempFolder folder;
  // The data folder, open as a run opens it.
  int folderFd = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
  std::ostringstream err;
  Notices told;  // by the last settling

  ~JournalFixture() { close(folderFd); }

  std::string path() const { return folder / std::string(kJournalName); }

  // Puts `journal` in the scratch folder, named by its path.
  void place(Journal& journal) const {
    journal.useFolder(
        {folderFd, folder.path(), folder.path(), geteuid(), getegid(), false});
  }

  // Says what the journal told, as the command loop does.
  void say(const Notices& notices) {
    for (const Notice& notice : notices) err << lineOf(notice);
  }
  bool record(Journal& journal, std::string_view word,
              std::span<const JournalChain> chains) {
    Status kept =
        journal.record(word, chains, [] { return fingerprintsOf(kLoaded); });
    if (kept.failed()) say({notKept(word, kept)});
    return kept.ok();
  }
  void sync(Journal& journal) {
    Notices notices;
    journal.sync(notices);
    say(notices);
  }

  void recordTwoCommands() {
    Journal journal(testCheck());
    place(journal);
    EXPECT_EQ(recordTwoCommandsIn(journal), 2);
    sync(journal);
  }

  // Records the two commands in `journal`, both tried whatever the first
  // does; returns how many it kept.
  static int recordTwoCommandsIn(Journal& journal) {
    StringList profile = listOf({"u", "U", "R", "u@x"});
    StringList account = listOf({"u", "u@x", "SECRET"});
    StringList review = listOf({"Faro", "h", "5", ""});
    const JournalChain registration[] = {{kProfilesFile, profile.getHead()},
                                         {kAccountsFile, account.getHead()}};
    const JournalChain rating[] = {{kHotelReviewsFile, review.getHead()}};
    auto loaded = [] { return fingerprintsOf(kLoaded); };
    int kept = journal.record("RG", registration, loaded).ok() ? 1 : 0;
    if (journal.record("RH", rating, loaded).ok()) ++kept;
    return kept;
  }

  // Settles the journal against files that hold `contents` (the lists
  // start out with their lines), judging commands with `check`, and returns the
  // values each list then holds beyond them.
  std::array<Values, kDataFileCount> settle(
      const std::vector<std::string>& contents,
      const CommandCheck& check = testCheck(),
      RandomSource& random = systemRandom(), bool settles = true) {
    Journal journal(check, realFileSystem(), random);
    place(journal);
    StringList lists[kDataFileCount];
    std::array<StringList*, kDataFileCount> pointers;
    for (int file = 0; file < kDataFileCount; ++file) {
      lists[file] = listOfLines(contents[file]);
      pointers[file] = &lists[file];
    }
    told.clear();
    Status settled = journal.settle(
        [&](Fingerprint (*hash)(std::string_view)) {
          return fingerprintsOf(contents, hash);
        },
        [&] { return pointers; }, told);
    say(told);
    if (settled.failed()) err << describe(settled);
    EXPECT_EQ(settled.ok(), settles) << describe(settled);
    std::array<Values, kDataFileCount> values;
    for (int file = 0; file < kDataFileCount; ++file) {
      Values all = valuesOf(lists[file].getHead());
      values[file].assign(all.begin() + linesOf(contents[file]).size(),
                          all.end());
    }
    return values;
  }

  std::vector<std::string> setAside() const {
    std::vector<std::string> found;
    for (const std::string& name : folderEntries(folder.path())) {
      if (name.starts_with(kSetAsidePrefix)) found.push_back(folder / name);
    }
    return found;
  }
};

}  // namespace

TEST(JournalTest, ReadsBackWhatWasRecorded) {
  JournalFixture journal;
  journal.recordTwoCommands();
  struct stat info;
  ASSERT_EQ(stat(journal.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // it holds passwords

  JournalContents contents =
      parseJournal(readFile(journal.path()), testCheck());
  ASSERT_EQ(contents.marks.size(), 1u);
  EXPECT_EQ(contents.marks[0].files, fingerprintsOf(kLoaded));
  ASSERT_EQ(contents.commands.size(), 2u);
  EXPECT_EQ(testCheck().describe(contents.commands[0]), "RG u");
  EXPECT_EQ(contents.commands[1].chains[0].values,
            (Values{"Faro", "h", "5", ""}));
  EXPECT_TRUE(contents.damaged.empty());
}

TEST(JournalTest, SettlingBringsBackOnceAndGoesOnWithTheJournal) {
  JournalFixture journal;
  journal.recordTwoCommands();
  auto values = journal.settle(kLoaded);
  EXPECT_EQ(values[kProfilesFile], (Values{"u", "U", "R", "u@x"}));
  EXPECT_EQ(values[kHotelReviewsFile], (Values{"Faro", "h", "5", ""}));
  EXPECT_EQ(journal.err.str(),
            "reviews: brought back 2 commands of an earlier run\n");
  ASSERT_EQ(journal.told.size(), 1u);
  EXPECT_EQ(journal.told[0].kind, Notice::Kind::kBroughtBack);
  EXPECT_EQ(journal.told[0].commands,
            (std::vector<std::string>{"RG u", "RH Faro, h"}));
  // The settled journal stays until a save removes it, and brings the same
  // back to the same files.
  EXPECT_EQ(parseJournal(readFile(journal.path()), testCheck()).commands.size(),
            2u);
  journal.err.str("");
  values = journal.settle(kLoaded);
  EXPECT_EQ(values[kProfilesFile], (Values{"u", "U", "R", "u@x"}));
  EXPECT_TRUE(journal.setAside().empty());
}

// A journal runs of an earlier version left still comes back, named by the
// commands' classifier, and goes on in the current format under the
// settling run's identity, the command keeping its own.
TEST(JournalTest, AJournalOfAnEarlierFormatComesBack) {
  struct Case {
    const char* what;
    std::string bytes;
    uint64_t number;
  } cases[] = {
      {"version 0", legacyJournal(kLoaded), 1},
      {"version 1", journalOfVersion1(kLoaded, 4), 4},
  };
  for (const Case& c : cases) {
    JournalFixture journal;
    writeFile(journal.path(), c.bytes);
    auto values = journal.settle(kLoaded);
    EXPECT_EQ(values[kHotelsFile], (Values{"Faro", "Mar", "D", "3", "80"}))
        << c.what;
    EXPECT_EQ(journal.err.str(),
              "reviews: brought back 1 command of an earlier run\n")
        << c.what;
    JournalContents now = parseJournal(readFile(journal.path()), testCheck());
    EXPECT_EQ(now.version, kJournalVersion) << c.what;
    EXPECT_TRUE(now.run.known()) << c.what;
    EXPECT_EQ(now.marks.at(0).files, fingerprintsOf(kLoaded)) << c.what;
    ASSERT_EQ(now.commands.size(), 1u) << c.what;
    EXPECT_EQ(now.commands[0].word, "AH") << c.what;
    EXPECT_EQ(now.commands[0].id, (EntryId{{}, c.number})) << c.what;
  }
}

// What a run records names the run and counts its commands; a save's mark
// names the last command it covers.
TEST(JournalTest, EachEntryNamesItsRunAndPlace) {
  JournalFixture journal;
  Journal writer(testCheck());
  journal.place(writer);
  ASSERT_EQ(JournalFixture::recordTwoCommandsIn(writer), 2);
  Notices notices;
  ASSERT_TRUE(writer.markReplacing(fingerprintsOf(kLoaded), notices).ok());
  JournalContents contents =
      parseJournal(readFile(journal.path()), testCheck());
  ASSERT_TRUE(contents.run.known());
  ASSERT_EQ(contents.commands.size(), 2u);
  EXPECT_EQ(contents.commands[0].id, (EntryId{contents.run, 1}));
  EXPECT_EQ(contents.commands[0].word, "RG");
  EXPECT_EQ(contents.commands[1].id, (EntryId{contents.run, 2}));
  EXPECT_EQ(contents.commands[1].word, "RH");
  ASSERT_EQ(contents.marks.size(), 2u);
  EXPECT_EQ(contents.marks[0].last, EntryId{});
  EXPECT_EQ(contents.marks[1].last, contents.commands[1].id);
}

// The journal reaches its folder through the descriptor it was given, never
// by the folder's name: a folder renamed under a live run still takes it.
TEST(JournalTest, TheFolderIsReachedThroughItsDescriptor) {
  JournalFixture journal;
  const std::string moved = journal.folder.path() + "-moved";
  ASSERT_EQ(rename(journal.folder.path().c_str(), moved.c_str()), 0);
  Journal writer(testCheck());
  journal.place(writer);
  EXPECT_EQ(JournalFixture::recordTwoCommandsIn(writer), 2);
  journal.sync(writer);
  Notices notices;
  EXPECT_TRUE(writer.markReplacing(fingerprintsOf(kLoaded), notices).ok());
  EXPECT_TRUE(fileExists(moved + "/" + std::string(kJournalName)));
  writer.remove();
  EXPECT_FALSE(fileExists(moved + "/" + std::string(kJournalName)));
  ASSERT_EQ(rename(moved.c_str(), journal.folder.path().c_str()), 0);
  EXPECT_EQ(journal.err.str(), "");
}

// Without a run identity no journal can be written: the command is not
// kept, said at once, and nothing is left in the folder.
TEST(JournalTest, NoRandomIdentityKeepsNoCommand) {
  JournalFixture journal;
  NoRandomness noRandom;
  Journal writer(testCheck(), realFileSystem(), noRandom);
  journal.place(writer);
  StringList hotel = listOf({"Faro", "Mar", "D", "3", "80"});
  const JournalChain chains[] = {{kHotelsFile, hotel.getHead()}};
  EXPECT_FALSE(journal.record(writer, "AH", chains));
  EXPECT_EQ(journal.err.str(),
            "reviews: AH was not kept: cannot write the journal " +
                journal.path() +
                ": cannot draw a random identity for this run: Function not "
                "implemented\n");
  EXPECT_TRUE(folderEntries(journal.folder.path()).empty());
}

// A file edited since holds back only what touches it; the rest comes back,
// and what is held back is kept, each entry with an id.
TEST(JournalTest, AChangedFileHoldsBackOnlyTheCommandsTouchingIt) {
  struct Case {
    const char* what;
    int edited;
    std::string refused;  // the word the commands' check refuses
    std::size_t broughtBack;
    std::string kept;  // the command kept aside, if any
  } cases[] = {
      {"a file no command touched", kRestaurantsFile, "", 2, ""},
      {"the accounts", kAccountsFile, "", 1, "RG u"},
      {"the hotels, whose review then names no hotel", kHotelsFile, "RH", 1,
       "RH Faro, h"},
  };
  for (const Case& c : cases) {
    JournalFixture journal;
    journal.recordTwoCommands();
    std::vector<std::string> files = kLoaded;
    files[c.edited] = c.edited == kHotelsFile ? "x\n" : files[c.edited] + "x\n";
    auto values = journal.settle(files, TestCheck(c.refused));
    std::size_t back = (values[kProfilesFile].empty() ? 0 : 1) +
                       (values[kHotelReviewsFile].empty() ? 0 : 1);
    EXPECT_EQ(back, c.broughtBack) << c.what;
    std::vector<std::string> aside = journal.setAside();
    if (c.kept.empty()) {
      EXPECT_TRUE(aside.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(aside.size(), 1u) << c.what;
    JournalContents kept = parseJournal(readFile(aside[0]), testCheck());
    ASSERT_EQ(kept.commands.size(), 1u) << c.what;
    // Under the identity it was recorded with: the first or second of its
    // run.
    EXPECT_TRUE(kept.commands[0].id.run.known()) << c.what;
    EXPECT_EQ(kept.commands[0].id.number, c.kept == "RG u" ? 1u : 2u);
    EXPECT_EQ(testCheck().describe(kept.commands[0]), c.kept) << c.what;
    EXPECT_NE(journal.err.str().find("kept in " + aside[0]), std::string::npos)
        << journal.err.str();
  }
}

// One identity is one command: an entry written again under it (a journal
// of any version) is applied once, and said; two reviews alike under two
// identities are two reviews.
TEST(JournalTest, AnEntryWrittenTwiceIsAppliedOnce) {
  RunId run;
  run.bytes.fill(0x42);
  StringList review = listOf({"Faro", "h", "5", ""});
  const JournalChain rating[] = {{kHotelReviewsFile, review.getHead()}};
  const std::string v2 =
      journalHeader(run) + markEntry({}, fingerprintsOf(kLoaded));
  const std::string v1 = journalOfVersion1(kLoaded, 7);
  const std::string v1Hotel = v1.substr(v1.rfind(kEntryMarker));
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t hotels;
    std::size_t reviews;
    std::string err;
  } cases[] = {
      {"version 2, the same identity",
       v2 + commandEntry({run, 1}, "RH", rating) +
           commandEntry({run, 1}, "RH", rating),
       0, 1,
       "reviews: brought back 1 command of an earlier run\n"
       "reviews: the journal {} holds 1 entry twice (RH Faro, h); the copy "
       "was not applied\n"},
      {"version 2, two identities",
       v2 + commandEntry({run, 1}, "RH", rating) +
           commandEntry({run, 2}, "RH", rating),
       0, 2, "reviews: brought back 2 commands of an earlier run\n"},
      {"version 1, the same number", v1 + v1Hotel + v1Hotel, 1, 0,
       "reviews: brought back 1 command of an earlier run\n"
       "reviews: the journal {} holds 2 entries twice (AH Faro, Mar; AH "
       "Faro, Mar); the copies were not applied\n"},
  };
  for (const Case& c : cases) {
    JournalFixture journal;
    writeFile(journal.path(), c.bytes);
    auto values = journal.settle(kLoaded, TestCheck());
    EXPECT_EQ(values[kHotelsFile].size(), 5 * c.hotels) << c.what;
    EXPECT_EQ(values[kHotelReviewsFile].size(), 4 * c.reviews) << c.what;
    std::string err = c.err;
    if (std::size_t at = err.find("{}"); at != std::string::npos) {
      err.replace(at, 2, journal.path());
    }
    EXPECT_EQ(journal.err.str(), err) << c.what;
    EXPECT_TRUE(journal.setAside().empty()) << c.what;
    // What goes on in this run's journal holds each command once.
    EXPECT_EQ(
        parseJournal(readFile(journal.path()), testCheck()).commands.size(),
        c.hotels + c.reviews)
        << c.what;
  }
}

// A save that died after replacing the profiles and the hotel reviews but
// not the accounts: settling gives the accounts the registration's account
// alone, and so does each settling after it, however often the journal is
// carried on.
TEST(JournalTest, EachFileIsGivenOnlyWhatItLacksEachTimeItIsCarriedOn) {
  JournalFixture journal;
  std::vector<std::string> written = kLoaded;
  written[kProfilesFile] += "u\nU\nR\nu@x\n";
  written[kHotelReviewsFile] += "Faro\nh\n5\n\n";
  {
    Journal writer(testCheck());
    journal.place(writer);
    ASSERT_EQ(JournalFixture::recordTwoCommandsIn(writer), 2);
    std::vector<std::string> all = written;
    all[kAccountsFile] += "u\nu@x\nSECRET\n";
    Notices notices;
    ASSERT_TRUE(writer.markReplacing(fingerprintsOf(all), notices).ok());
  }
  std::vector<std::string> onDisk = written;  // the accounts as loaded
  for (int settling = 1; settling <= 3; ++settling) {
    journal.err.str("");
    auto values = journal.settle(onDisk);
    EXPECT_TRUE(values[kProfilesFile].empty()) << "settling " << settling;
    EXPECT_EQ(values[kAccountsFile], (Values{"u", "u@x", "SECRET"}))
        << "settling " << settling;
    EXPECT_TRUE(values[kHotelReviewsFile].empty()) << "settling " << settling;
    EXPECT_EQ(journal.err.str(),
              "reviews: brought back 1 command of an earlier run\n")
        << "settling " << settling;
    // Whole, under its own identity.
    JournalContents now = parseJournal(readFile(journal.path()), testCheck());
    ASSERT_EQ(now.commands.size(), 1u);
    EXPECT_EQ(now.commands[0].chains.size(), 2u);
    EXPECT_EQ(now.commands[0].id.number, 1u);
  }
}

// A run that dies after keeping something aside but before letting its
// journal go: the next one keeps the same, once.
TEST(JournalTest, WhatIsKeptAsideIsKeptOnceAcrossAKill) {
  JournalFixture journal;
  journal.recordTwoCommands();
  const std::string bytes = readFile(journal.path());
  std::vector<std::string> edited = kLoaded;
  edited[kAccountsFile] += "x\n";
  journal.settle(edited);
  std::vector<std::string> first = journal.setAside();
  ASSERT_EQ(first.size(), 1u);
  writeFile(journal.path(), bytes);  // as if the journal had not been let go
  journal.err.str("");
  journal.settle(edited);
  EXPECT_EQ(journal.setAside(), first);
  EXPECT_NE(journal.err.str().find("kept in " + first[0]), std::string::npos)
      << journal.err.str();
}

// What is kept aside is named after the journal's run and the run that
// kept it, and is never put in place of a file already there: a file of
// that name stops the run, and stays as it was.
TEST(JournalTest, ASetAsideFileNamesBothRunsAndReplacesNothing) {
  // The settling run's identity, known in advance.
  class Fixed : public RandomSource {
    Status fill(std::span<unsigned char> bytes) override {
      std::memset(bytes.data(), 0x33, bytes.size());
      return Status();
    }
  } fixed;
  RunId settling;
  settling.bytes.fill(0x33);
  std::vector<std::string> edited = kLoaded;
  edited[kAccountsFile] += "x\n";
  for (bool planted : {false, true}) {
    JournalFixture journal;
    journal.recordTwoCommands();
    const RunId recording =
        parseJournal(readFile(journal.path()), testCheck()).run;
    const std::string name = setAsideName(recording, settling);
    if (planted) writeFile(journal.folder / name, "someone's");
    journal.settle(edited, testCheck(), fixed, !planted);
    if (planted) {
      EXPECT_EQ(readFile(journal.folder / name), "someone's");
      EXPECT_TRUE(fileExists(journal.path()));
      EXPECT_EQ(journal.err.str(),
                "reviews: cannot keep aside what was not applied of the "
                "journal " +
                    journal.path() + ": File exists\n");
      continue;
    }
    EXPECT_EQ(journal.setAside(),
              std::vector<std::string>{journal.folder / name});
    EXPECT_EQ(parseJournal(readFile(journal.folder / name), testCheck())
                  .commands.size(),
              1u);
  }
}

// Damage hides nothing: what came before it comes back, and everything
// else, the damaged bytes included, is kept aside.
TEST(JournalTest, DamageKeepsWhatItCannotApply) {
  JournalFixture journal;
  journal.recordTwoCommands();
  std::string bytes = readFile(journal.path());
  JournalContents whole = parseJournal(bytes, testCheck());
  // The first byte of the registration's payload.
  std::size_t at = bytes.find(kEntryMarker, journalHeader({}).size() + 1) + 20;
  bytes[at] ^= 0x01;
  writeFile(journal.path(), bytes);
  auto values = journal.settle(kLoaded);
  for (const Values& list : values) EXPECT_TRUE(list.empty());
  EXPECT_FALSE(fileExists(journal.path()));
  std::vector<std::string> aside = journal.setAside();
  ASSERT_EQ(aside.size(), 1u);
  JournalContents kept = parseJournal(readFile(aside[0]), testCheck());
  ASSERT_EQ(kept.commands.size(), 2u);
  EXPECT_TRUE(kept.commands[0].unreadable);
  EXPECT_EQ(testCheck().describe(kept.commands[1]), "RH Faro, h");
  EXPECT_EQ(journal.err.str(),
            "reviews: the journal " + journal.path() +
                " is damaged: 1 entry could not be read, and 1 command after "
                "the damage was not applied\n"
                "reviews: what was not applied is kept in " +
                aside[0] +
                "; to apply it, leave this run with E, then run 'reviews "
                "--recover " +
                aside[0] + "'\n");
}

TEST(JournalTest, OnlyAJournalItsOwnerAloneCouldWriteIsTrusted) {
  struct stat base {};
  base.st_mode = S_IFREG | 0600;
  auto with = [&base](mode_t mode, uid_t owner) {
    struct stat info = base;
    info.st_mode = mode;
    info.st_uid = owner;
    return info;
  };
  struct Case {
    struct stat info;
    uid_t runner;
    bool trusted;
  } cases[] = {
      {with(S_IFREG | 0600, 1000), 1000, true},
      {with(S_IFREG | 0644, 0), 1000, true},
      {with(S_IFREG | 0600, 1000), 0, false},  // a user's, for root
      {with(S_IFREG | 0600, 1001), 1000, false},
      {with(S_IFREG | 0620, 1000), 1000, false},
      {with(S_IFREG | 0602, 0), 0, false},
      {with(S_IFDIR | 0700, 1000), 1000, false},
      {with(S_IFIFO | 0600, 1000), 1000, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(distrustOf(c.info, c.runner).empty(), c.trusted)
        << std::oct << c.info.st_mode << std::dec << " of " << c.info.st_uid
        << " for " << c.runner;
  }
}

// Something that is not a regular file in the journal's place is set
// aside, unread and unapplied.
TEST(JournalTest, WhatIsNoJournalFileIsSetAside) {
  for (bool link : {false, true}) {
    JournalFixture journal;
    if (link) {
      writeFile(journal.folder / "elsewhere", "x");
      ASSERT_EQ(symlink("elsewhere", journal.path().c_str()), 0);
    } else {
      mkdir(journal.path().c_str(), 0700);
    }
    journal.settle(kLoaded);
    std::vector<std::string> aside = journal.setAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(
        journal.err.str(),
        "reviews: the journal " + journal.path() + " was not applied: " +
            (link ? "it is a symbolic link" : "it is not a regular file") +
            "; it is kept as " + aside[0] + "\n");
    EXPECT_FALSE(fileExists(journal.path()));
  }
}

// A command the journal cannot keep is refused, each time, and the next
// one tries again.
TEST(JournalTest, ACommandThatCannotBeKeptIsRefusedEachTime) {
  JournalFixture journal;
  const std::string target = journal.folder / "elsewhere";
  ASSERT_EQ(symlink(target.c_str(), journal.path().c_str()), 0);
  Journal writer(testCheck());
  journal.place(writer);
  StringList hotel = listOf({"Faro", "Mar", "D", "3", "80"});
  const JournalChain chains[] = {{kHotelsFile, hotel.getHead()}};
  const std::string refusal =
      "reviews: AH was not kept: cannot write the journal " + journal.path() +
      ": File exists\n";
  EXPECT_FALSE(journal.record(writer, "AH", chains));
  EXPECT_FALSE(journal.record(writer, "AH", chains));
  EXPECT_EQ(journal.err.str(), refusal + refusal);
  EXPECT_FALSE(fileExists(target));
  unlink(journal.path().c_str());
  EXPECT_TRUE(journal.record(writer, "AH", chains));
  journal.sync(writer);
  EXPECT_EQ(parseJournal(readFile(journal.path()), testCheck()).commands.size(),
            1u);
}

// A sync that fails cannot take back the commands already made: they are
// named, and the journal is written anew whole; when that fails too, the
// run says its work now hangs on its save.
TEST(JournalTest, AFailedSyncNamesWhatIsNotSafeAndWritesTheJournalAnew) {
  struct Case {
    const char* what;
    int failures;  // the sync, then the calls after it
    std::string err;
  } cases[] = {
      {"the sync", 1,
       ": Input/output error; not yet safe from a crash: RG u; RH Faro, h; "
       "writing the journal anew\n"},
      {"the sync and the new journal", 2,
       ": Input/output error; not yet safe from a crash: RG u; RH Faro, h; "
       "writing the journal anew\n"
       "reviews: cannot rewrite the journal {}: Input/output error; this "
       "run's work now depends on the save at its end\n"},
  };
  for (const Case& c : cases) {
    JournalFixture journal;
    FailingFileSystem failing;
    Journal writer(testCheck(), failing);
    journal.place(writer);
    ASSERT_EQ(JournalFixture::recordTwoCommandsIn(writer), 2);
    // Counted afresh: the sync is the first call, the rewrite's first the
    // second.
    std::vector<long> failAt;
    for (int i = 1; i <= c.failures; ++i) failAt.push_back(i);
    failing.restart({.failAt = failAt});
    journal.sync(writer);
    std::string err = c.err;
    if (std::size_t at = err.find("{}"); at != std::string::npos) {
      err.replace(at, 2, journal.path());
    }
    EXPECT_EQ(journal.err.str(),
              "reviews: cannot sync the journal " + journal.path() + err)
        << c.what;
    EXPECT_EQ(failing.calls().front(), "fdatasync") << c.what;
    // Whole in either case: the rewrite replaces it only once written.
    EXPECT_EQ(
        parseJournal(readFile(journal.path()), testCheck()).commands.size(), 2u)
        << c.what;
    EXPECT_EQ(writer.dirty(), c.failures > 1) << c.what;
  }
}
