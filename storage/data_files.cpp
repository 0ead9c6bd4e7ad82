#include "storage/data_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <functional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "core/line_end.h"
#include "core/node_pool.h"
#include "storage/descriptor_io.h"
#include "storage/temporary_file.h"

namespace {

constexpr std::size_t kWriteChunk = 1 << 20;

std::string reasonOf(int error) { return std::strerror(error); }

// Runs `work` for each of the six files, each on a thread of its own when
// `bytes` (what the work goes through) is large enough to pay for the
// threads; else, or where no thread can be had, right here. `work` must not
// throw.
void inParallel(std::size_t bytes,
                const std::function<void(int file)>& work) {
  constexpr std::size_t kWorthThreads = std::size_t{1} << 20;
  if (bytes < kWorthThreads) {
    for (int file = 0; file < kDataFileCount; ++file) work(file);
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(kDataFileCount);
  for (int file = 0; file < kDataFileCount; ++file) {
    try {
      threads.emplace_back(work, file);
    } catch (const std::system_error&) {
      work(file);
    }
  }
  for (std::thread& thread : threads) thread.join();
}

// Reads the whole file, `expected` bytes long, straight into text the node
// pool keeps, so that the values can stay where they were read. 0 on
// success, otherwise the error number.
int readIntoPool(int fd, std::size_t expected, std::string_view& content) {
  // One byte more than the file's size tells whether it grew meanwhile.
  std::size_t room = expected + 1;
  char* text = nodePool().reserveText(room);
  ssize_t got = readFully(fd, text, room);
  while (got == static_cast<ssize_t>(room)) {
    // It grew while being read: read on into twice the room.
    char* larger = nodePool().reserveText(room * 2);
    std::memcpy(larger, text, room);
    ssize_t more = readFully(fd, larger + room, room);
    got = more < 0 ? more : static_cast<ssize_t>(room) + more;
    text = larger;
    room *= 2;
  }
  if (got < 0) return errno;
  content = {text, static_cast<std::size_t>(got)};
  return 0;
}

// Output to a file in chunks of about kWriteChunk bytes, hashing what it
// writes when given a hasher.
class ChunkWriter {
 public:
  ChunkWriter(int fd, ContentHasher* hasher) : fd_(fd), hasher_(hasher) {
    chunk_.reserve(kWriteChunk + 4096);
  }

  // Adds one value and its line end; 0, or the error of a write.
  int addLine(std::string_view value) {
    chunk_ += value;
    chunk_ += '\n';
    return chunk_.size() >= kWriteChunk ? flush() : 0;
  }

  int flush() {
    if (hasher_ != nullptr) hasher_->update(chunk_);
    int error = writeAll(fd_, chunk_);
    chunk_.clear();
    return error;
  }

 private:
  int fd_;
  ContentHasher* hasher_;
  std::string chunk_;
};

// Writes one value per line to `fd`.
int writeChain(int fd, const StringNode* head, ContentHasher* hasher) {
  ChunkWriter out(fd, hasher);
  for (const StringNode* node = head; node != nullptr; node = node->next()) {
    if (int error = out.addLine(node->value())) return error;
  }
  return out.flush();
}

// Writes `content` as its lines would be saved once loaded: each line
// without the CRs before its LF, each ending in a bare LF. Content that is
// that already (the usual case) goes out in one piece.
int writeLines(int fd, std::string_view content, ContentHasher* hasher) {
  bool asSaved = content.empty() ||
                 (content.back() == '\n' &&
                  content.find("\r\n") == std::string_view::npos);
  if (asSaved) {
    if (hasher != nullptr) hasher->update(content);
    return writeAll(fd, content);
  }
  ChunkWriter out(fd, hasher);
  while (!content.empty()) {
    if (int error = out.addLine(withoutLineEnd(takeLine(content)))) {
      return error;
    }
  }
  return out.flush();
}

std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The new file takes the old one's owner and group where that is allowed,
// else its group alone, else whatever it was created with.
void keepOwner(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0 &&
      fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Left as created: this user may not give files away.
  }
}

// How many values `content` holds: one per line, a last line without its
// line end included.
std::size_t valuesIn(std::string_view content) {
  std::size_t values = 0;
  for (const char* at = content.data(); at != nullptr;) {
    std::size_t left = content.size() - static_cast<std::size_t>(at - content.data());
    at = static_cast<const char*>(std::memchr(at, '\n', left));
    if (at != nullptr) {
      ++values;
      ++at;
    }
  }
  if (!content.empty() && content.back() != '\n') ++values;
  return values;
}

// Fills `nodes`, one per line of `content`, as a chain of their own: each
// `next` the following node and each `prev` the one before, as appending
// them one by one would have left them.
LinesAppended fillNodes(std::string_view content, StringNode* nodes) {
  LinesAppended lines;
  lines.canonical = content.empty() || content.back() == '\n';
  StringNode* previous = nullptr;
  while (!content.empty()) {
    std::string_view line = takeLine(content);
    std::string_view value = withoutLineEnd(line);
    if (value.size() != line.size()) lines.canonical = false;
    StringNode* node = new (&nodes[lines.values++]) StringNode;
    node->setValue(value);
    node->setPrev(previous);
    if (previous != nullptr) previous->setNext(node);
    previous = node;
  }
  return lines;
}

}  // namespace

