// The bytes of a journal file, and what they read back as. Pure: no file is
// touched here.
//
// A journal opens with kJournalMagic and its format version (four bytes).
// Then come entries, each: kEntryMarker, a checksum (eight bytes, XXH3 of
// what follows it), its payload's size (four bytes), that size with every
// bit flipped (four bytes), and the payload. The payload's first byte says
// what it is: a mark (the fingerprints of the six files in one state), a
// command (its id and the values it handed over to each list), or damaged
// bytes a reader kept (in a set-aside journal only). Numbers are
// little-endian.
//
// Reading back: a last entry shorter than its size says, running to the end
// of the file, is torn (the run died while writing it) and reads as absent.
// A whole entry that fails its checksum is damage, last or not; the reader
// goes on at the next marker, so that it can count what did not read and
// keep it. A file without the magic is the headerless format of earlier
// runs (version 0: no marker, a 64-bit hash of this program's own, see
// legacyFingerprintOf), read the same way except that damage ends it.

#ifndef REVIEWS_STORAGE_JOURNAL_FORMAT_H_
#define REVIEWS_STORAGE_JOURNAL_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_node.h"
#include "storage/data_file_names.h"
#include "storage/fingerprint.h"

inline constexpr std::string_view kJournalMagic = "reviews journal\n";
inline constexpr uint32_t kJournalVersion = 1;
// Bytes UTF-8 text never holds, around two letters: rare in any payload.
inline constexpr std::string_view kEntryMarker = "\xF5JE\xF5";

using Fingerprints = std::array<Fingerprint, kDataFileCount>;

// The values one command handed over to the list of data file `file`.
struct JournalChain {
  int file;
  const StringNode* head;
};

struct JournalValues {
  int file;
  std::vector<std::string> values;
};

struct JournalMark {
  Fingerprints files;
  std::size_t seq;  // its place among all entries, damaged ones included
};

struct JournalCommand {
  std::size_t seq = 0;
  uint32_t id = 0;
  std::string word;  // the command that made it; empty when none is known
  std::vector<JournalValues> chains;
  // Bytes that did not read as an entry, kept by an earlier reader: never
  // applied, kept for a person to look at.
  bool unreadable = false;
  std::string kept;
};

// A stretch of bytes that did not read, where `entries` entries began.
struct JournalDamage {
  std::size_t seq;
  std::size_t entries;
  std::string bytes;
};

struct JournalContents {
  uint32_t version = kJournalVersion;
  bool known = true;  // false: a version this program does not read
  std::vector<JournalMark> marks;
  std::vector<JournalCommand> commands;
  std::vector<JournalDamage> damaged;
  bool tornEnd = false;

  // The place of the first damage, or past every entry.
  std::size_t firstDamageSeq() const;
  // How many entries did not read.
  std::size_t unreadableEntries() const;
};

class CommandCheck;

// The journal `bytes`; the commands of a version that did not record their
// word are named by `words`.
JournalContents parseJournal(std::string_view bytes, const CommandCheck& words);

// The opening of a journal of the current format.
std::string journalHeader();
std::string markEntry(const Fingerprints& files);
// A command from the chains it handed over.
std::string commandEntry(uint32_t id, std::span<const JournalChain> chains);
// A command as read back, with only the chains `chains` names (all when
// empty), or its kept bytes when it is unreadable.
std::string commandEntry(const JournalCommand& command, uint32_t id,
                         std::span<const int> chains = {});
std::string unreadableEntry(uint32_t id, std::string_view bytes);

#endif  // REVIEWS_STORAGE_JOURNAL_FORMAT_H_
