#include "storage/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "storage/descriptor_io.h"
#include "storage/temporary_file.h"

namespace {

// An entry: its payload's size (4 bytes) and checksum (8 bytes), then the
// payload, whose first byte says what it is. Numbers are little-endian.
constexpr std::size_t kEntryHeader = 12;
constexpr char kMark = 'M';
constexpr char kCommand = 'C';
// Room on disk is reserved this far ahead, so that a disk that fills up
// during the run rarely stops the journal.
constexpr std::size_t kReserveChunk = std::size_t{256} << 10;

uint64_t checksumOf(std::string_view payload) {
  return fingerprintOf(payload).hash;
}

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
  std::string entry;
  entry.reserve(kEntryHeader + payload.size());
  putNumber(entry, payload.size(), 4);
  putNumber(entry, checksumOf(payload), 8);
  entry += payload;
  return entry;
}

std::string markEntry(const Fingerprints& files) {
  std::string payload(1, kMark);
  for (const Fingerprint& file : files) {
    putNumber(payload, file.size, 8);
    putNumber(payload, file.hash, 8);
  }
  return entryOf(payload);
}

std::string commandEntry(std::span<const JournalChain> chains) {
  std::string payload(1, kCommand);
  putNumber(payload, chains.size(), 1);
  for (const JournalChain& chain : chains) {
    std::size_t count = 0;
    for (const StringNode* node = chain.head; node; node = node->next()) ++count;
    putNumber(payload, static_cast<uint64_t>(chain.file), 1);
    putNumber(payload, count, 4);
    for (const StringNode* node = chain.head; node; node = node->next()) {
      putText(payload, node->value());
    }
  }
  return entryOf(payload);
}

// A value as a data file can hold it: one line, not ending in CR.
bool isStorable(std::string_view value) {
  return value.find('\n') == std::string_view::npos &&
         (value.empty() || value.back() != '\r');
}

bool parseMark(Reader& reader, Fingerprints& files) {
  for (Fingerprint& file : files) {
    file.size = reader.number(8);
    file.hash = reader.number(8);
  }
  return reader.ok && reader.rest.empty();
}

bool parseCommand(Reader& reader, JournalContents::Command& command) {
  uint64_t chains = reader.number(1);
  for (uint64_t i = 0; reader.ok && i < chains; ++i) {
    uint64_t file = reader.number(1);
    uint64_t count = reader.number(4);
    // Each value takes at least its four bytes of size.
    if (!reader.ok || file >= kDataFileCount || count > reader.rest.size() / 4) {
      return false;
    }
    JournalContents::Values values{static_cast<int>(file), {}};
    for (uint64_t v = 0; reader.ok && v < count; ++v) {
      std::string_view value = reader.text();
      if (!isStorable(value)) return false;
      values.values.emplace_back(value);
    }
    command.push_back(std::move(values));
  }
  return reader.ok && reader.rest.empty();
}

std::string reasonOf(int error) { return std::strerror(error); }

}  // namespace

JournalContents parseJournal(std::string_view bytes) {
  JournalContents contents;
  std::size_t at = 0;
  while (bytes.size() - at >= kEntryHeader) {
    Reader header{bytes.substr(at, kEntryHeader)};
    uint64_t size = header.number(4);
    uint64_t checksum = header.number(8);
    if (size == 0 || size > bytes.size() - at - kEntryHeader) break;
    std::string_view payload = bytes.substr(at + kEntryHeader, size);
    if (checksumOf(payload) != checksum) break;

    Reader reader{payload.substr(1)};
    if (payload[0] == kMark) {
      JournalContents::Mark mark{{}, contents.commands.size()};
      if (!parseMark(reader, mark.files)) break;
      contents.marks.push_back(mark);
    } else if (payload[0] == kCommand && !contents.marks.empty()) {
      JournalContents::Command command;
      if (!parseCommand(reader, command)) break;
      contents.commands.push_back(std::move(command));
    } else {
      break;  // a journal always opens with a mark
    }
    at += kEntryHeader + size;
    contents.wholeSize = at;
  }
  return contents;
}

SettlePlan planSettling(const JournalContents& contents,
                        const Fingerprints& onDisk) {
  SettlePlan plan;
  std::array<std::size_t, kDataFileCount> from{};
  for (int file = 0; file < kDataFileCount; ++file) {
    bool matched = false;
    for (const JournalContents::Mark& mark : contents.marks) {
      if (mark.files[file] == onDisk[file]) {
        from[file] = mark.commandsBefore;
        matched = true;
      }
    }
    if (!matched) {
      plan.mismatch = file;
      return plan;
    }
  }
  for (std::size_t i = 0; i < contents.commands.size(); ++i) {
    bool applied = false;
    for (const JournalContents::Values& values : contents.commands[i]) {
      if (i < from[values.file]) continue;
      for (const std::string& value : values.values) {
        plan.values[values.file].push_back(value);
      }
      applied = true;
    }
    if (applied) ++plan.commandsBroughtBack;
  }
  return plan;
}