void appendLines(std::string_view content, StringList& list) {
  if (content.empty()) return;
  char* stored = nodePool().reserveText(content.size());
  std::memcpy(stored, content.data(), content.size());
  content = {stored, content.size()};
  StringNode* nodes = nodePool().reserveNodes(valuesIn(content));
  std::size_t values = fillNodes(content, nodes).values;
  list.appendChain(nodes, nodes + values - 1);
}

bool DataFiles::Identity::operator==(const Identity& other) const {
  return device == other.device && inode == other.inode &&
         size == other.size && modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec &&
         changed.tv_sec == other.changed.tv_sec &&
         changed.tv_nsec == other.changed.tv_nsec;
}

DataFiles::Identity DataFiles::identityOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool DataFiles::resolve(const std::string& path, std::string& target,
                        std::string& reason) {
  target = path;
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) {
    reason = errno == ENOENT ? "a link that leads nowhere" : reasonOf(errno);
    return false;
  }
  target = resolved;
  return true;
}


bool DataFiles::readWhole(int file) {
  std::string path = pathIn(folder_, kDataFileNames[file]);
  Loaded& loaded = loaded_[file];
  loaded = Loaded{};
  loaded.loaded = true;
  std::string reason;
  if (!resolve(path, loaded.target, reason)) {
    report("read", path, reason);
    return false;
  }
  // Never waits: a FIFO opens at once, and is then refused.
  int fd = open(loaded.target.c_str(),
                O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    report("read", path, reasonOf(errno));
    return false;
  }
  struct stat info;
  int error = fstat(fd, &info) == 0 ? 0 : errno;
  if (error == 0 && !S_ISREG(info.st_mode)) {
    reason = S_ISDIR(info.st_mode) ? reasonOf(EISDIR) : "not a regular file";
  } else if (error == 0) {
    loaded.existed = true;
    loaded.identity = identityOf(info);
    // More text than the pool can name (4 GiB in all, or a share of an
    // address-space limit) is refused before anything is read.
    std::size_t size = static_cast<std::size_t>(info.st_size);
    error = size >= nodePool().textRoomLeft()
                ? EFBIG
                : readIntoPool(fd, size, loaded.content);
  }
  close(fd);
  if (error != 0) reason = reasonOf(error);
  if (!reason.empty()) {
    report("read", path, reason);
    return false;
  }
  return true;
}

void DataFiles::attach(int file, StringNode* nodes, const LinesAppended& lines,
                       StringList& list) {
  Loaded& loaded = loaded_[file];
  loaded.parsed = true;
  loaded.canonical = lines.canonical && list.head == nullptr;
  loaded.values = lines.values;
  if (lines.values > 0) list.appendChain(nodes, nodes + lines.values - 1);
  loaded.head = list.head;
  loaded.last = list.last;
}

std::size_t DataFiles::loadedBytes() const {
  std::size_t bytes = 0;
  for (const Loaded& loaded : loaded_) bytes += loaded.content.size();
  return bytes;
}

bool DataFiles::loadList(int file, StringList& list) {
  if (!readWhole(file)) return false;
  std::string_view content = loaded_[file].content;
  StringNode* nodes = nodePool().reserveNodes(valuesIn(content));
  attach(file, nodes, fillNodes(content, nodes), list);
  return true;
}

