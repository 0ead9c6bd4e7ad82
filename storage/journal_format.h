// The bytes of a journal file, and what they read back as. Pure: no file is
// touched here. What the entries mean to settling and recovery is told in
// doc/storage.md; this is their layout. Numbers are little-endian.
//
// Version 2 (written): the header is kJournalMagic, the version (4 bytes),
// the identity of the run that wrote the file (16 bytes) and a checksum of
// those 36 bytes (8, XXH3-64). Then entries, each: kEntryMarker, then,
// escaped (every 0xF5 followed by 0x00, so that a marker never occurs inside
// an entry), a checksum (8, XXH3-64 of what follows it), the payload's size
// (4), that size with every bit flipped (4), and the payload. An entry's
// identity is a run's identity and its number in that run (8). Payloads:
//   'M' mark:    the identity of the last entry it covers (all zero: none),
//                then per data file its size (8) and 128-bit hash (16);
//   'C' command: its identity, its word (1-byte size, then the bytes), the
//                number of chains (1), and per chain its data file (1), the
//                number of values (4) and each value (4-byte size, bytes);
//   'D' kept:    an identity (all zero: none), then bytes an earlier reader
//                could not read (in a set-aside journal only).
//   'R' incident: in the journal of a --recover only, right after its
//                first mark: the set-aside file it recovers, by the
//                fingerprint of its bytes (size 8, hash 16) and its path
//                (4-byte size, bytes).
//
// Reading back: a last entry cut short (the run died while writing it)
// reads as absent, a torn end; so do zero bytes and nothing else up to the
// end, and a last entry cut where they begin (a power cut kept the file's
// size but not its last bytes). A whole entry that fails its checksum is
// damage, last or not; the reader goes on at the next marker, so that it can
// count what did not read and keep it. In version 2 an entry ends where its
// size says, what follows it up to the next marker being an entry whose
// marker was damaged, so each byte is read once: time linear in the file's
// size. A header that fails its checksum is damage before every entry.
//
// Version 1: the same without escaping, identities or words: its header is
// the magic and the version; a mark holds the fingerprints alone, a command
// and kept bytes a 4-byte number instead of an identity. Its reader
// checksums at most three times the file's size, so it too is linear. Version 0
// (no header): entries of a size (4) and a 64-bit hash of this program's own
// (8, see legacyFingerprintOf), then the payload, as version 1 but with
// 64-bit file hashes and no number; damage ends it. Commands of versions 0
// and 1 are named by the commands' own classifier as they are read.

#ifndef REVIEWS_STORAGE_JOURNAL_FORMAT_H_
#define REVIEWS_STORAGE_JOURNAL_FORMAT_H_

#include <array>
#include <compare>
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
inline constexpr uint32_t kJournalVersion = 2;
// Bytes UTF-8 text never holds, around two letters: rare in any payload.
inline constexpr std::string_view kEntryMarker = "\xF5JE\xF5";

using Fingerprints = std::array<Fingerprint, kDataFileCount>;

// In a mark, a file in none of the states it covers: no file is that long.
inline constexpr Fingerprint kNoState{UINT64_MAX, UINT64_MAX, UINT64_MAX};

// A run's identity: 128 random bits drawn once per run. All zero: none (the
// entries of versions 0 and 1).
struct RunId {
  std::array<uint8_t, 16> bytes{};

  bool known() const { return *this != RunId{}; }
  auto operator<=>(const RunId&) const = default;
};

// One entry's identity, the same in every journal it is carried into.
struct EntryId {
  RunId run;
  uint64_t number = 0;  // from 1 in each run; 0 with no run: none

  auto operator<=>(const EntryId&) const = default;
};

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
  std::size_t seq = 0;  // its place among all entries, damaged ones included
  EntryId last;         // the last entry it covers, as written
  // Where what it covers ends: the entries before this place.
  std::size_t through = 0;
};

struct JournalCommand {
  std::size_t seq = 0;
  EntryId id;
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

// The set-aside file a --recover journal recovers; no path: none.
struct JournalIncident {
  std::size_t seq = 0;
  Fingerprint bytes;
  std::string path;

  bool named() const { return !path.empty(); }
};

struct JournalContents {
  uint32_t version = kJournalVersion;
  bool known = true;  // false: a version this program does not read
  RunId run;          // the run that wrote it (version 2)
  std::vector<JournalMark> marks;
  std::vector<JournalCommand> commands;
  std::vector<JournalDamage> damaged;
  JournalIncident incident;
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

// The opening of a journal of the current format, written by run `run`:
// the magic, the version (4), the run (16) and their checksum (8).
inline constexpr std::size_t kJournalHeaderSize =
    kJournalMagic.size() + 4 + 16 + 8;
std::string journalHeader(const RunId& run);
// A mark of the six files holding `files`, covering up to entry `last`.
std::string markEntry(const EntryId& last, const Fingerprints& files);
// A command `word` from the chains it handed over.
std::string commandEntry(const EntryId& id, std::string_view word,
                         std::span<const JournalChain> chains);
// A command as read back, under its own identity, with only the chains
// `chains` names (all when empty), or its kept bytes when it is unreadable.
std::string commandEntry(const JournalCommand& command,
                         std::span<const int> chains = {});
std::string unreadableEntry(const EntryId& id, std::string_view bytes);
// The set-aside file at `path`, of fingerprint `bytes`, being recovered.
std::string incidentEntry(const Fingerprint& bytes, std::string_view path);

#endif  // REVIEWS_STORAGE_JOURNAL_FORMAT_H_
