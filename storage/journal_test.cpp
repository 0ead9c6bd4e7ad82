#include "storage/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "storage/temporary_file.h"
#include "testing/session.h"

namespace {

Fingerprints fingerprintsOf(const std::vector<std::string>& contents) {
  Fingerprints prints;
  for (int file = 0; file < kDataFileCount; ++file) {
    prints[file] = fingerprintOf(contents[file]);
  }
  return prints;
}

const std::vector<std::string> kLoaded = {"p\n", "a\n", "h\n", "", "", "r\n"};
const std::vector<std::string> kWritten = {"p\nP\n", "a\nA\n", "h\n",
                                           "",       "",       "r\n"};

// A journal in a scratch folder of two commands: one with a profile and an
// account (a registration), one with a hotel review.
struct JournalFixture {
  TempFolder folder;
  std::ostringstream err;

  std::string path() const { return folder / std::string(kJournalName); }

  void recordTwoCommands() {
    Journal journal(folder.path(), err);
    StringList profile = listOf({"P"});
    StringList account = listOf({"A"});
    StringList review = listOf({"Faro", "Hotel", "5", ""});
    const JournalChain registration[] = {{kProfilesFile, profile.getHead()},
                                         {kAccountsFile, account.getHead()}};
    const JournalChain rating[] = {{kHotelReviewsFile, review.getHead()}};
    auto loaded = [] { return fingerprintsOf(kLoaded); };
    journal.record(registration, loaded);
    journal.record(rating, loaded);
    journal.sync();
  }

  // Settles the journal against files that hold `contents`, and returns
  // the values each list then holds.
  std::array<Values, kDataFileCount> settle(
      const std::vector<std::string>& contents, bool expectOk = true) {
    Journal journal(folder.path(), err);
    StringList lists[kDataFileCount];
    std::array<StringList*, kDataFileCount> pointers;
    for (int file = 0; file < kDataFileCount; ++file) {
      pointers[file] = &lists[file];
    }
    EXPECT_EQ(journal.settle([&] { return fingerprintsOf(contents); },
                             [&] { return pointers; }),
              expectOk);
    std::array<Values, kDataFileCount> values;
    for (int file = 0; file < kDataFileCount; ++file) {
      values[file] = valuesOf(lists[file].getHead());
    }
    return values;
  }
};

}  // namespace