bool DataFiles::loadAll(const std::array<StringList*, kDataFileCount>& lists) {
  if (!readAll()) return false;
  parseAll(lists);
  return true;
}

bool DataFiles::readAll() {
  bool read = true;
  for (int file = 0; file < kDataFileCount; ++file) {
    if (!readWhole(file)) read = false;
  }
  return read;
}

void DataFiles::parseAll(const std::array<StringList*, kDataFileCount>& lists) {
  // Counting and filling run on a thread per file; the pool hands out the
  // room in between, on this thread.
  std::array<std::size_t, kDataFileCount> counts{};
  std::array<StringNode*, kDataFileCount> nodes{};
  std::array<LinesAppended, kDataFileCount> lines{};
  std::size_t bytes = loadedBytes();
  inParallel(bytes, [&](int file) {
    counts[file] = valuesIn(loaded_[file].content);
  });
  // One room for all, side by side in file order.
  std::size_t total = 0;
  for (std::size_t count : counts) total += count;
  StringNode* room = nodePool().reserveNodes(total);
  for (int file = 0; file < kDataFileCount; ++file) {
    nodes[file] = room;
    room += counts[file];
  }
  inParallel(bytes, [&](int file) {
    lines[file] = fillNodes(loaded_[file].content, nodes[file]);
  });
  for (int file = 0; file < kDataFileCount; ++file) {
    attach(file, nodes[file], lines[file], *lists[file]);
  }
}

std::string_view DataFiles::loadedPrefix(int file, const StringNode* head,
                                         const StringNode*& rest) const {
  const Loaded& loaded = loaded_[file];
  rest = head;
  if (!loaded.loaded || !loaded.canonical || loaded.values == 0 ||
      head != loaded.head) {
    return {};
  }
  // Nothing is ever taken out of a chain, but a walk makes sure that the
  // loaded nodes still lead one to the next.
  std::size_t seen = 1;
  const StringNode* node = head;
  while (node != loaded.last && node->next() != nullptr && seen < loaded.values) {
    node = node->next();
    ++seen;
  }
  if (node != loaded.last || seen != loaded.values) return {};
  rest = loaded.last->next();
  return loaded.content;
}

Fingerprints DataFiles::loadedFingerprints(
    Fingerprint (*hash)(std::string_view)) const {
  Fingerprints fingerprints;
  for (int file = 0; file < kDataFileCount; ++file) {
    fingerprints[file] = hash(loaded_[file].content);
  }
  return fingerprints;
}

bool DataFiles::saveAll(const DataHeads& heads, Journal& journal) {
  std::array<Replacement, kDataFileCount> replacements;
  try {
    return replaceAll(heads, journal, replacements);
  } catch (const std::bad_alloc&) {
    discard(replacements);
    err_ << "reviews: out of memory while saving; no data file was replaced\n";
    return false;
  }
}

bool DataFiles::replaceAll(const DataHeads& heads, Journal& journal,
                           std::array<Replacement, kDataFileCount>& replacements) {
  // The six are written and synced at once, each on a thread of its own,
  // so that the disk waits for them together.
  bool hash = journal.active();
  // The loaded size stands for what the save writes.
  inParallel(loadedBytes(), [this, &heads, hash, &replacements](int file) {
    writeTemporary(file, heads[file], hash, replacements[file]);
  });
  bool complete = true;
  for (int file = 0; file < kDataFileCount; ++file) {
    if (!replacements[file].error.empty()) {
      report("write", pathIn(folder_, kDataFileNames[file]),
             replacements[file].error);
      complete = false;
    }
  }
  for (int file = 0; complete && file < kDataFileCount; ++file) {
    if (changedOnDisk(file)) complete = false;
  }
  if (!complete) {
    discard(replacements);
    err_ << "reviews: no data file was replaced\n";
    return false;
  }

  Fingerprints written;
  for (int file = 0; file < kDataFileCount; ++file) {
    written[file] = replacements[file].written;
  }
  journal.markReplacing(written);
  std::set<std::string> folders;
  for (int file = 0; file < kDataFileCount; ++file) {
    Replacement& replacement = replacements[file];
    if (rename(replacement.temporary.c_str(), replacement.target.c_str()) != 0) {
      report("replace", pathIn(folder_, kDataFileNames[file]), reasonOf(errno));
      discard(replacements);
      return false;
    }
    replacement.temporary.clear();
    folders.insert(replacement.folder);
  }
  bool synced = true;
  for (const std::string& folder : folders) {
    if (!syncFolder(folder)) synced = false;
  }
  return synced;
}