Journal::Journal(std::string folder, std::ostream& err)
    : folder_(std::move(folder)), path_(pathIn(folder_, kJournalName)),
      err_(err) {}

Journal::~Journal() {
  if (fd_ >= 0) close(fd_);
}

bool Journal::settle(
    const std::function<Fingerprints()>& onDisk,
    const std::function<std::array<StringList*, kDataFileCount>()>& lists) {
  int fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return true;
  std::string bytes;
  int error = fd < 0 ? errno : 0;
  struct stat info;
  if (error == 0 && fstat(fd, &info) != 0) error = errno;
  if (error == 0 && !S_ISREG(info.st_mode)) error = EINVAL;
  if (error == 0) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    ssize_t got = readFully(fd, bytes.data(), bytes.size());
    if (got < 0) error = errno;
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  }
  if (fd >= 0) close(fd);
  if (error != 0) {
    err_ << "reviews: cannot read the journal " << path_ << ": "
         << (error == EINVAL ? "not a regular file" : reasonOf(error)) << '\n';
    return false;
  }
  if (bytes.empty()) {
    unlink(path_.c_str());
    return true;
  }

  JournalContents contents = parseJournal(bytes);
  SettlePlan plan;
  if (!contents.marks.empty()) plan = planSettling(contents, onDisk());
  if (contents.marks.empty() || plan.mismatch >= 0) {
    std::string setAside = uniqueName(folder_, kSetAsidePrefix);
    if (rename(path_.c_str(), setAside.c_str()) != 0) {
      err_ << "reviews: cannot set the journal " << path_ << " aside: "
           << reasonOf(errno) << '\n';
      return false;
    }
    err_ << "reviews: the journal of an earlier run ";
    if (contents.marks.empty()) {
      err_ << "cannot be read back";
    } else {
      err_ << "does not fit " << kDataFileNames[plan.mismatch]
           << ", which changed since";
    }
    err_ << "; nothing of it was applied, and it is kept as " << setAside
         << '\n';
    return true;
  }

  if (plan.commandsBroughtBack > 0) {
    std::array<StringList*, kDataFileCount> into = lists();
    for (int file = 0; file < kDataFileCount; ++file) {
      for (std::string_view value : plan.values[file]) into[file]->append(value);
    }
  }
  if (plan.commandsBroughtBack > 0) {
    err_ << "reviews: brought back " << plan.commandsBroughtBack
         << (plan.commandsBroughtBack == 1 ? " command" : " commands")
         << " of an earlier run\n";
  }
  adopt(contents.wholeSize);
  return true;
}

// Goes on with an earlier run's journal, cut back to its whole entries so
// that this run's entries follow them directly.
bool Journal::adopt(std::size_t wholeSize) {
  present_ = true;
  fd_ = open(path_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) {
    fail("write", errno);
    return false;
  }
  if (ftruncate(fd_, static_cast<off_t>(wholeSize)) != 0) {
    fail("write", errno);
    return false;
  }
  size_ = reserved_ = wholeSize;
  nameDurable_ = true;
  return true;
}

bool Journal::create(const Fingerprints& loaded) {
  fd_ = open(path_.c_str(),
             O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
             0600);
  if (fd_ < 0) {
    fail("create", errno);
    return false;
  }
  present_ = true;
  fchmod(fd_, 0600);  // it holds passwords
  size_ = reserved_ = 0;
  nameDurable_ = false;
  return append(markEntry(loaded));
}

void Journal::record(std::span<const JournalChain> chains,
                     const std::function<Fingerprints()>& loaded) {
  if (failed_) return;
  if (fd_ < 0 && !create(loaded())) return;
  append(commandEntry(chains));
}

bool Journal::append(const std::string& entry) {
  if (size_ + entry.size() > reserved_) {
    std::size_t room = std::max(kReserveChunk, entry.size());
    if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size_),
                  static_cast<off_t>(room)) == 0) {
      reserved_ = size_ + room;
    }
  }
  if (int error = writeAll(fd_, entry)) {
    // A piece of an entry would hide every entry after it.
    if (ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
      // It reads back as a torn last entry, and nothing follows it.
    }
    fail("write", error);
    return false;
  }
  size_ += entry.size();
  dirty_ = true;
  return true;
}

void Journal::sync() {
  if (!dirty_ || fd_ < 0) return;
  dirty_ = false;
  if (fdatasync(fd_) != 0) {
    fail("sync", errno);
    return;
  }
  if (!nameDurable_) {
    int folder = open(folder_.empty() ? "." : folder_.c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      fsync(folder);
      close(folder);
    }
    nameDurable_ = true;
  }
}

void Journal::markReplacing(const Fingerprints& written) {
  if (!usable()) return;
  if (append(markEntry(written))) sync();
}

void Journal::remove() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (present_) unlink(path_.c_str());
  present_ = false;
  dirty_ = false;
  size_ = reserved_ = 0;
}

void Journal::fail(std::string_view action, int error) {
  if (failed_) return;
  err_ << "reviews: cannot " << action << " the journal " << path_ << ": "
       << reasonOf(error)
       << "; commands from now on are saved only when this run ends\n";
  failed_ = true;
}
