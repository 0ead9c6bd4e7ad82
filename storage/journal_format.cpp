#include "storage/journal_format.h"

#include <algorithm>
#include <map>

#include "storage/command_check.h"

namespace {

// The checksum (8), the size (4) and the size again with every bit flipped
// (4): the checksum covers both sizes and the payload, which follow it side
// by side. The second size tells a damaged size, which could make an entry
// look cut off, from a torn end.
constexpr std::size_t kEntryHeader = 16;
constexpr std::size_t kVersionHeader = 20;  // the magic and the version
constexpr std::size_t kFileHeader = kVersionHeader + 16 + 8;
static_assert(kFileHeader == kJournalHeaderSize);
// The headerless format: size (4), checksum (8).
constexpr std::size_t kLegacyEntryHeader = 12;
constexpr uint64_t kLegacyMarkSize = 1 + kDataFileCount * 16;
constexpr char kEscape = '\xF5';

constexpr char kMark = 'M';
constexpr char kCommand = 'C';
constexpr char kUnreadable = 'D';
constexpr char kIncident = 'R';

// The low `bytes` bytes of `value`, least significant first.
void putNumber(std::string& out, uint64_t value, int bytes) {
  char little[8];
  for (int i = 0; i < bytes; ++i)
    little[i] = static_cast<char>(value >> (8 * i));
  out.append(little, static_cast<std::size_t>(bytes));
}

void setNumber(std::string& out, std::size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
  }
}

void putText(std::string& out, std::string_view text) {
  putNumber(out, text.size(), 4);
  out += text;
}

void putRun(std::string& out, const RunId& run) {
  out.append(reinterpret_cast<const char*>(run.bytes.data()), run.bytes.size());
}

void putId(std::string& out, const EntryId& id) {
  putRun(out, id.run);
  putNumber(out, id.number, 8);
}

// A command's word: at most 255 bytes, after its size.
void putWord(std::string& out, std::string_view word) {
  word = word.substr(0, 255);
  putNumber(out, word.size(), 1);
  out += word;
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

  std::string_view text(int sizeBytes = 4) {
    uint64_t size = number(sizeBytes);
    if (!ok || size > rest.size()) {
      ok = false;
      return {};
    }
    std::string_view value = rest.substr(0, size);
    rest.remove_prefix(size);
    return value;
  }

  RunId run() {
    RunId run;
    if (rest.size() < run.bytes.size()) {
      ok = false;
      return run;
    }
    std::copy_n(rest.begin(), run.bytes.size(), run.bytes.begin());
    rest.remove_prefix(run.bytes.size());
    return run;
  }

  // An identity in version 2; a bare 4-byte number in version 1.
  EntryId id(uint32_t version) {
    EntryId id;
    if (version >= 2) id.run = run();
    id.number = number(version >= 2 ? 8 : 4);
    return id;
  }
};

constexpr std::size_t kIdSize = 16 + 8;

// A payload of kind `kind` (kMark, kCommand ...) to be written into, in
// room for `size` more bytes, behind room for its entry's header: entryOf
// fills that in once the payload is whole, and no byte is copied twice.
std::string payloadOf(char kind, std::size_t size) {
  std::string framed;
  framed.reserve(kEntryHeader + 1 + size);
  framed.append(kEntryHeader, '\0');
  framed += kind;
  return framed;
}

// Takes escaped bytes from `bytes` at `used` into `body` until it holds
// `want` bytes; false when the bytes end first, or an escape is broken
// (`broken`).
bool unescapeUpTo(std::string_view bytes, std::size_t& used, std::size_t want,
                  std::string& body, bool& broken) {
  // Room for what it may take: no more than the bytes left, whatever a
  // damaged size claims.
  body.reserve(std::min(want, body.size() + (bytes.size() - used)));
  while (body.size() < want) {
    if (used == bytes.size()) return false;
    // Up to the next escape, the bytes are taken as they are, at once.
    std::string_view plain = bytes.substr(used, want - body.size());
    plain = plain.substr(0, plain.find(kEscape));
    if (!plain.empty()) {
      body += plain;
      used += plain.size();
      continue;
    }
    char byte = bytes[used++];
    if (byte == kEscape) {
      if (used == bytes.size()) return false;
      if (bytes[used++] != '\0') {
        broken = true;
        return false;
      }
    }
    body += byte;
  }
  return true;
}