void DataFiles::writeTemporary(int file, const StringNode* head, bool hash,
                               Replacement& replacement) {
  try {
    std::string path = pathIn(folder_, kDataFileNames[file]);
    if (loaded_[file].loaded) {
      replacement.target = loaded_[file].target;
    } else if (!resolve(path, replacement.target, replacement.error)) {
      return;
    }
    replacement.folder = folderOf(replacement.target);

    struct stat old;
    bool exists = stat(replacement.target.c_str(), &old) == 0;
    if (exists && access(replacement.target.c_str(), W_OK) != 0) {
      replacement.error = reasonOf(errno);
      return;
    }
    replacement.fd = createUniqueFile(replacement.folder, kTemporaryPrefix,
                                      isPrivateFile(file) ? 0600 : 0666,
                                      replacement.temporary);
    if (replacement.fd < 0) {
      replacement.error = reasonOf(errno);
      return;
    }
    if (exists) keepOwner(replacement.fd, old);
    int error = 0;
    if (isPrivateFile(file)) {
      error = fchmod(replacement.fd, 0600) == 0 ? 0 : errno;
    } else if (exists) {
      error = fchmod(replacement.fd, old.st_mode & 07777) == 0 ? 0 : errno;
    }
    if (error == 0 && loaded_[file].loaded && !loaded_[file].parsed) {
      // Never parsed, so never changed: written from its bytes as loaded,
      // with the line ends its values would be saved with.
      ContentHasher hasher;
      error = writeLines(replacement.fd, loaded_[file].content,
                         hash ? &hasher : nullptr);
      replacement.written = hasher.finish();
    } else if (error == 0) {
      const StringNode* rest = nullptr;
      std::string_view prefix = loadedPrefix(file, head, rest);
      ContentHasher hasher;
      if (hash) hasher.update(prefix);
      error = writeAll(replacement.fd, prefix);
      if (error == 0 && rest != nullptr) {
        error = writeChain(replacement.fd, rest, hash ? &hasher : nullptr);
      }
      replacement.written = hasher.finish();
    }
    if (error == 0 && fsync(replacement.fd) != 0) error = errno;
    if (close(replacement.fd) != 0 && error == 0) error = errno;
    replacement.fd = -1;
    if (error != 0) replacement.error = reasonOf(error);
  } catch (const std::bad_alloc&) {
    replacement.error = reasonOf(ENOMEM);
  }
}

// A file edited by hand, or by a program that ignores the lock, since this
// run loaded it: overwriting it would lose that edit.
bool DataFiles::changedOnDisk(int file) {
  const Loaded& loaded = loaded_[file];
  if (!loaded.loaded) return false;
  struct stat now;
  bool changed;
  if (loaded.existed) {
    changed = stat(loaded.target.c_str(), &now) != 0 ||
              !(identityOf(now) == loaded.identity);
  } else {
    changed = lstat(loaded.target.c_str(), &now) == 0;
  }
  if (changed) {
    report("replace", pathIn(folder_, kDataFileNames[file]),
           "it changed on disk since this run loaded it");
  }
  return changed;
}

void DataFiles::discard(std::array<Replacement, kDataFileCount>& replacements) {
  for (Replacement& replacement : replacements) {
    if (replacement.fd >= 0) close(replacement.fd);
    replacement.fd = -1;
    if (!replacement.temporary.empty()) unlink(replacement.temporary.c_str());
    replacement.temporary.clear();
  }
}

// Makes the renames themselves durable.
bool DataFiles::syncFolder(const std::string& folder) {
  std::string name = folder.empty() ? "." : folder;
  int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    if (fsync(fd) != 0) error = errno;
    close(fd);
  }
  if (error != 0) report("sync", name, reasonOf(error));
  return error == 0;
}

void DataFiles::report(std::string_view action, const std::string& path,
                       std::string_view reason) {
  err_ << "reviews: cannot " << action << ' ' << path << ": " << reason << '\n';
}
