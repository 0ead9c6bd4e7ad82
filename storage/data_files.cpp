#include "storage/data_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "core/line_count.h"
#include "core/line_end.h"
#include "core/node_pool.h"
#include "storage/descriptor_io.h"
#include "storage/temporary_file.h"

namespace {

constexpr std::size_t kWriteChunk = 1 << 20;

// Runs `work` for each of the six files, each on a thread of its own when
// `bytes` (what the work goes through) is large enough to pay for the
// threads; else, or where no thread can be had, right here. `work` must not
// throw.
void inParallel(std::size_t bytes, const std::function<void(int file)>& work) {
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
int readIntoPool(const FileSystem& fs, int fd, std::size_t expected,
                 std::string_view& content) {
  // One byte more than the file's size tells whether it grew meanwhile.
  std::size_t room = expected + 1;
  char* text = nodePool().reserveText(room);
  ssize_t got = readFully(fs, fd, text, room);
  while (got == static_cast<ssize_t>(room)) {
    // It grew while being read: read on into twice the room.
    char* larger = nodePool().reserveText(room * 2);
    std::memcpy(larger, text, room);
    ssize_t more = readFully(fs, fd, larger + room, room);
    got = more < 0 ? more : static_cast<ssize_t>(room) + more;
    text = larger;
    room *= 2;
  }
  if (got < 0) return errno;
  content = {text, static_cast<std::size_t>(got)};
  return 0;
}

// Whether `content` is byte for byte what its lines would be saved as: each
// line without CRs before its LF, each ending in a bare LF.
bool savedAsIs(std::string_view content) {
  return content.empty() || (content.back() == '\n' &&
                             content.find("\r\n") == std::string_view::npos);
}

// The new file takes the old one's owner and group where that is allowed,
// else its group alone, else whatever it was created with.
void keepOwner(const FileSystem& fs, int fd, const struct stat& old) {
  if (fs.fchown(fd, old.st_uid, old.st_gid) != 0 &&
      fs.fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Left as created: this user may not give files away.
  }
}

// How many values `content` holds: one per line, a last line without its
// line end included.
std::size_t valuesIn(std::string_view content) {
  std::size_t values = countLineEnds(content);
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

// What the save writes to one file, given as runs of bytes that go out as
// they are (the loaded bytes) and values that each get a line end; values
// are gathered into chunks of about kWriteChunk bytes. Hashes what it
// writes when given a hasher.
class DataFiles::SaveWriter {
 public:
  SaveWriter(const FileSystem& fs, int fd, ContentHasher* hasher)
      : fs_(fs), fd_(fd), hasher_(hasher) {}

  // Each returns 0, or the error of a write; after an error, nothing more
  // is written.
  int addBytes(std::string_view bytes) {
    if (int error = flush()) return error;
    return put(bytes);
  }

  int addLine(std::string_view value) {
    if (error_ != 0) return error_;
    if (chunk_.capacity() == 0) chunk_.reserve(kWriteChunk + 4096);
    chunk_ += value;
    chunk_ += '\n';
    return chunk_.size() >= kWriteChunk ? flush() : 0;
  }

  int finish() { return flush(); }

 private:
  int flush() {
    if (error_ != 0 || chunk_.empty()) return error_;
    int error = put(chunk_);
    chunk_.clear();
    return error;
  }

  int put(std::string_view bytes) {
    if (error_ != 0 || bytes.empty()) return error_;
    if (hasher_ != nullptr) hasher_->update(bytes);
    error_ = writeAll(fs_, fd_, bytes);
    return error_;
  }

  const FileSystem& fs_;
  int fd_;
  ContentHasher* hasher_;
  std::string chunk_;
  int error_ = 0;
};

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
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec &&
         changed.tv_sec == other.changed.tv_sec &&
         changed.tv_nsec == other.changed.tv_nsec;
}

DataFiles::Identity DataFiles::identityOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

Status DataFiles::noneReplaced() {
  return Status::said("replace", "no data file was replaced");
}

std::string DataFiles::shownName(int file) const {
  return folders_.shownName(kDataFileNames[file]);
}

Status DataFiles::readWhole(int file) {
  Loaded& loaded = loaded_[file];
  loaded = Loaded{};
  loaded.loaded = true;
  Status error = paths_.resolve(file, loaded.target);
  if (error.failed()) return error;
  const Folder& folder = folders_[loaded.target.folder];
  // Never waits: a FIFO opens at once, and is then refused. Never follows a
  // link that took the place of what was resolved.
  Descriptor fd(
      fs_,
      fs_.openat(folder.get(), loaded.target.name.c_str(),
                 O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0));
  if (!fd.valid()) {
    if (errno == ENOENT && loaded.target.linkOwners.empty()) return {};
    error = {"read", shownName(file), errno};
    if (errno == ENOENT) error.reason = "a link that leads nowhere";
    return error;
  }
  error = {"read", shownName(file)};
  struct stat info;
  if (fs_.fstat(fd.get(), &info) != 0) {
    error.error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) {
      error.error = EISDIR;
    } else {
      error.reason = "not a regular file";
    }
  } else if (!DataPaths::linksAllowed(loaded.target, info.st_uid)) {
    error.reason =
        "a link that belongs neither to this user nor to the owner of the "
        "file it leads to";
  } else {
    loaded.existed = true;
    loaded.identity = identityOf(info);
    // More text than the pool can name (4 GiB in all, or a share of a
    // memory limit) is refused before anything is read.
    std::size_t size = static_cast<std::size_t>(info.st_size);
    error.error = size >= nodePool().textRoomLeft()
                      ? EFBIG
                      : readIntoPool(fs_, fd.get(), size, loaded.content);
  }
  if (error.error != 0 || !error.reason.empty()) return error;
  // Kept, so that a save that finds the file as it would write it can make
  // this very file durable instead of writing it again.
  loaded.file = std::move(fd);
  return {};
}

void DataFiles::distinctFiles(std::vector<Status>& failures) const {
  for (int file = 1; file < kDataFileCount; ++file) {
    for (int other = 0; other < file; ++other) {
      const Identity& a = loaded_[file].identity;
      const Identity& b = loaded_[other].identity;
      if (loaded_[file].existed && loaded_[other].existed &&
          a.device == b.device && a.inode == b.inode) {
        // Saving both would put one's records over the other's.
        failures.push_back(
            {"read", shownName(file), 0,
             std::string("the same file as ") + kDataFileNames[other]});
        break;
      }
    }
  }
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

Status DataFiles::loadList(int file, StringList& list) {
  if (Status error = readWhole(file); error.failed()) return error;
  std::string_view content = loaded_[file].content;
  StringNode* nodes = nodePool().reserveNodes(valuesIn(content));
  attach(file, nodes, fillNodes(content, nodes), list);
  return {};
}

std::vector<Status> DataFiles::readAll() {
  std::vector<Status> failures;
  for (int file = 0; file < kDataFileCount; ++file) {
    if (Status error = readWhole(file); error.failed()) {
      failures.push_back(std::move(error));
    }
  }
  if (failures.empty()) distinctFiles(failures);
  if (failures.empty()) {
    if (Status error = nodesFit(); error.failed()) {
      failures.push_back(std::move(error));
    }
  }
  if (!failures.empty()) return failures;
  // A data file may be, or have a second name, named like a temporary one:
  // removing that name would change the file under this run.
  std::vector<FileId> data;
  for (const Loaded& loaded : loaded_) {
    if (loaded.existed) {
      data.push_back({loaded.identity.device, loaded.identity.inode});
    }
  }
  for (const Folder& folder : folders_) {
    if (!folder.pathOnly) removeLeftoverTemporaries(fs_, folder.get(), data);
  }
  return failures;
}

Status DataFiles::nodesFit() const {
  // A value takes a byte at least: only data near the room is counted.
  std::size_t room = nodePool().nodeRoomLeft();
  if (loadedBytes() <= room) return {};
  std::array<std::size_t, kDataFileCount> counts{};
  inParallel(loadedBytes(),
             [&](int file) { counts[file] = valuesIn(loaded_[file].content); });
  std::size_t values = 0;
  for (int file = 0; file < kDataFileCount; ++file) {
    values += counts[file];
    if (values > room) return {"read", shownName(file), EFBIG};
  }
  return {};
}

void DataFiles::parseAll(const std::array<StringList*, kDataFileCount>& lists) {
  // Counting and filling run on a thread per file; the pool hands out the
  // room in between, on this thread.
  std::array<std::size_t, kDataFileCount> counts{};
  std::array<StringNode*, kDataFileCount> nodes{};
  std::array<LinesAppended, kDataFileCount> lines{};
  std::size_t bytes = loadedBytes();
  inParallel(bytes,
             [&](int file) { counts[file] = valuesIn(loaded_[file].content); });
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
  while (node != loaded.last && node->next() != nullptr &&
         seen < loaded.values) {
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

std::vector<Status> DataFiles::saveAll(const DataHeads& heads, Journal& journal,
                                       Notices& notices) {
  Replacements replacements;
  std::vector<Status> failures;
  try {
    replaceAll(heads, journal, replacements, failures, notices);
  } catch (const std::bad_alloc&) {
    discard(replacements);
    failures.push_back(Status::said(
        "save", "out of memory while saving; no data file was replaced"));
  }
  return failures;
}

void DataFiles::replaceAll(const DataHeads& heads, Journal& journal,
                           Replacements& replacements,
                           std::vector<Status>& failures, Notices& notices) {
  // Where each file lives is found before the threads start, since the
  // folders are shared.
  bool complete = true;
  for (int file = 0; file < kDataFileCount; ++file) {
    Replacement& replacement = replacements[file];
    if (loaded_[file].loaded) {
      replacement.target = loaded_[file].target;
    } else {
      replacement.error = paths_.resolve(file, replacement.target);
      if (replacement.error.failed()) {
        replacement.error.action = "write";
        complete = false;
      }
    }
  }
  if (complete) {
    // The six are written and synced at once, each on a thread of its own,
    // so that the disk waits for them together. The loaded size stands for
    // what the save writes.
    bool hash = journal.active();
    inParallel(loadedBytes(), [this, &heads, hash, &replacements](int file) {
      writeTemporary(file, heads[file], hash, replacements[file]);
    });
  }
  for (int file = 0; file < kDataFileCount; ++file) {
    if (replacements[file].error.failed()) {
      failures.push_back(replacements[file].error);
      complete = false;
    }
  }
  for (int file = 0; complete && file < kDataFileCount; ++file) {
    if (Status changed = changedOnDisk(file, replacements[file]);
        changed.failed()) {
      failures.push_back(std::move(changed));
      complete = false;
    }
  }
  // How each folder takes its files: exchanged, or renamed over.
  std::vector<int> known(folders_.size(), 0);
  std::vector<bool> exchange(folders_.size(), false);
  for (int file = 0; complete && file < kDataFileCount; ++file) {
    int folder = replacements[file].target.folder;
    if (replacements[file].unchanged || known[folder]++ > 0) continue;
    bool can = false;
    if (Status probe = probeExchange(file, replacements[file], can);
        probe.failed()) {
      failures.push_back(std::move(probe));
      complete = false;
    }
    exchange[folder] = can;
  }
  for (int file = 0; complete && file < kDataFileCount; ++file) {
    if (replacements[file].unchanged ||
        exchange[replacements[file].target.folder]) {
      continue;
    }
    if (Status refused = renameAllowed(file, replacements[file]);
        refused.failed()) {
      failures.push_back(std::move(refused));
      complete = false;
    }
  }
  if (!complete) {
    discard(replacements);
    failures.push_back(noneReplaced());
    return;
  }

  Fingerprints written;
  for (int file = 0; file < kDataFileCount; ++file) {
    written[file] = replacements[file].written;
  }
  if (Status marked = journal.markReplacing(written, notices);
      marked.failed()) {
    failures.push_back(std::move(marked));
    discard(replacements);
    failures.push_back(noneReplaced());
    return;
  }
  for (int file = 0; file < kDataFileCount; ++file) {
    Replacement& replacement = replacements[file];
    if (replacement.unchanged ||
        place(replacement, exchange[replacement.target.folder])) {
      continue;
    }
    failures.push_back({"replace", shownName(file), errno});
    bool undone = undo(replacements, exchange, failures);
    discard(replacements);
    failures.push_back(
        undone ? noneReplaced()
               : Status::said("replace",
                              "some data files were replaced and others not; "
                              "the next run settles them from the journal"));
    return;
  }
  // All six are in place: what was exchanged out is the old files.
  for (Replacement& replacement : replacements) {
    if (replacement.placed && exchange[replacement.target.folder] &&
        replacement.existed) {
      fs_.unlinkat(folders_[replacement.target.folder].get(),
                   replacement.temporary.c_str(), 0);
    }
    replacement.temporary.clear();
  }
  syncFolders(replacements, failures);
}

int DataFiles::writeContent(int file, const StringNode* head,
                            SaveWriter& out) const {
  const Loaded& loaded = loaded_[file];
  if (loaded.loaded && !loaded.parsed) {
    // Never parsed, so never changed: written from its bytes as loaded,
    // with the line ends its values would be saved with.
    std::string_view content = loaded.content;
    if (savedAsIs(content)) return out.addBytes(content);
    while (!content.empty()) {
      if (int error = out.addLine(withoutLineEnd(takeLine(content)))) {
        return error;
      }
    }
    return out.finish();
  }
  const StringNode* rest = nullptr;
  if (int error = out.addBytes(loadedPrefix(file, head, rest))) return error;
  for (const StringNode* node = rest; node != nullptr; node = node->next()) {
    if (int error = out.addLine(node->value())) return error;
  }
  return out.finish();
}

bool DataFiles::savedAsLoaded(int file, const StringNode* head) const {
  const Loaded& loaded = loaded_[file];
  if (!loaded.loaded || !loaded.existed || !loaded.file.valid()) return false;
  if (!loaded.parsed) return savedAsIs(loaded.content);
  if (loaded.content.empty()) return head == nullptr;
  const StringNode* rest = nullptr;
  return !loadedPrefix(file, head, rest).empty() && rest == nullptr;
}

// The file holds what the save would write, so it is only made durable
// and given its mode, where that is the same as rewriting it: a regular
// file with one name, this user's (or the run is root's), still the one
// that was read and still under its name.
bool DataFiles::keepAsItIs(int file, bool hash, Replacement& replacement) {
  const Loaded& loaded = loaded_[file];
  int fd = loaded.file.get();
  struct stat now, named;
  uid_t self = geteuid();
  if (fs_.fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_nlink != 1 ||
      (now.st_uid != self && self != 0) ||
      !(identityOf(now) == loaded.identity) ||
      fs_.fstatat(folders_[replacement.target.folder].get(),
                  replacement.target.name.c_str(), &named,
                  AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_dev != now.st_dev || named.st_ino != now.st_ino) {
    return false;  // rewritten, where any change is seen
  }
  replacement.existed = true;
  replacement.old = now;
  replacement.unchanged = true;
  mode_t mode = isPrivateFile(file) ? 0600 : (now.st_mode & 07777);
  int error = 0;
  if ((now.st_mode & 07777) != mode && fs_.fchmod(fd, mode) != 0) error = errno;
  if (error == 0 && fs_.fsync(fd) != 0) error = errno;
  if (error != 0) {
    replacement.error.error = error;
    return true;
  }
  if (hash) replacement.written = fingerprintOf(loaded.content);
  replacement.error = {};
  return true;
}

void DataFiles::writeTemporary(int file, const StringNode* head, bool hash,
                               Replacement& replacement) {
  try {
    replacement.error = {"write", shownName(file)};
    if (savedAsLoaded(file, head) && keepAsItIs(file, hash, replacement)) {
      return;
    }
    const Folder& folder = folders_[replacement.target.folder];
    const char* name = replacement.target.name.c_str();
    replacement.existed = fs_.fstatat(folder.get(), name, &replacement.old,
                                      AT_SYMLINK_NOFOLLOW) == 0;
    if (replacement.existed &&
        fs_.faccessat(folder.get(), name, W_OK, AT_EACCESS) != 0) {
      replacement.error.error = errno;
      return;
    }
    // Owner-only until it has the old file's mode, so that nobody can open
    // it meanwhile and read what its file would not show them.
    bool ownerOnly = isPrivateFile(file) || replacement.existed;
    replacement.file = createTemporary(
        fs_, folder.get(), ownerOnly ? 0600 : 0666, replacement.temporary);
    if (!replacement.file.valid()) {
      replacement.error.error = errno;
      return;
    }
    int fd = replacement.file.get();
    const struct stat& old = replacement.old;
    if (replacement.existed) {
      keepOwner(fs_, fd, old);
    } else if (geteuid() == 0 && folder.info.st_uid != 0) {
      // Root working in someone's folder leaves files its owner's own runs
      // can save again.
      keepOwner(fs_, fd, folder.info);
    }
    int error = 0;
    if (isPrivateFile(file)) {
      error = fs_.fchmod(fd, 0600) == 0 ? 0 : errno;
    } else if (replacement.existed) {
      error = fs_.fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
    }
    if (error == 0) {
      ContentHasher hasher;
      SaveWriter out(fs_, fd, hash ? &hasher : nullptr);
      error = writeContent(file, head, out);
      replacement.written = hasher.finish();
    }
    if (error == 0 && fs_.fsync(fd) != 0) error = errno;
    // The file stays open, and so locked, until it is in place.
    if (error != 0) {
      replacement.error.error = error;
    } else {
      replacement.error = {};
    }
  } catch (const std::bad_alloc&) {
    replacement.error.error = ENOMEM;
  }
}

// A file edited by hand, or by a program that ignores the lock, since this
// run loaded it: overwriting it would lose that edit. Looked at afresh once
// the temporary files are written, since writing them can take a while;
// and it must still be there, or not, as the save found it, since that
// chose between exchanging and creating. A file kept as it is was checked
// when it was made durable (giving it its mode changed its status time).
Status DataFiles::changedOnDisk(int file,
                                const Replacement& replacement) const {
  const Loaded& loaded = loaded_[file];
  if (!loaded.loaded || replacement.unchanged) return {};
  struct stat now;
  bool exists = fs_.fstatat(folders_[replacement.target.folder].get(),
                            replacement.target.name.c_str(), &now,
                            AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return {"replace", shownName(file), errno};
  bool changed = exists != loaded.existed || replacement.existed != exists;
  if (!changed && loaded.existed) {
    changed = !(identityOf(now) == loaded.identity);
  }
  if (!changed) return {};
  return {"replace", shownName(file), 0,
          "it changed on disk since this run loaded it"};
}

Status DataFiles::probeExchange(int file, Replacement& replacement,
                                bool& exchange) {
  int folder = folders_[replacement.target.folder].get();
  std::string probe;
  Descriptor empty = createTemporary(fs_, folder, 0600, probe);
  int error = empty.valid() ? 0 : errno;
  if (error == 0 &&
      fs_.renameat2(folder, probe.c_str(), folder,
                    replacement.temporary.c_str(), RENAME_EXCHANGE) == 0) {
    // The written file now goes by the probe's name.
    std::swap(probe, replacement.temporary);
    exchange = true;
  } else if (error == 0) {
    error = errno;
  }
  if (empty.valid()) fs_.unlinkat(folder, probe.c_str(), 0);
  if (exchange || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
    return {};  // where the filesystem has no exchange: rename over
  }
  return {"replace", shownName(file), error};
}

// In a folder where only a file's owner may remove it (the sticky bit), a
// rename over another user's file is refused; found out halfway, it would
// leave some files new and some old.
Status DataFiles::renameAllowed(int file,
                                const Replacement& replacement) const {
  const struct stat& folder = folders_[replacement.target.folder].info;
  uid_t self = geteuid();
  if (!replacement.existed || self == 0 || (folder.st_mode & S_ISVTX) == 0 ||
      replacement.old.st_uid == self || folder.st_uid == self) {
    return {};
  }
  return {"replace", shownName(file), EPERM,
          "it belongs to another user, in a folder where only a file's owner "
          "may replace it"};
}

bool DataFiles::place(Replacement& replacement, bool exchange) {
  int folder = folders_[replacement.target.folder].get();
  unsigned flags = 0;
  if (exchange)
    flags = replacement.existed ? RENAME_EXCHANGE : RENAME_NOREPLACE;
  if (fs_.renameat2(folder, replacement.temporary.c_str(), folder,
                    replacement.target.name.c_str(), flags) != 0) {
    return false;
  }
  replacement.placed = true;
  // Renamed over, the old file is gone and the temporary name with it.
  if (!exchange) replacement.temporary.clear();
  return true;
}

bool DataFiles::undo(Replacements& replacements,
                     const std::vector<bool>& exchange,
                     std::vector<Status>& failures) {
  bool undone = true;
  for (int file = kDataFileCount - 1; file >= 0; --file) {
    Replacement& replacement = replacements[file];
    if (!replacement.placed) continue;
    if (!exchange[replacement.target.folder]) {
      undone = false;  // renamed over: the old file is gone
      continue;
    }
    // The old file goes back and the new one to the temporary name; a file
    // this save created goes back to the temporary name alone.
    int folder = folders_[replacement.target.folder].get();
    const char* temporary = replacement.temporary.c_str();
    const char* name = replacement.target.name.c_str();
    bool back = replacement.existed
                    ? fs_.renameat2(folder, temporary, folder, name,
                                    RENAME_EXCHANGE) == 0
                    : fs_.renameat2(folder, name, folder, temporary,
                                    RENAME_NOREPLACE) == 0;
    if (!back) {
      failures.push_back({"restore", shownName(file), errno});
      undone = false;
      continue;
    }
    replacement.placed = false;
  }
  return undone;
}

void DataFiles::discard(Replacements& replacements) {
  for (Replacement& replacement : replacements) {
    if (!replacement.temporary.empty() && !replacement.placed) {
      fs_.unlinkat(folders_[replacement.target.folder].get(),
                   replacement.temporary.c_str(), 0);
    }
    replacement.temporary.clear();
    replacement.file.reset();
  }
}

// Makes the replacements themselves durable: each folder synced, or, where
// a folder could be opened only as a path, the filesystem it is on.
void DataFiles::syncFolders(Replacements& replacements,
                            std::vector<Status>& failures) {
  bool synced = true;
  std::vector<bool> done(folders_.size(), false);
  for (Replacement& replacement : replacements) {
    int index = replacement.target.folder;
    // A folder where nothing was renamed has nothing to make durable.
    if (!replacement.placed || done[index]) continue;
    done[index] = true;
    const Folder& folder = folders_[index];
    int result = folder.pathOnly ? fs_.syncfs(replacement.file.get())
                                 : fs_.fsync(folder.get());
    if (result != 0) {
      failures.push_back({"sync", folder.shown, errno});
      synced = false;
    }
  }
  for (Replacement& replacement : replacements) replacement.file.reset();
  if (!synced) {
    failures.push_back(Status::said(
        "sync",
        "the data files were replaced, but the replacement may not outlast a "
        "power cut; the journal is kept for the next run"));
  }
}
