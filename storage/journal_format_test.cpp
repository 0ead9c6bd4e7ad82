#include "storage/journal_format.h"

#include <gtest/gtest.h>

#include "testing/journal_helpers.h"
#include "testing/legacy_journal.h"
#include "testing/session.h"

namespace {

// A journal of a mark and four commands, and where each entry starts.
struct FourCommands {
  std::string bytes;
  std::vector<std::size_t> starts;

  FourCommands() {
    bytes = journalHeader();
    add(markEntry(fingerprintsOf(kLoaded)));
    for (uint32_t id = 1; id <= 4; ++id) {
      StringList hotel =
          listOf({"Faro", "Hotel " + std::to_string(id), "D", "3", "80"});
      const JournalChain chains[] = {{kHotelsFile, hotel.getHead()}};
      add(commandEntry(id, chains));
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
  ASSERT_EQ(contents.marks.size(), 1u);
  EXPECT_EQ(contents.marks[0].files, fingerprintsOf(kLoaded));
  ASSERT_EQ(contents.commands.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(contents.commands[i].id, i + 1);
    EXPECT_EQ(contents.commands[i].seq, i + 1);
    ASSERT_EQ(contents.commands[i].chains.size(), 1u);
    EXPECT_EQ(contents.commands[i].chains[0].file, kHotelsFile);
    EXPECT_EQ(contents.commands[i].chains[0].values[1],
              "Hotel " + std::to_string(i + 1));
  }
  EXPECT_TRUE(contents.damaged.empty());
  EXPECT_FALSE(contents.tornEnd);

  // Kept bytes and a command written again read back the same.
  std::string again = journalHeader() + commandEntry(contents.commands[2], 7) +
                      unreadableEntry(8, "\xF5 broken");
  JournalContents reread = parseJournal(again, testCheck());
  ASSERT_EQ(reread.commands.size(), 2u);
  EXPECT_EQ(reread.commands[0].id, 7u);
  EXPECT_EQ(reread.commands[0].chains[0].values,
            contents.commands[2].chains[0].values);
  EXPECT_TRUE(reread.commands[1].unreadable);
  EXPECT_EQ(reread.commands[1].kept, "\xF5 broken");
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
  std::string later = journalHeader();
  later[kJournalMagic.size()] = 2;
  JournalContents contents = parseJournal(later + markEntry({}), testCheck());
  EXPECT_FALSE(contents.known);
  EXPECT_EQ(contents.version, 2u);
  EXPECT_TRUE(contents.marks.empty());
  // A header cut short is a journal that never got an entry.
  for (std::size_t length = 1; length < journalHeader().size(); ++length) {
    JournalContents cut =
        parseJournal(journalHeader().substr(0, length), testCheck());
    EXPECT_TRUE(cut.known && cut.marks.empty() && cut.damaged.empty())
        << length;
  }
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