// The entry of a payload made by payloadOf: the marker, then the header
// and the payload escaped, so that no marker can occur among them.
std::string entryOf(std::string& framed) {
  const std::size_t size = framed.size() - kEntryHeader;
  setNumber(framed, 8, size, 4);
  setNumber(framed, 12, ~static_cast<uint32_t>(size), 4);
  setNumber(framed, 0, checksumOf(std::string_view(framed).substr(8)), 8);
  std::string entry;
  entry.reserve(kEntryMarker.size() + framed.size() + framed.size() / 64 + 1);
  entry += kEntryMarker;
  // Between escapes, the bytes go as they are, at once.
  std::string_view rest = framed;
  std::size_t escape = rest.find(kEscape);
  while (escape != std::string_view::npos) {
    entry.append(rest.substr(0, escape + 1)).push_back('\0');
    rest.remove_prefix(escape + 1);
    escape = rest.find(kEscape);
  }
  entry += rest;
  return entry;
}

// A value as a data file can hold it: one line, not ending in CR.
bool isStorable(std::string_view value) {
  return value.find('\n') == std::string_view::npos &&
         (value.empty() || value.back() != '\r');
}

bool parseMark(Reader& reader, uint32_t version, JournalMark& mark) {
  if (version >= 2) mark.last = reader.id(version);
  for (Fingerprint& file : mark.files) {
    file.size = reader.number(8);
    if (version > 0) file.high = reader.number(8);
    file.low = reader.number(8);
  }
  return reader.ok && reader.rest.empty();
}

bool parseChains(Reader& reader, JournalCommand& command) {
  uint64_t chains = reader.number(1);
  // Each chain takes at least its five bytes of file and count.
  command.chains.reserve(std::min<uint64_t>(chains, reader.rest.size() / 5));
  for (uint64_t i = 0; reader.ok && i < chains; ++i) {
    uint64_t file = reader.number(1);
    uint64_t count = reader.number(4);
    // Each value takes at least its four bytes of size.
    if (!reader.ok || file >= kDataFileCount ||
        count > reader.rest.size() / 4) {
      return false;
    }
    JournalValues values{static_cast<int>(file), {}};
    values.values.reserve(count);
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
      JournalMark mark;
      mark.seq = seq;
      if (!parseMark(reader, version, mark)) return false;
      contents.marks.push_back(mark);
      return true;
    }
    case kCommand: {
      // The headerless format always opens with a mark.
      if (version == 0 && contents.marks.empty()) return false;
      JournalCommand command;
      command.seq = seq;
      if (version == 0) {
        command.id.number = contents.commands.size() + 1;
      } else {
        command.id = reader.id(version);
      }
      if (version >= 2) command.word = std::string(reader.text(1));
      if (!reader.ok || !parseChains(reader, command)) return false;
      contents.commands.push_back(std::move(command));
      return true;
    }
    case kUnreadable: {
      if (version == 0) return false;
      JournalCommand command;
      command.seq = seq;
      command.id = reader.id(version);
      if (!reader.ok) return false;
      command.unreadable = true;
      command.kept = std::string(reader.rest);
      contents.commands.push_back(std::move(command));
      return true;
    }
    case kIncident: {
      if (version < 2 || contents.incident.named()) return false;
      JournalIncident& incident = contents.incident;
      incident.seq = seq;
      incident.bytes.size = reader.number(8);
      incident.bytes.high = reader.number(8);
      incident.bytes.low = reader.number(8);
      incident.path = std::string(reader.text());
      if (reader.ok && reader.rest.empty() && !incident.path.empty()) {
        return true;
      }
      incident = {};
      return false;
    }
    default:
      return false;
  }
}

// Where the zero bytes that run to the end of `bytes` begin: past that
// nothing may have been written. A power cut can keep a file's new size
// without the bytes written into it, which then read as zeros.
std::size_t writtenPart(std::string_view bytes) {
  std::size_t last = bytes.find_last_not_of('\0');
  return last == std::string_view::npos ? 0 : last + 1;
}

// Whether what was written of the entry at `at` before the zeros at the
// file's end (from `written`) opens as an entry does: with the marker, or
// a piece of it, or with nothing at all.
bool opensAsEntry(std::string_view bytes, std::size_t at, std::size_t written) {
  if (written <= at) return true;
  std::string_view real = bytes.substr(at, written - at);
  std::size_t piece = std::min(real.size(), kEntryMarker.size());
  return real.substr(0, piece) == kEntryMarker.substr(0, piece);
}

