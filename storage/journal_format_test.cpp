#include "storage/journal_format.h"

#include <gtest/gtest.h>

#include <chrono>

#include "testing/journal_helpers.h"
#include "testing/legacy_journal.h"
#include "testing/session.h"

namespace {

// A run's identity, all of its bytes `fill`.
RunId runOf(uint8_t fill) {
  RunId run;
  run.bytes.fill(fill);
  return run;
}

// A journal of a mark and four commands, and where each entry starts.
struct FourCommands {
  RunId run = runOf(0x5A);
  std::string bytes;
  std::vector<std::size_t> starts;

  FourCommands() {
    bytes = journalHeader(run);
    add(markEntry({}, fingerprintsOf(kLoaded)));
    for (uint32_t id = 1; id <= 4; ++id) {
      StringList hotel =
          listOf({"Faro", "Hotel " + std::to_string(id), "D", "3", "80"});
      const JournalChain chains[] = {{kHotelsFile, hotel.getHead()}};
      add(commandEntry({run, id}, "AH", chains));
    }
  }
  void add(const std::string& entry) {
    starts.push_back(bytes.size());
    bytes += entry;
  }
};

}  // namespace

TEST(JournalFormatTest, ReadsBackWhatWasWritten) {
  FourCommands journal;
  JournalContents contents = parseJournal(journal.bytes, testCheck());
  EXPECT_EQ(contents.version, kJournalVersion);
  EXPECT_EQ(contents.run, journal.run);
  ASSERT_EQ(contents.marks.size(), 1u);
  EXPECT_EQ(contents.marks[0].files, fingerprintsOf(kLoaded));
  EXPECT_EQ(contents.marks[0].through, 0u);
  ASSERT_EQ(contents.commands.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(contents.commands[i].id, (EntryId{journal.run, i + 1}));
    EXPECT_EQ(contents.commands[i].word, "AH");
    EXPECT_EQ(contents.commands[i].seq, i + 1);
    ASSERT_EQ(contents.commands[i].chains.size(), 1u);
    EXPECT_EQ(contents.commands[i].chains[0].file, kHotelsFile);
    EXPECT_EQ(contents.commands[i].chains[0].values[1],
              "Hotel " + std::to_string(i + 1));
  }
  EXPECT_TRUE(contents.damaged.empty());
  EXPECT_FALSE(contents.tornEnd);

  // A command carried into a journal of another run keeps its identity and
  // word; kept bytes read back as they were, markers and all.
  const RunId later = runOf(0xF5);
  const std::string broken = "\xF5 broken \xF5JE\xF5";
  std::string again = journalHeader(later) +
                      commandEntry(contents.commands[2]) +
                      unreadableEntry({later, 1}, broken);
  JournalContents reread = parseJournal(again, testCheck());
  EXPECT_EQ(reread.run, later);
  ASSERT_EQ(reread.commands.size(), 2u);
  EXPECT_EQ(reread.commands[0].id, (EntryId{journal.run, 3}));
  EXPECT_EQ(reread.commands[0].word, "AH");
  EXPECT_EQ(reread.commands[0].chains[0].values,
            contents.commands[2].chains[0].values);
  EXPECT_TRUE(reread.commands[1].unreadable);
  EXPECT_EQ(reread.commands[1].kept, broken);
  EXPECT_EQ(reread.commands[1].id, (EntryId{later, 1}));
  EXPECT_TRUE(reread.damaged.empty());
}

// A run killed while appending leaves any prefix of its last entry: that
// reads as the whole entries before it, a normal end.
TEST(JournalFormatTest, ATornEndIsANormalEnd) {
  FourCommands journal;
  for (std::size_t length = 0; length <= journal.bytes.size(); ++length) {
    JournalContents torn = parseJournal(
        std::string_view(journal.bytes).substr(0, length), testCheck());
    std::size_t whole = 0;
    for (std::size_t entry = 0; entry < journal.starts.size(); ++entry) {
      std::size_t end = entry + 1 < journal.starts.size()
                            ? journal.starts[entry + 1]
                            : journal.bytes.size();
      if (end <= length) whole = entry + 1;
    }
    EXPECT_TRUE(torn.damaged.empty()) << "length " << length;
    EXPECT_EQ(torn.marks.size() + torn.commands.size(), whole)
        << "length " << length;
  }
}

