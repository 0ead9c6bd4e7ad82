#include "storage/journal_format.h"

#include <algorithm>

#include "storage/command_check.h"

namespace {

// marker, checksum (8), size (4), the size again with every bit flipped
// (4); the checksum covers both sizes and the payload, which follow it side
// by side. The second size tells a damaged size, which could make an
// entry look cut off, from a torn end.
constexpr std::size_t kEntryHeader = 20;
constexpr std::size_t kFileHeader = 20;  // the magic and the version
// The headerless format: size (4), checksum (8).
constexpr std::size_t kLegacyEntryHeader = 12;
constexpr uint64_t kLegacyMarkSize = 1 + kDataFileCount * 16;

constexpr char kMark = 'M';
constexpr char kCommand = 'C';
constexpr char kUnreadable = 'D';

void putNumber(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

void putText(std::string& out, std::string_view text) {
  putNumber(out, text.size(), 4);
  out += text;
}

// Reads numbers and texts from a payload; any read past its end makes the
// whole payload unreadable.
struct Reader {
  std::string_view rest;
  bool ok = true;

  uint64_t number(int bytes) {
    if (rest.size() < static_cast<std::size_t>(bytes)) {
      ok = false;
      return 0;
    }
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
      value = (value << 8) | static_cast<unsigned char>(rest[i]);
    }
    rest.remove_prefix(static_cast<std::size_t>(bytes));
    return value;
  }

  std::string_view text() {
    uint64_t size = number(4);
    if (!ok || size > rest.size()) {
      ok = false;
      return {};
    }
    std::string_view value = rest.substr(0, size);
    rest.remove_prefix(size);
    return value;
  }
};

std::string entryOf(const std::string& payload) {
  std::string sized;
  sized.reserve(8 + payload.size());
  putNumber(sized, payload.size(), 4);
  putNumber(sized, ~static_cast<uint32_t>(payload.size()), 4);
  sized += payload;
  std::string entry(kEntryMarker);
  entry.reserve(kEntryHeader + payload.size());
  putNumber(entry, checksumOf(sized), 8);
  entry += sized;
  return entry;
}

// A value as a data file can hold it: one line, not ending in CR.
bool isStorable(std::string_view value) {
  return value.find('\n') == std::string_view::npos &&
         (value.empty() || value.back() != '\r');
}

bool parseMark(Reader& reader, uint32_t version, Fingerprints& files) {
  for (Fingerprint& file : files) {
    file.size = reader.number(8);
    if (version > 0) file.high = reader.number(8);
    file.low = reader.number(8);
  }
  return reader.ok && reader.rest.empty();
}

bool parseChains(Reader& reader, JournalCommand& command) {
  uint64_t chains = reader.number(1);
  for (uint64_t i = 0; reader.ok && i < chains; ++i) {
    uint64_t file = reader.number(1);
    uint64_t count = reader.number(4);
    // Each value takes at least its four bytes of size.
    if (!reader.ok || file >= kDataFileCount ||
        count > reader.rest.size() / 4) {
      return false;
    }
    JournalValues values{static_cast<int>(file), {}};
    for (uint64_t v = 0; reader.ok && v < count; ++v) {
      std::string_view value = reader.text();
      if (!isStorable(value)) return false;
      values.values.emplace_back(value);
    }
    command.chains.push_back(std::move(values));
  }
  return reader.ok && reader.rest.empty();
}

// One payload into `contents`; false when it does not read.
bool parsePayload(std::string_view payload, uint32_t version, std::size_t seq,
                  JournalContents& contents) {
  if (payload.empty()) return false;
  Reader reader{payload.substr(1)};
  switch (payload[0]) {
    case kMark: {
      JournalMark mark{{}, seq};
      if (!parseMark(reader, version, mark.files)) return false;
      contents.marks.push_back(mark);
      return true;
    }
    case kCommand: {
      // The headerless format always opens with a mark.
      if (version == 0 && contents.marks.empty()) return false;
      JournalCommand command;
      command.seq = seq;
      command.id = version == 0
                       ? static_cast<uint32_t>(contents.commands.size() + 1)
                       : static_cast<uint32_t>(reader.number(4));
      if (!parseChains(reader, command)) return false;
      contents.commands.push_back(std::move(command));
      return true;
    }
    case kUnreadable: {
      if (version == 0) return false;
      JournalCommand command;
      command.seq = seq;
      command.id = static_cast<uint32_t>(reader.number(4));
      if (!reader.ok) return false;
      command.unreadable = true;
      command.kept = std::string(reader.rest);
      contents.commands.push_back(std::move(command));
      return true;
    }
    default:
      return false;
  }
}

// Adds the bytes [from, to) as damage at entry place `seq`; damage right
// after damage is one stretch.
void addDamage(JournalContents& contents, std::string_view bytes,
               std::size_t seq, bool follows) {
  if (follows && !contents.damaged.empty()) {
    contents.damaged.back().entries += 1;
    contents.damaged.back().bytes += bytes;
    return;
  }
  contents.damaged.push_back({seq, 1, std::string(bytes)});
}

void parseLegacy(std::string_view bytes, JournalContents& contents) {
  contents.version = 0;
  std::size_t at = 0;
  std::size_t seq = 0;
  while (at < bytes.size()) {
    std::size_t left = bytes.size() - at;
    Reader header{bytes.substr(at, std::min(left, kLegacyEntryHeader))};
    uint64_t size = header.number(4);
    uint64_t checksum = header.number(8);
    // Every such journal opened with a mark of this size: anything else in
    // its place is not a journal cut short but something else entirely.
    bool plausible = at > 0 || size == kLegacyMarkSize || !header.ok;
    if (plausible &&
        (!header.ok || (size > 0 && size > left - kLegacyEntryHeader))) {
      contents.tornEnd = true;
      return;
    }
    if (!plausible) {
      addDamage(contents, bytes, seq, false);
      return;
    }
    std::string_view payload = bytes.substr(at + kLegacyEntryHeader, size);
    if (size == 0 || legacyFingerprintOf(payload).low != checksum ||
        !parsePayload(payload, 0, seq, contents)) {
      // Without markers there is no telling where the next entry starts.
      addDamage(contents, bytes.substr(at), seq, false);
      return;
    }
    at += kLegacyEntryHeader + size;
    ++seq;
  }
}

void parseCurrent(std::string_view bytes, JournalContents& contents) {
  std::size_t at = kFileHeader;
  std::size_t seq = 0;
  bool afterDamage = false;
  auto nextMarker = [&bytes](std::size_t from) {
    std::size_t found = bytes.find(kEntryMarker, from);
    return found == std::string_view::npos ? bytes.size() : found;
  };
  while (at < bytes.size()) {
    std::size_t left = bytes.size() - at;
    std::string_view start =
        bytes.substr(at, std::min(left, kEntryMarker.size()));
    std::size_t end = 0;  // where the entry at `at` ends when it reads
    if (start == kEntryMarker.substr(0, start.size())) {
      Reader header{bytes.substr(at + start.size(), 16)};
      uint64_t checksum = header.number(8);
      uint64_t size = header.number(4);
      uint64_t flipped = header.number(4);
      bool sizeRead = header.ok && size == (~flipped & 0xFFFFFFFFu);
      if ((!header.ok || (sizeRead && size > left - kEntryHeader)) &&
          nextMarker(at + 1) == bytes.size()) {
        contents.tornEnd = true;  // cut off while it was written
        return;
      }
      if (sizeRead && size <= left - kEntryHeader) {
        std::string_view sized = bytes.substr(at + 12, 8 + size);
        if (checksumOf(sized) == checksum &&
            parsePayload(sized.substr(8), kJournalVersion, seq, contents)) {
          end = at + kEntryHeader + size;
        }
      }
    }
    if (end == 0) {
      end = nextMarker(at + 1);
      addDamage(contents, bytes.substr(at, end - at), seq, afterDamage);
      afterDamage = true;
    } else {
      afterDamage = false;
    }
    at = end;
    ++seq;
  }
}

// Versions 0 and 1 did not record which command made an entry: the
// commands' own classifier names it, once, here.
void nameCommands(JournalContents& contents, const CommandCheck& words) {
  for (JournalCommand& command : contents.commands) {
    if (!command.unreadable) command.word = words.wordOf(command);
  }
}

}  // namespace