// Whether the last entry, at `at`, which did not read, was cut where the
// zeros at the file's end begin (`written`): nothing of it is before them,
// or only a piece of its header (`header` bytes), or of the payload its
// size claims (when its size read).
bool cutByZeros(std::size_t at, std::size_t written, std::size_t header,
                bool sizeRead, uint64_t size) {
  if (written <= at || written - at < header) return true;
  return sizeRead && size > written - at - header;
}

// Adds `bytes` as damage at entry place `seq`; damage right after damage
// is one stretch.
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
  const std::size_t written = writtenPart(bytes);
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
      if (written < bytes.size() &&
          cutByZeros(at, written, kLegacyEntryHeader, true, size)) {
        contents.tornEnd = true;
        return;
      }
      // Without markers there is no telling where the next entry starts.
      addDamage(contents, bytes.substr(at), seq, false);
      return;
    }
    at += kLegacyEntryHeader + size;
    ++seq;
  }
}

// The first marker at or after `from`, or the end. Version 1 asks from
// places that only grow; remembering the last answer keeps the search over
// the whole file linear.
class MarkerSearch {
 public:
  explicit MarkerSearch(std::string_view bytes) : bytes_(bytes) {}

  std::size_t from(std::size_t at) {
    if (at <= found_ && at >= asked_) return found_;
    asked_ = at;
    found_ = bytes_.find(kEntryMarker, at);
    if (found_ == std::string_view::npos) found_ = bytes_.size();
    return found_;
  }

 private:
  std::string_view bytes_;
  std::size_t asked_ = 0;
  std::size_t found_ = 0;
};

// Version 1: entries are not escaped, so an entry's size alone says where
// it ends, and entries that claim overlapping stretches could each be
// checksummed over the rest of the file. Entries that read never overlap,
// so hashing more than three times the file's size can only be spent on
// crafted claims: past that, an entry is damage unhashed.
void parseVersion1(std::string_view bytes, JournalContents& contents) {
  MarkerSearch markers(bytes);
  std::size_t hashing = 3 * bytes.size();
  const std::size_t written = writtenPart(bytes);
  std::size_t at = kVersionHeader;
  std::size_t seq = 0;
  bool afterDamage = false;
  const std::size_t header = kEntryMarker.size() + kEntryHeader;
  while (at < bytes.size()) {
    std::size_t left = bytes.size() - at;
    std::string_view start =
        bytes.substr(at, std::min(left, kEntryMarker.size()));
    std::size_t end = 0;  // where the entry at `at` ends when it reads
    bool sizeRead = false;
    uint64_t size = 0;
    if (start == kEntryMarker.substr(0, start.size())) {
      Reader sizes{bytes.substr(at + start.size(), kEntryHeader)};
      uint64_t checksum = sizes.number(8);
      size = sizes.number(4);
      uint64_t flipped = sizes.number(4);
      sizeRead = sizes.ok && size == (~flipped & 0xFFFFFFFFu);
      if ((!sizes.ok || (sizeRead && size > left - header)) &&
          markers.from(at + 1) == bytes.size()) {
        contents.tornEnd = true;  // cut off while it was written
        return;
      }
      if (sizeRead && size <= left - header && 8 + size <= hashing) {
        hashing -= 8 + size;
        std::string_view sized = bytes.substr(at + 12, 8 + size);
        if (checksumOf(sized) == checksum &&
            parsePayload(sized.substr(8), 1, seq, contents)) {
          end = at + header + size;
        }
      }
    }
    if (end == 0) {
      end = markers.from(at + 1);
      if (end == bytes.size() && written < end &&
          opensAsEntry(bytes, at, written) &&
          cutByZeros(at, written, header, sizeRead, size)) {
        contents.tornEnd = true;
        return;
      }
      addDamage(contents, bytes.substr(at, end - at), seq, afterDamage);
      afterDamage = true;
    } else {
      afterDamage = false;
    }
    at = end;
    ++seq;
  }
}

enum class EntryRead { kRead, kTorn, kDamaged };