// A power cut can keep a journal's new size without the bytes written into
// it, which then read as zeros up to the end: in every version that is the
// end a kill at that byte leaves, never damage.
TEST(JournalFormatTest, ZerosUpToTheEndAreATornEnd) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"version 2", FourCommands().bytes},
      {"version 1", journalOfVersion1(kLoaded, 7, true)},
      {"version 0", legacyJournal(kLoaded)},
  };
  for (const Case& c : cases) {
    for (std::size_t length = 0; length <= c.bytes.size(); ++length) {
      const std::string kept = c.bytes.substr(0, length);
      JournalContents killed = parseJournal(kept, testCheck());
      // Zeros to the size it would have had, or to the end of a block.
      for (std::size_t zeros :
           {c.bytes.size() - length + 1, c.bytes.size() - length + 4096}) {
        JournalContents cut =
            parseJournal(kept + std::string(zeros, '\0'), testCheck());
        EXPECT_TRUE(cut.known) << c.what << ", length " << length;
        EXPECT_TRUE(cut.damaged.empty()) << c.what << ", length " << length;
        EXPECT_TRUE(cut.tornEnd) << c.what << ", length " << length;
        EXPECT_EQ(cut.marks.size(), killed.marks.size())
            << c.what << ", length " << length;
        EXPECT_EQ(cut.commands.size(), killed.commands.size())
            << c.what << ", length " << length;
      }
    }
  }
}

// A flipped byte is damage wherever it is, the last entry included; the
// reader goes on at the next marker, so the entries after it read.
TEST(JournalFormatTest, DamageIsCountedAndTheEntriesAfterItRead) {
  FourCommands journal;
  for (std::size_t entry = 1; entry < journal.starts.size(); ++entry) {
    std::size_t end = entry + 1 < journal.starts.size()
                          ? journal.starts[entry + 1]
                          : journal.bytes.size();
    for (std::size_t at = journal.starts[entry]; at < end; ++at) {
      std::string damaged = journal.bytes;
      damaged[at] ^= 0x01;
      JournalContents read = parseJournal(damaged, testCheck());
      ASSERT_EQ(read.damaged.size(), 1u) << "byte " << at;
      EXPECT_EQ(read.unreadableEntries(), 1u) << "byte " << at;
      EXPECT_EQ(read.firstDamageSeq(), entry) << "byte " << at;
      EXPECT_EQ(
          read.damaged[0].bytes,
          damaged.substr(journal.starts[entry], end - journal.starts[entry]))
          << "byte " << at;
      EXPECT_EQ(read.commands.size(), 3u) << "byte " << at;
      EXPECT_FALSE(read.tornEnd) << "byte " << at;
    }
  }
  // Garbage where entries should be: one stretch, its entries counted by
  // their markers.
  std::string garbled = journal.bytes;
  for (std::size_t at = journal.starts[1] + 4; at < journal.starts[3]; ++at) {
    if (at >= journal.starts[2] + 4 || at < journal.starts[2])
      garbled[at] = 'x';
  }
  JournalContents read = parseJournal(garbled, testCheck());
  ASSERT_EQ(read.damaged.size(), 1u);
  EXPECT_EQ(read.unreadableEntries(), 2u);
  EXPECT_EQ(read.commands.size(), 2u);
}

TEST(JournalFormatTest, VersionsItDoesNotKnowAreNotRead) {
  const std::string header = journalHeader(runOf(7));
  std::string later = header;
  later[kJournalMagic.size()] = 3;
  JournalContents contents =
      parseJournal(later + markEntry({}, {}), testCheck());
  EXPECT_FALSE(contents.known);
  EXPECT_EQ(contents.version, 3u);
  EXPECT_TRUE(contents.marks.empty());
  // A header cut short is a journal that never got an entry.
  for (std::size_t length = 1; length < header.size(); ++length) {
    JournalContents cut = parseJournal(header.substr(0, length), testCheck());
    EXPECT_TRUE(cut.known && cut.marks.empty() && cut.damaged.empty())
        << length;
  }
}

// A damaged run identity would name the wrong run: the header is checked
// like an entry, and its damage holds back everything after it.
TEST(JournalFormatTest, ADamagedHeaderIsDamageBeforeEveryEntry) {
  FourCommands journal;
  std::string damaged = journal.bytes;
  damaged[kJournalMagic.size() + 4] ^= 0x01;
  JournalContents read = parseJournal(damaged, testCheck());
  EXPECT_FALSE(read.run.known());
  EXPECT_EQ(read.firstDamageSeq(), 0u);
  EXPECT_EQ(read.unreadableEntries(), 1u);
  EXPECT_EQ(read.commands.size(), 4u);
  EXPECT_EQ(read.commands[0].seq, 2u);
}