std::size_t JournalContents::firstDamageSeq() const {
  return damaged.empty() ? SIZE_MAX : damaged.front().seq;
}

std::size_t JournalContents::unreadableEntries() const {
  std::size_t entries = 0;
  for (const JournalDamage& damage : damaged) entries += damage.entries;
  return entries;
}

JournalContents parseJournal(std::string_view bytes,
                             const CommandCheck& words) {
  JournalContents contents;
  std::string header = journalHeader();
  if (!bytes.empty() && bytes.size() < header.size() &&
      std::string_view(header).starts_with(bytes)) {
    contents.tornEnd = true;  // the run died while making it
    return contents;
  }
  if (!bytes.starts_with(kJournalMagic)) {
    parseLegacy(bytes, contents);
    nameCommands(contents, words);
    return contents;
  }
  Reader version{bytes.substr(kJournalMagic.size(), 4)};
  contents.version = static_cast<uint32_t>(version.number(4));
  if (!version.ok) {
    contents.tornEnd = true;
    return contents;
  }
  if (contents.version != kJournalVersion) {
    contents.known = false;
    return contents;
  }
  parseCurrent(bytes, contents);
  nameCommands(contents, words);
  return contents;
}

std::string journalHeader() {
  std::string header(kJournalMagic);
  putNumber(header, kJournalVersion, 4);
  return header;
}