// The escaped entry that starts `bytes` (after its marker), running to the
// end of the file when `last`, into `contents` at place `seq`; `used` gets
// how many of the bytes it took when it reads.
EntryRead readEntry(std::string_view bytes, bool last, std::size_t seq,
                    std::size_t& used, std::string& body,
                    JournalContents& contents) {
  used = 0;
  body.clear();
  bool broken = false;
  // Cut off while it was written, or damaged.
  auto missing = [&] {
    return last && !broken ? EntryRead::kTorn : EntryRead::kDamaged;
  };
  if (!unescapeUpTo(bytes, used, kEntryHeader, body, broken)) return missing();
  Reader sizes{body};
  uint64_t checksum = sizes.number(8);
  uint64_t size = sizes.number(4);
  uint64_t flipped = sizes.number(4);
  if (size != (~flipped & 0xFFFFFFFFu)) return EntryRead::kDamaged;
  if (!unescapeUpTo(bytes, used, kEntryHeader + size, body, broken)) {
    return missing();
  }
  std::string_view sized = std::string_view(body).substr(8);
  return checksumOf(sized) == checksum &&
                 parsePayload(sized.substr(8), 2, seq, contents)
             ? EntryRead::kRead
             : EntryRead::kDamaged;
}

// Version 2: no marker occurs inside an entry, so each byte is searched,
// unescaped and checksummed once. An entry ends where its size says; what
// follows it up to the next marker is an entry whose marker was damaged.
void parseVersion2(std::string_view bytes, std::size_t seq,
                   JournalContents& contents) {
  const std::size_t written = writtenPart(bytes);
  std::size_t at = kFileHeader;
  bool afterDamage = seq > 0;
  std::string body;
  while (at < bytes.size()) {
    std::string_view start = bytes.substr(at, kEntryMarker.size());
    bool marked = start == kEntryMarker.substr(0, start.size());
    if (marked && start.size() < kEntryMarker.size()) {
      contents.tornEnd = true;  // cut off within its marker
      return;
    }
    std::size_t end =
        bytes.find(kEntryMarker, at + (marked ? start.size() : 1));
    if (end == std::string_view::npos) end = bytes.size();
    EntryRead read = EntryRead::kDamaged;
    const std::size_t from = at + kEntryMarker.size();
    std::size_t used = 0;
    if (marked) {
      read = readEntry(bytes.substr(from, end - from), end == bytes.size(), seq,
                       used, body, contents);
      if (read == EntryRead::kTorn) {
        contents.tornEnd = true;
        return;
      }
      if (read == EntryRead::kRead) end = from + used;
    }
    if (read != EntryRead::kRead && end == bytes.size() && written < end &&
        opensAsEntry(bytes, at, written) &&
        (written <= from ||
         readEntry(bytes.substr(from, written - from), true, seq, used, body,
                   contents) == EntryRead::kTorn)) {
      contents.tornEnd = true;  // cut where zeros begin
      return;
    }
    if (read != EntryRead::kRead) {
      addDamage(contents, bytes.substr(at, end - at), seq, afterDamage);
    }
    afterDamage = read != EntryRead::kRead;
    at = end;
    ++seq;
  }
}

// Where each mark's cover ends: right after the entry it names when that
// entry came before it, else at the mark itself (what it was written after).
void placeMarks(JournalContents& contents) {
  std::map<EntryId, std::size_t> places;
  if (contents.version >= 2) {
    for (const JournalCommand& command : contents.commands) {
      places.emplace(command.id, command.seq);
    }
  }
  for (JournalMark& mark : contents.marks) {
    mark.through = mark.seq;
    if (contents.version < 2) continue;
    if (mark.last == EntryId{}) {
      mark.through = 0;
      continue;
    }
    auto named = places.find(mark.last);
    if (named != places.end() && named->second < mark.seq) {
      mark.through = named->second + 1;
    }
  }
}

// Versions 0 and 1 did not record which command made an entry: the
// commands' own classifier names it, once, here.
void nameCommands(JournalContents& contents, const CommandCheck& words) {
  for (JournalCommand& command : contents.commands) {
    if (!command.unreadable) command.word = words.wordOf(command);
  }
}

