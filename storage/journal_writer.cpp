#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "storage/descriptor_io.h"
#include "storage/journal.h"
#include "storage/temporary_file.h"

namespace {

// Room on disk is reserved this far ahead, so that a disk that fills up
// during the run rarely stops the journal.
constexpr std::size_t kReserveChunk = std::size_t{256} << 10;

std::string reasonOf(int error) { return std::strerror(error); }

// Errors that mean the folder cannot take new files at all.
bool refusesFiles(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

}  // namespace

Journal::Journal(const CommandCheck& check, const FileSystem& fs,
                 RandomSource& random)
    : check_(check), fs_(fs), random_(random) {}

// The run's identity, drawn once; 0 or the error.
int Journal::startRun() {
  if (run_.known()) return 0;
  Status drawn = random_.fill(run_.bytes);
  if (drawn.ok()) return 0;
  run_ = RunId{};
  return drawn.error != 0 ? drawn.error : EIO;
}

Journal::~Journal() {
  if (fd_ >= 0) fs_.close(fd_);
}

void Journal::useFolder(JournalFolder folder) {
  folder_ = std::move(folder);
  path_ = shown(kJournalName);
}

void Journal::recovering(const Fingerprint& bytes, const std::string& path) {
  incident_ = incidentEntry(bytes, path);
}

bool Journal::present() const {
  struct stat info;
  return fs_.fstatat(folder_.fd, kJournalName.data(), &info,
                     AT_SYMLINK_NOFOLLOW) == 0;
}

// A file of the data folder as the user sees it named.
std::string Journal::shown(std::string_view name) const {
  return pathIn(folder_.path, name);
}

// A name with `prefix` and a random part, not in use in the folder when
// looked at, for renaming a file to.
std::string Journal::unusedName(std::string_view prefix) const {
  std::string name;
  struct stat info;
  do {
    name = randomName("", prefix);
  } while (fs_.fstatat(folder_.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) ==
           0);
  return name;
}

bool Journal::checkFolder(Notices& notices) {
  // A read-only filesystem says EROFS before any permission is looked at.
  if (fs_.faccessat(folder_.fd, ".", W_OK | X_OK, AT_EACCESS) == 0) {
    return true;
  }
  const int error = errno;
  if (!refusesFiles(error)) return true;
  notices.push_back(
      {Notice::Kind::kNoJournal,
       "the data folder " + folder_.shown +
           " cannot take a journal: " + reasonOf(error) +
           "; commands that add anything cannot be kept and will be refused",
       {}});
  return false;
}

Status Journal::record(std::string_view word,
                       std::span<const JournalChain> chains,
                       const std::function<Fingerprints()>& loaded) {
  if (image_.empty()) {
    if (int error = startRun()) {
      return {"write the journal", path_, 0,
              "cannot draw a random identity for this run: " + reasonOf(error)};
    }
    image_ = journalHeader(run_) + markEntry({}, loaded()) + incident_;
    last_ = {};
  }
  const EntryId id{run_, nextNumber_};
  std::string entry = commandEntry(id, word, chains);
  int error;
  if (fd_ < 0) {
    error = createWith(image_ + entry);
  } else if (brokenTail_) {
    error = rewrite(image_ + entry);
  } else {
    error = append(entry);
  }
  if (error != 0) return {"write the journal", path_, error};
  image_ += entry;
  last_ = id;
  ++nextNumber_;
  dirty_ = true;
  JournalCommand made;
  made.word = std::string(word);
  made.chains.reserve(chains.size());
  for (const JournalChain& chain : chains) {
    JournalValues& values = made.chains.emplace_back();
    values.file = chain.file;
    std::size_t count = 0;
    for (const StringNode* node = chain.head; node; node = node->next()) {
      ++count;
    }
    values.values.reserve(count);
    for (const StringNode* node = chain.head; node; node = node->next()) {
      values.values.emplace_back(node->value());
    }
  }
  pending_.push_back(check_.describe(made));
  return {};
}

// The first entries make the file; a file that cannot take them all is
// removed again, so that the next command starts afresh.
int Journal::createWith(const std::string& content) {
  int fd = fs_.openat(
      folder_.fd, kJournalName.data(),
      O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int error = fs_.fchmod(fd, 0600) == 0 ? 0 : errno;  // it holds passwords
  if (error == 0) error = writeAll(fs_, fd, content);
  if (error != 0) {
    fs_.unlinkat(folder_.fd, kJournalName.data(), 0);
    fs_.close(fd);
    return error;
  }
  fd_ = fd;
  reserved_ = content.size();
  nameDurable_ = false;
  return 0;
}

// A new file of this run's own under `prefix` and a random part, open for
// appending; -1 with errno set when none can be made.
int Journal::createNew(std::string_view prefix, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = randomName("", prefix);
    int fd = fs_.openat(
        folder_.fd, name.c_str(),
        O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The file is opened for appending, so that what follows a cut goes right
// after it.
int Journal::append(const std::string& entry) {
  std::size_t size = image_.size();
  if (size + entry.size() > reserved_) {
    std::size_t room = std::max(kReserveChunk, entry.size());
    if (fs_.fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size),
                      static_cast<off_t>(room)) == 0) {
      reserved_ = size + room;
    }
  }
  int error = writeAll(fs_, fd_, entry);
  if (error == 0) return 0;
  // A piece of an entry must not stay: cut it off, or write the journal
  // anew with the next command.
  if (fs_.ftruncate(fd_, static_cast<off_t>(size)) != 0) brokenTail_ = true;
  return error;
}

// Replaces the journal with `content` whole, durably: through a temporary
// file renamed over it.
int Journal::rewrite(const std::string& content) {
  std::string temporary;
  int fd = createNew(kTemporaryPrefix, temporary);
  if (fd < 0) return errno;
  int error = writeDurably(fd, content);
  if (error == 0 && fs_.renameat2(folder_.fd, temporary.c_str(), folder_.fd,
                                  kJournalName.data(), 0) != 0) {
    error = errno;
  }
  if (error != 0) {
    fs_.close(fd);
    fs_.unlinkat(folder_.fd, temporary.c_str(), 0);
    return error;
  }
  if (fd_ >= 0) fs_.close(fd_);
  fd_ = fd;
  reserved_ = content.size();
  brokenTail_ = false;
  syncFolder();
  nameDurable_ = true;
  return 0;
}

void Journal::sync(Notices& notices) {
  bool told = unsafe_;
  Status failure = syncNow(notices);
  if (failure.failed() && !told) {
    notices.push_back({Notice::Kind::kNotSafe,
                       "cannot rewrite the journal " + path_ + ": " +
                           reasonOf(failure.error) +
                           "; this run's work now depends on the save at its "
                           "end",
                       pending_});
  }
}

// Makes what is recorded durable; fails when neither the sync nor a new
// journal written whole could, the failed sync told in `notices` once.
Status Journal::syncNow(Notices& notices) {
  if (!dirty_ || fd_ < 0) return {};
  dirty_ = false;
  // Its size only grows by what is appended: the data alone is enough.
  if (!unsafe_ && fs_.fdatasync(fd_) == 0) {
    if (!nameDurable_) syncFolder();
    nameDurable_ = true;
    pending_.clear();
    return {};
  }
  if (!unsafe_) {
    const std::string reason = reasonOf(errno);
    std::string text = "cannot sync the journal " + path_ + ": " + reason +
                       "; not yet safe from a crash:";
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      text += (i == 0 ? " " : "; ") + pending_[i];
    }
    notices.push_back({Notice::Kind::kNotSafe,
                       text + "; writing the journal anew", pending_});
  }
  // After a failed sync the kernel may have dropped what it could not
  // write: only a new file written whole is sure to hold it.
  if (int error = rewrite(image_)) {
    unsafe_ = true;
    dirty_ = true;
    return {"rewrite the journal", path_, error};
  }
  unsafe_ = false;
  pending_.clear();
  return {};
}

Status Journal::markReplacing(const Fingerprints& written, Notices& notices) {
  if (fd_ < 0) return {};  // no journal: nothing of this run to lose
  std::string entry = markEntry(last_, written);
  int error = brokenTail_ ? rewrite(image_ + entry) : append(entry);
  if (error != 0) return {"write the journal", path_, error};
  image_ += entry;
  dirty_ = true;
  return syncNow(notices);
}

void Journal::remove() {
  if (fd_ >= 0) {
    fs_.close(fd_);
    fs_.unlinkat(folder_.fd, kJournalName.data(), 0);
  }
  fd_ = -1;
  image_.clear();
  last_ = {};
  dirty_ = false;
  pending_.clear();
  reserved_ = 0;
}

void Journal::syncFolder() {
  if (!folder_.pathOnly) fs_.fsync(folder_.fd);
}

// Writes all of `content` to `fd` and makes it durable; 0 or the error.
int Journal::writeDurably(int fd, const std::string& content) const {
  if (int error = writeAll(fs_, fd, content)) return error;
  return fs_.fsync(fd) == 0 ? 0 : errno;
}