std::string markEntry(const Fingerprints& files) {
  std::string payload(1, kMark);
  for (const Fingerprint& file : files) {
    putNumber(payload, file.size, 8);
    putNumber(payload, file.high, 8);
    putNumber(payload, file.low, 8);
  }
  return entryOf(payload);
}

std::string commandEntry(uint32_t id, std::span<const JournalChain> chains) {
  std::string payload(1, kCommand);
  putNumber(payload, id, 4);
  putNumber(payload, chains.size(), 1);
  for (const JournalChain& chain : chains) {
    std::size_t count = 0;
    for (const StringNode* node = chain.head; node; node = node->next())
      ++count;
    putNumber(payload, static_cast<uint64_t>(chain.file), 1);
    putNumber(payload, count, 4);
    for (const StringNode* node = chain.head; node; node = node->next()) {
      putText(payload, node->value());
    }
  }
  return entryOf(payload);
}

std::string commandEntry(const JournalCommand& command, uint32_t id,
                         std::span<const int> chains) {
  if (command.unreadable) return unreadableEntry(id, command.kept);
  std::vector<int> all;
  if (chains.empty()) {
    for (std::size_t i = 0; i < command.chains.size(); ++i) {
      all.push_back(static_cast<int>(i));
    }
    chains = all;
  }
  std::string payload(1, kCommand);
  putNumber(payload, id, 4);
  putNumber(payload, chains.size(), 1);
  for (int index : chains) {
    const JournalValues& values =
        command.chains[static_cast<std::size_t>(index)];
    putNumber(payload, static_cast<uint64_t>(values.file), 1);
    putNumber(payload, values.values.size(), 4);
    for (const std::string& value : values.values) putText(payload, value);
  }
  return entryOf(payload);
}

std::string unreadableEntry(uint32_t id, std::string_view bytes) {
  std::string payload(1, kUnreadable);
  putNumber(payload, id, 4);
  payload += bytes;
  return entryOf(payload);
}