std::string versionHeader(uint32_t version) {
  std::string header(kJournalMagic);
  putNumber(header, version, 4);
  return header;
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
  // Zeros up to the end from within the header on: it was never written
  // whole, as a run that died making it leaves it.
  const std::size_t written = writtenPart(bytes);
  const bool zeroTail = written < bytes.size();
  if (!bytes.starts_with(kJournalMagic)) {
    std::string_view magic = kJournalMagic;
    if ((!bytes.empty() && magic.starts_with(bytes)) ||
        (zeroTail && magic.starts_with(bytes.substr(0, written)))) {
      contents.tornEnd = true;  // the run died while making it
      return contents;
    }
    parseLegacy(bytes, contents);
    nameCommands(contents, words);
    placeMarks(contents);
    return contents;
  }
  Reader version{bytes.substr(kJournalMagic.size(), 4)};
  contents.version = static_cast<uint32_t>(version.number(4));
  if (!version.ok) {
    contents.tornEnd = true;
    return contents;
  }
  if (contents.version == 1) {
    parseVersion1(bytes, contents);
    nameCommands(contents, words);
  } else if (contents.version == kJournalVersion) {
    if (bytes.size() < kFileHeader) {
      contents.tornEnd = true;
      return contents;
    }
    Reader header{bytes.substr(kVersionHeader, kFileHeader - kVersionHeader)};
    RunId run = header.run();
    std::size_t seq = 0;
    if (header.number(8) == checksumOf(bytes.substr(0, kFileHeader - 8))) {
      contents.run = run;
    } else if (zeroTail && written < kFileHeader) {
      contents.tornEnd = true;
      return contents;
    } else {
      addDamage(contents, bytes.substr(0, kFileHeader), seq++, false);
    }
    parseVersion2(bytes, seq, contents);
  } else if (zeroTail && written < kVersionHeader) {
    contents.tornEnd = true;
    return contents;
  } else {
    contents.known = false;
    return contents;
  }
  placeMarks(contents);
  return contents;
}

std::string journalHeader(const RunId& run) {
  std::string header = versionHeader(kJournalVersion);
  putRun(header, run);
  putNumber(header, checksumOf(header), 8);
  return header;
}

std::string markEntry(const EntryId& last, const Fingerprints& files) {
  std::string payload = payloadOf(kMark, kIdSize + kDataFileCount * 24);
  putId(payload, last);
  for (const Fingerprint& file : files) {
    putNumber(payload, file.size, 8);
    putNumber(payload, file.high, 8);
    putNumber(payload, file.low, 8);
  }
  return entryOf(payload);
}

std::string commandEntry(const EntryId& id, std::string_view word,
                         std::span<const JournalChain> chains) {
  std::size_t size = kIdSize + 1 + std::min<std::size_t>(word.size(), 255) + 1;
  for (const JournalChain& chain : chains) {
    size += 1 + 4;
    for (const StringNode* node = chain.head; node; node = node->next()) {
      size += 4 + node->value().size();
    }
  }
  std::string payload = payloadOf(kCommand, size);
  putId(payload, id);
  putWord(payload, word);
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

std::string commandEntry(const JournalCommand& command,
                         std::span<const int> chains) {
  if (command.unreadable) return unreadableEntry(command.id, command.kept);
  // No chains named: all of them, in order.
  const std::size_t count =
      chains.empty() ? command.chains.size() : chains.size();
  auto chain = [&](std::size_t i) -> const JournalValues& {
    return command
        .chains[chains.empty() ? i : static_cast<std::size_t>(chains[i])];
  };
  std::size_t size =
      kIdSize + 1 + std::min<std::size_t>(command.word.size(), 255) + 1;
  for (std::size_t i = 0; i < count; ++i) {
    size += 1 + 4;
    for (const std::string& value : chain(i).values) size += 4 + value.size();
  }
  std::string payload = payloadOf(kCommand, size);
  putId(payload, command.id);
  putWord(payload, command.word);
  putNumber(payload, count, 1);
  for (std::size_t i = 0; i < count; ++i) {
    const JournalValues& values = chain(i);
    putNumber(payload, static_cast<uint64_t>(values.file), 1);
    putNumber(payload, values.values.size(), 4);
    for (const std::string& value : values.values) putText(payload, value);
  }
  return entryOf(payload);
}

std::string unreadableEntry(const EntryId& id, std::string_view bytes) {
  std::string payload = payloadOf(kUnreadable, kIdSize + bytes.size());
  putId(payload, id);
  payload += bytes;
  return entryOf(payload);
}

std::string incidentEntry(const Fingerprint& bytes, std::string_view path) {
  std::string payload = payloadOf(kIncident, 24 + 4 + path.size());
  putNumber(payload, bytes.size, 8);
  putNumber(payload, bytes.high, 8);
  putNumber(payload, bytes.low, 8);
  putText(payload, path);
  return entryOf(payload);
}