// Each mark covers up to the entry it names, wherever the entries were
// carried; a mark naming an entry that is not before it covers what came
// before it.
TEST(JournalFormatTest, AMarkCoversUpToTheEntryItNames) {
  FourCommands journal;
  const RunId later = runOf(2);
  JournalContents first = parseJournal(journal.bytes, testCheck());
  std::string carried = journalHeader(later) + markEntry({}, {});
  for (const JournalCommand& command : first.commands) {
    carried += commandEntry(command);
  }
  carried += markEntry(first.commands[1].id, {});  // covers two of four
  carried += markEntry(first.commands[3].id, {});
  carried += markEntry({later, 9}, {});  // names no entry here
  JournalContents read = parseJournal(carried, testCheck());
  ASSERT_EQ(read.marks.size(), 4u);
  EXPECT_EQ(read.marks[0].through, 0u);
  EXPECT_EQ(read.marks[1].through, read.commands[1].seq + 1);
  EXPECT_EQ(read.marks[2].through, read.commands[3].seq + 1);
  EXPECT_EQ(read.marks[3].through, read.marks[3].seq);
}

// However crafted, a journal reads in time linear in its size: here a
// megabyte of entry headers, each claiming to run to the end, in either
// version that has markers.
TEST(JournalFormatTest, ReadingTakesLinearTime) {
  for (uint32_t version : {1u, 2u}) {
    std::string crafted = journalHeader(runOf(1));
    if (version == 1) {
      crafted = journalOfVersion1(kLoaded).substr(0, kJournalMagic.size());
      crafted += std::string("\x01\0\0\0", 4);
    }
    const std::size_t entries = (std::size_t{1} << 20) / 20;
    crafted += headersToTheEnd(entries);
    auto start = std::chrono::steady_clock::now();
    JournalContents read = parseJournal(crafted, testCheck());
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(read.version, version);
    EXPECT_EQ(read.unreadableEntries(), entries) << version;
    EXPECT_LT(took, std::chrono::seconds(2)) << version;
  }
}

// A journal of version 1 reads into the same form, each command named by
// the commands' classifier, each mark covering what was written before it.
TEST(JournalFormatTest, VersionOneReadsIntoTheSameForm) {
  const std::string bytes = journalOfVersion1(kLoaded, 7, true);
  JournalContents contents = parseJournal(bytes, testCheck());
  EXPECT_EQ(contents.version, 1u);
  EXPECT_FALSE(contents.run.known());
  ASSERT_EQ(contents.marks.size(), 1u);
  EXPECT_EQ(contents.marks[0].files, fingerprintsOf(kLoaded));
  EXPECT_EQ(contents.marks[0].through, 0u);
  ASSERT_EQ(contents.commands.size(), 2u);
  EXPECT_EQ(contents.commands[0].id, (EntryId{{}, 7}));
  EXPECT_EQ(contents.commands[0].word, "AH");
  EXPECT_EQ(contents.commands[1].word, "RH");
  EXPECT_EQ(contents.commands[1].chains[0].values,
            (Values{"Faro", "Mar", "5", "Bom"}));
  EXPECT_TRUE(
      parseJournal(bytes.substr(0, bytes.size() - 1), testCheck()).tornEnd);
}

// A journal left by a run of the previous version still comes back.
TEST(JournalFormatTest, TheHeaderlessFormatReadsAsVersionZero) {
  const std::string bytes = legacyJournal(kLoaded);
  JournalContents contents = parseJournal(bytes, testCheck());
  EXPECT_EQ(contents.version, 0u);
  ASSERT_EQ(contents.marks.size(), 1u);
  EXPECT_EQ(contents.marks[0].files,
            fingerprintsOf(kLoaded, legacyFingerprintOf));
  ASSERT_EQ(contents.commands.size(), 1u);
  EXPECT_EQ(contents.commands[0].word, "AH");
  EXPECT_EQ(contents.commands[0].chains[0].values,
            (Values{"Faro", "Mar", "D", "3", "80"}));
  // Torn, it ends early; damaged, the rest is kept as damage.
  EXPECT_TRUE(
      parseJournal(bytes.substr(0, bytes.size() - 1), testCheck()).tornEnd);
  std::string damaged = bytes;
  damaged[bytes.size() - 1] ^= 1;
  JournalContents read = parseJournal(damaged, testCheck());
  EXPECT_EQ(read.commands.size(), 0u);
  EXPECT_EQ(read.unreadableEntries(), 1u);
}