TEST(JournalTest, ReadsBackWhatWasRecorded) {
  JournalFixture journal;
  journal.recordTwoCommands();
  struct stat info;
  ASSERT_EQ(stat(journal.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // it holds passwords

  JournalContents contents = parseJournal(readFile(journal.path()));
  ASSERT_EQ(contents.marks.size(), 1u);
  EXPECT_EQ(contents.marks[0].files, fingerprintsOf(kLoaded));
  ASSERT_EQ(contents.commands.size(), 2u);
  ASSERT_EQ(contents.commands[0].size(), 2u);
  EXPECT_EQ(contents.commands[0][0].file, kProfilesFile);
  EXPECT_EQ(contents.commands[0][0].values, Values{"P"});
  EXPECT_EQ(contents.commands[0][1].file, kAccountsFile);
  EXPECT_EQ(contents.commands[1][0].file, kHotelReviewsFile);
  EXPECT_EQ(contents.commands[1][0].values,
            (Values{"Faro", "Hotel", "5", ""}));
  EXPECT_EQ(contents.wholeSize, readFile(journal.path()).size());
}

// A run killed while appending leaves any prefix of its last entry: what
// reads back is always the whole entries before it, never a piece.
TEST(JournalTest, ATornOrDamagedEndReadsAsTheWholeEntriesBeforeIt) {
  JournalFixture journal;
  journal.recordTwoCommands();
  const std::string bytes = readFile(journal.path());
  const JournalContents whole = parseJournal(bytes);
  std::size_t firstCommandEnd = 0;
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    JournalContents torn = parseJournal(std::string_view(bytes).substr(0, length));
    EXPECT_LE(torn.wholeSize, length);
    if (torn.commands.size() == 1 && firstCommandEnd == 0) {
      firstCommandEnd = torn.wholeSize;
    }
    std::size_t expected = length == bytes.size() ? 2
                           : firstCommandEnd != 0 ? 1
                                                  : 0;
    EXPECT_EQ(torn.commands.size(), expected) << "length " << length;
    EXPECT_EQ(torn.marks.size(), torn.wholeSize > 0 ? 1u : 0u);
  }
  // A flipped byte anywhere in the last entry drops that entry alone.
  for (std::size_t at = firstCommandEnd; at < bytes.size(); ++at) {
    std::string damaged = bytes;
    damaged[at] ^= 0x20;
    JournalContents read = parseJournal(damaged);
    EXPECT_EQ(read.commands.size(), 1u) << "byte " << at;
    EXPECT_EQ(read.wholeSize, firstCommandEnd);
  }
}

// Which values each file gets, given the marks it may match: the loaded
// state gets every command's values, the about-to-be-written state none.
TEST(JournalTest, EachFileGetsTheCommandsAfterTheMarkItMatches) {
  JournalContents contents;
  contents.marks.push_back({fingerprintsOf(kLoaded), 0});
  contents.commands.push_back({{kProfilesFile, {"P"}}, {kAccountsFile, {"A"}}});
  contents.marks.push_back({fingerprintsOf(kWritten), 1});

  struct Case {
    const char* what;
    std::vector<std::string> onDisk;
    int mismatch;
    Values profiles;
    Values accounts;
    int broughtBack;
  } cases[] = {
      {"as loaded", kLoaded, -1, {"P"}, {"A"}, 1},
      {"all replaced", kWritten, -1, {}, {}, 0},
      {"profiles replaced, the rename of accounts lost",
       {"p\nP\n", "a\n", "h\n", "", "", "r\n"}, -1, {}, {"A"}, 1},
      {"a file edited since", {"p\n", "a\nX\n", "h\n", "", "", "r\n"},
       kAccountsFile, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SettlePlan plan = planSettling(contents, fingerprintsOf(c.onDisk));
    EXPECT_EQ(plan.mismatch, c.mismatch) << c.what;
    Values profiles(plan.values[kProfilesFile].begin(),
                    plan.values[kProfilesFile].end());
    Values accounts(plan.values[kAccountsFile].begin(),
                    plan.values[kAccountsFile].end());
    EXPECT_EQ(profiles, c.profiles) << c.what;
    EXPECT_EQ(accounts, c.accounts) << c.what;
    EXPECT_EQ(plan.commandsBroughtBack, c.broughtBack) << c.what;
  }
}

TEST(JournalTest, SettlingBringsBackOnceAndGoesOnWithTheJournal) {
  JournalFixture journal;
  journal.recordTwoCommands();
  auto values = journal.settle(kLoaded);
  EXPECT_EQ(values[kProfilesFile], Values{"P"});
  EXPECT_EQ(values[kAccountsFile], Values{"A"});
  EXPECT_EQ(values[kHotelReviewsFile], (Values{"Faro", "Hotel", "5", ""}));
  EXPECT_EQ(journal.err.str(),
            "reviews: brought back 2 commands of an earlier run\n");
  // The settled journal stays until a save removes it; its records are not
  // doubled by a second look at the same files.
  EXPECT_TRUE(fileExists(journal.path()));
  EXPECT_EQ(parseJournal(readFile(journal.path())).commands.size(), 2u);
  journal.err.str("");
  values = journal.settle(kLoaded);
  EXPECT_EQ(values[kProfilesFile], Values{"P"});
}

TEST(JournalTest, AJournalThatFitsNoFileIsSetAsideUnapplied) {
  JournalFixture journal;
  journal.recordTwoCommands();
  const std::string bytes = readFile(journal.path());
  std::vector<std::string> edited = kLoaded;
  edited[kHotelsFile] = "edited by hand\n";
  auto values = journal.settle(edited);
  for (const Values& list : values) EXPECT_TRUE(list.empty());
  EXPECT_FALSE(fileExists(journal.path()));
  std::vector<std::string> entries = folderEntries(journal.folder.path());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].starts_with(kSetAsidePrefix));
  EXPECT_EQ(readFile(journal.folder / entries[0]), bytes);
  EXPECT_EQ(journal.err.str(),
            "reviews: the journal of an earlier run does not fit "
            "RegistoHoteis.txt, which changed since; nothing of it was "
            "applied, and it is kept as " +
                journal.folder / entries[0] + "\n");
}

TEST(JournalTest, AJournalThatCannotBeReadStopsTheRun) {
  JournalFixture journal;
  mkdir(journal.path().c_str(), 0700);
  journal.settle(kLoaded, false);
  EXPECT_EQ(journal.err.str(), "reviews: cannot read the journal " +
                                   journal.path() + ": not a regular file\n");
}

// A link in the journal's place is never followed: the journal cannot be
// made, which is said once, and the run goes on without it.
TEST(JournalTest, AJournalThatCannotBeMadeIsReportedOnceAndTheRunGoesOn) {
  JournalFixture journal;
  const std::string target = journal.folder / "elsewhere";
  ASSERT_EQ(symlink(target.c_str(), journal.path().c_str()), 0);
  journal.recordTwoCommands();
  EXPECT_EQ(journal.err.str(),
            "reviews: cannot create the journal " + journal.path() +
                ": Too many levels of symbolic links; commands from now on "
                "are saved only when this run ends\n");
  EXPECT_FALSE(fileExists(target));
}
