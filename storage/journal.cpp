#include "storage/journal.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "storage/descriptor_io.h"
#include "storage/temporary_file.h"

namespace {

// Room on disk is reserved this far ahead, so that a disk that fills up
// during the run rarely stops the journal.
constexpr std::size_t kReserveChunk = std::size_t{256} << 10;

std::string reasonOf(int error) { return std::strerror(error); }

std::string plural(std::size_t count, std::string_view one,
                   std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string_view were(std::size_t count) { return count == 1 ? "was" : "were"; }

// Writes all of `content` to `fd` and makes it durable; 0 or the error.
int writeDurably(const FileSystem& fs, int fd, const std::string& content) {
  if (int error = writeAll(fs, fd, content)) return error;
  return fs.fsync(fd) == 0 ? 0 : errno;
}

// Errors that mean the folder cannot take new files at all.
bool refusesFiles(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

}  // namespace

std::string distrustOf(const struct stat& info, uid_t runner,
                       uid_t folderOwner) {
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "users other than its owner may write to it";
  }
  bool trusted = info.st_uid == runner || info.st_uid == 0 ||
                 (runner == 0 && info.st_uid == folderOwner);
  if (!trusted) {
    return "it belongs to user " + std::to_string(info.st_uid) +
           ", who may not write this run's data";
  }
  return "";
}

bool readSetAside(const std::string& file, const CommandCheck& check,
                  JournalContents& contents, std::ostream& err,
                  const FileSystem& fs) {
  int fd =
      fs.openat(AT_FDCWD, file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  int error = fd < 0 ? errno : 0;
  struct stat info;
  if (error == 0 && fs.fstat(fd, &info) != 0) error = errno;
  if (error == 0 && !S_ISREG(info.st_mode)) error = EINVAL;
  std::string bytes;
  if (error == 0) {
    error = readString(fs, fd, static_cast<std::size_t>(info.st_size), bytes);
  }
  if (fd >= 0) fs.close(fd);
  if (error != 0) {
    err << "reviews: cannot read " << file << ": "
        << (error == EINVAL ? "not a regular file" : reasonOf(error)) << '\n';
    return false;
  }
  contents = parseJournal(bytes, check);
  if (!contents.known) {
    err << "reviews: cannot recover " << file << ": it is of format version "
        << contents.version << ", which this program does not read\n";
    return false;
  }
  return true;
}

// What settling made of a journal's commands.
struct Journal::Settled {
  std::size_t applied = 0;
  std::string own;  // the entries applied, for this run's journal
  uint32_t nextId = 1;
  // What is not applied, in the order it was written: a command, or
  // damaged bytes.
  std::map<std::size_t, const JournalCommand*> asideCommands;
  std::map<std::size_t, const JournalDamage*> asideDamage;
  std::array<std::size_t, kDataFileCount> heldForFile{};
  std::size_t afterDamage = 0;
  std::vector<std::string> refused;  // "AH Faro, Mar: the hotel is ..."

  bool keepsAnything() const {
    return !asideCommands.empty() || !asideDamage.empty();
  }
};

Journal::Journal(std::string folder, const CommandCheck& check,
                 std::ostream& err, const FileSystem& fs)
    : folder_(std::move(folder)),
      path_(pathIn(folder_, kJournalName)),
      check_(check),
      err_(err),
      fs_(fs) {}

Journal::~Journal() {
  if (fd_ >= 0) fs_.close(fd_);
}

bool Journal::present() const {
  struct stat info;
  return fs_.fstatat(AT_FDCWD, path_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

const char* Journal::folderName() const {
  return folder_.empty() ? "." : folder_.c_str();
}

bool Journal::checkFolder() {
  std::string folder = folderName();
  std::string reason;
  struct statvfs filesystem;
  if (fs_.statvfs(folder.c_str(), &filesystem) == 0 &&
      (filesystem.f_flag & ST_RDONLY) != 0) {
    reason = reasonOf(EROFS);
  } else if (fs_.faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) !=
                 0 &&
             refusesFiles(errno)) {
    reason = reasonOf(errno);
  }
  if (reason.empty()) return true;
  char here[4096];
  if (folder_.empty() && getcwd(here, sizeof here) != nullptr) folder = here;
  err_ << "reviews: the data folder " << folder
       << " cannot take a journal: " << reason
       << "; commands that add anything cannot be kept and will be refused\n";
  return false;
}

bool Journal::settle(const FingerprintsOnDisk& onDisk,
                     const ListsToSettle& lists) {
  std::string bytes;
  switch (readEarlier(bytes)) {
    case Found::kNothing:
    case Found::kSetAside:
      return true;
    case Found::kStop:
      return false;
    case Found::kRead:
      break;
  }
  JournalContents contents = parseJournal(bytes, check_);
  if (!contents.known) {
    return setAsideWhole("it is of format version " +
                         std::to_string(contents.version) +
                         ", which this program does not read");
  }
  if (contents.marks.empty() && contents.commands.empty() &&
      contents.damaged.empty()) {
    fs_.unlinkat(AT_FDCWD, path_.c_str(), 0);  // nothing whole was written
    return true;
  }
  SettlePlan plan = planSettling(
      contents,
      onDisk(contents.version == 0 ? legacyFingerprintOf : fingerprintOf));
  Settled settled = apply(contents, plan, lists);

  // What is not applied is kept first; only then does the journal lose it.
  std::string keptAs;
  if (settled.keepsAnything() && !keepAside(asideEntries(settled), keptAs)) {
    return false;
  }
  if (settled.applied > 0) {
    // What was applied becomes this run's journal, under a mark of the
    // files as they are, so that a run that dies now brings it back once.
    std::string content =
        journalHeader() + markEntry(onDisk(fingerprintOf)) + settled.own;
    if (int failed = rewrite(content)) {
      err_ << "reviews: cannot write the journal " << path_
           << " anew: " << reasonOf(failed) << '\n';
      // The journal as it was still holds all of it, for the next run.
      if (!keptAs.empty()) fs_.unlinkat(AT_FDCWD, keptAs.c_str(), 0);
      return false;
    }
    image_ = content;
    nextId_ = settled.nextId;
  } else {
    fs_.unlinkat(AT_FDCWD, path_.c_str(), 0);
    syncFolder();
  }
  report(settled, contents, keptAs);
  return true;
}

// Opens the journal without following a link and judges it by what that
// descriptor is: only a journal this run trusts is read.
Journal::Found Journal::readEarlier(std::string& bytes) {
  int fd = fs_.openat(AT_FDCWD, path_.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0 && errno == ENOENT) return Found::kNothing;
  std::string distrust;
  if (fd < 0 && errno == ELOOP) distrust = "it is a symbolic link";
  if (fd < 0 && errno == EACCES) distrust = "this user may not read it";
  int error = fd < 0 && distrust.empty() ? errno : 0;
  struct stat info;
  if (fd >= 0 && fs_.fstat(fd, &info) != 0) error = errno;
  if (fd >= 0 && error == 0) {
    struct stat folder;
    uid_t owner = fs_.fstatat(AT_FDCWD, folderName(), &folder, 0) == 0
                      ? folder.st_uid
                      : 0;
    distrust = distrustOf(info, geteuid(), owner);
  }
  if (fd >= 0 && error == 0 && distrust.empty()) {
    error = readString(fs_, fd, static_cast<std::size_t>(info.st_size), bytes);
  }
  if (fd >= 0) fs_.close(fd);
  if (error != 0) {
    err_ << "reviews: cannot read the journal " << path_ << ": "
         << reasonOf(error) << '\n';
    return Found::kStop;
  }
  if (!distrust.empty()) {
    return setAsideWhole(distrust) ? Found::kSetAside : Found::kStop;
  }
  return Found::kRead;
}

// Applies, in order, each command the plan finds missing from its files
// and its own check lets through; the rest is set for keeping aside.
Journal::Settled Journal::apply(const JournalContents& contents,
                                const SettlePlan& plan,
                                const ListsToSettle& lists) {
  Settled settled;
  for (std::size_t i = 0; i < contents.commands.size(); ++i) {
    const JournalCommand& command = contents.commands[i];
    const CommandPlan& fate = plan.commands[i];
    if (fate.fate == Fate::kInFiles) continue;
    if (fate.fate == Fate::kHeldBack) {
      settled.asideCommands[command.seq] = &command;
      if (fate.file >= 0) ++settled.heldForFile[fate.file];
      if (fate.afterDamage) ++settled.afterDamage;
      continue;
    }
    std::array<StringList*, kDataFileCount> into = lists();
    if (std::string why = check_.refusalOf(command, fate.chains, headsOf(into));
        !why.empty()) {
      settled.asideCommands[command.seq] = &command;
      settled.refused.push_back(check_.describe(command) + ": " + why);
      continue;
    }
    for (int index : fate.chains) {
      const JournalValues& chain =
          command.chains[static_cast<std::size_t>(index)];
      for (const std::string& value : chain.values)
        into[chain.file]->append(value);
    }
    settled.own += commandEntry(command, settled.nextId++, fate.chains);
    ++settled.applied;
  }
  for (std::size_t i = 0; i < contents.damaged.size(); ++i) {
    if (plan.damageKept[i]) {
      settled.asideDamage[contents.damaged[i].seq] = &contents.damaged[i];
    }
  }
  return settled;
}

// The entries kept aside, in the order they were written, numbered anew.
std::vector<std::string> Journal::asideEntries(const Settled& settled) const {
  std::vector<std::size_t> order;
  for (const auto& [seq, command] : settled.asideCommands) order.push_back(seq);
  for (const auto& [seq, damage] : settled.asideDamage) order.push_back(seq);
  std::sort(order.begin(), order.end());
  std::vector<std::string> entries;
  uint32_t id = 1;
  for (std::size_t seq : order) {
    auto command = settled.asideCommands.find(seq);
    entries.push_back(
        command != settled.asideCommands.end()
            ? commandEntry(*command->second, id++)
            : unreadableEntry(id++, settled.asideDamage.at(seq)->bytes));
  }
  return entries;
}

void Journal::report(const Settled& settled, const JournalContents& contents,
                     const std::string& keptAs) {
  if (settled.applied > 0) {
    err_ << "reviews: brought back "
         << plural(settled.applied, "command", "commands")
         << " of an earlier run\n";
  }
  if (std::size_t unreadable = contents.unreadableEntries()) {
    err_ << "reviews: the journal " << path_
         << " is damaged: " << plural(unreadable, "entry", "entries")
         << " could not be read";
    if (settled.afterDamage > 0) {
      err_ << ", and " << plural(settled.afterDamage, "command", "commands")
           << " after the damage " << were(settled.afterDamage)
           << " not applied";
    }
    err_ << '\n';
  }
  for (int file = 0; file < kDataFileCount; ++file) {
    if (settled.heldForFile[file] == 0) continue;
    err_ << "reviews: " << kDataFileNames[file]
         << " changed since the journal of an earlier run was written: "
         << plural(settled.heldForFile[file], "command", "commands")
         << " touching it " << were(settled.heldForFile[file])
         << " not applied\n";
  }
  for (const std::string& refused : settled.refused) {
    err_ << "reviews: " << refused << "; not applied\n";
  }
  if (!keptAs.empty()) {
    err_ << "reviews: what was not applied is kept in " << keptAs
         << "; 'reviews --recover " << keptAs << "' applies it\n";
  }
}

// The file is left as it is, under a name of its own, and nothing of it is
// applied.
bool Journal::setAsideWhole(std::string_view reason) {
  std::string setAside = uniqueName(fs_, folder_, kSetAsidePrefix);
  if (fs_.renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, setAside.c_str(), 0) !=
      0) {
    err_ << "reviews: cannot set the journal " << path_
         << " aside: " << reasonOf(errno) << '\n';
    return false;
  }
  syncFolder();
  err_ << "reviews: the journal " << path_ << " was not applied: " << reason
       << "; it is kept as " << setAside << '\n';
  return true;
}

// Writes the entries not applied to a new set-aside journal, durably.
// Named after what it holds, so that a run that dies between keeping
// something aside and letting its journal go leaves one copy, not two: the
// next run finds the same content under the same name, and keeps that.
bool Journal::keepAside(const std::vector<std::string>& entries,
                        std::string& name) {
  std::string content = journalHeader();
  for (const std::string& entry : entries) content += entry;
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(checksumOf(content)));
  name = pathIn(folder_, std::string(kSetAsidePrefix) + hash);
  int fd = fs_.openat(
      AT_FDCWD, name.c_str(),
      O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    if (holds(name, content)) {
      syncFolder();
      return true;
    }
    fd = createNew(kSetAsidePrefix, name);
  }
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    giveToFolderOwner(fd);
    error = writeDurably(fs_, fd, content);
    if (fs_.close(fd) != 0 && error == 0) error = errno;
    if (error != 0) fs_.unlinkat(AT_FDCWD, name.c_str(), 0);
  }
  if (error != 0) {
    err_ << "reviews: cannot keep what the journal " << path_
         << " could not apply: " << reasonOf(error) << '\n';
    return false;
  }
  syncFolder();
  return true;
}

// True when `name` is a file this run trusts that holds exactly `content`.
bool Journal::holds(const std::string& name, const std::string& content) {
  int fd = fs_.openat(AT_FDCWD, name.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat info;
  struct stat folder;
  bool same = fs_.fstat(fd, &info) == 0 &&
              fs_.fstatat(AT_FDCWD, folderName(), &folder, 0) == 0 &&
              distrustOf(info, geteuid(), folder.st_uid).empty() &&
              static_cast<std::size_t>(info.st_size) == content.size();
  if (same) {
    std::string bytes;
    same = readString(fs_, fd, content.size(), bytes) == 0 && bytes == content;
  }
  fs_.close(fd);
  return same;
}

// A journal root makes in another user's folder is that user's, so that
// their own runs trust it.
void Journal::giveToFolderOwner(int fd) {
  if (geteuid() != 0) return;
  struct stat folder;
  if (fs_.fstatat(AT_FDCWD, folderName(), &folder, 0) != 0 ||
      folder.st_uid == 0) {
    return;
  }
  if (fs_.fchown(fd, folder.st_uid, folder.st_gid) != 0) {
    // Left to root, which every run trusts.
  }
}

bool Journal::record(std::string_view word,
                     std::span<const JournalChain> chains,
                     const std::function<Fingerprints()>& loaded) {
  if (image_.empty()) image_ = journalHeader() + markEntry(loaded());
  std::string entry = commandEntry(nextId_, chains);
  int error;
  if (fd_ < 0) {
    error = createWith(image_ + entry);
  } else if (brokenTail_) {
    error = rewrite(image_ + entry);
  } else {
    error = append(entry);
  }
  if (error != 0) {
    err_ << "reviews: " << word << " was not kept: cannot write the journal "
         << path_ << ": " << reasonOf(error) << '\n';
    return false;
  }
  image_ += entry;
  ++nextId_;
  dirty_ = true;
  JournalCommand made;
  made.word = std::string(word);
  for (const JournalChain& chain : chains) {
    JournalValues values{chain.file, {}};
    for (const StringNode* node = chain.head; node; node = node->next()) {
      values.values.emplace_back(node->value());
    }
    made.chains.push_back(std::move(values));
  }
  pending_.push_back(check_.describe(made));
  return true;
}

// The first entries make the file; a file that cannot take them all is
// removed again, so that the next command starts afresh.
int Journal::createWith(const std::string& content) {
  int fd = fs_.openat(
      AT_FDCWD, path_.c_str(),
      O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  giveToFolderOwner(fd);
  int error = fs_.fchmod(fd, 0600) == 0 ? 0 : errno;  // it holds passwords
  if (error == 0) error = writeAll(fs_, fd, content);
  if (error != 0) {
    fs_.unlinkat(AT_FDCWD, path_.c_str(), 0);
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
    name = randomName(folder_, prefix);
    int fd = fs_.openat(
        AT_FDCWD, name.c_str(),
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
  giveToFolderOwner(fd);
  int error = writeDurably(fs_, fd, content);
  if (error == 0 && fs_.renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD,
                                  path_.c_str(), 0) != 0) {
    error = errno;
  }
  if (error != 0) {
    fs_.close(fd);
    fs_.unlinkat(AT_FDCWD, temporary.c_str(), 0);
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

void Journal::sync() {
  if (!dirty_ || fd_ < 0) return;
  dirty_ = false;
  // Its size only grows by what is appended: the data alone is enough.
  if (!unsafe_ && fs_.fdatasync(fd_) == 0) {
    if (!nameDurable_) syncFolder();
    nameDurable_ = true;
    pending_.clear();
    return;
  }
  if (!unsafe_) {
    err_ << "reviews: cannot sync the journal " << path_ << ": "
         << reasonOf(errno) << "; not yet safe from a crash:";
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      err_ << (i == 0 ? " " : "; ") << pending_[i];
    }
    err_ << "; writing the journal anew\n";
  }
  // After a failed sync the kernel may have dropped what it could not
  // write: only a new file written whole is sure to hold it.
  if (int error = rewrite(image_)) {
    if (!unsafe_) {
      err_ << "reviews: cannot write the journal " << path_
           << " anew: " << reasonOf(error)
           << "; this run's work now depends on the save at its end\n";
    }
    unsafe_ = true;
    dirty_ = true;
    return;
  }
  unsafe_ = false;
  pending_.clear();
}

bool Journal::markReplacing(const Fingerprints& written) {
  if (fd_ < 0) return true;  // no journal: nothing of this run to lose
  std::string entry = markEntry(written);
  int error = brokenTail_ ? rewrite(image_ + entry) : append(entry);
  if (error != 0) {
    err_ << "reviews: cannot write the journal " << path_ << ": "
         << reasonOf(error) << '\n';
    return false;
  }
  image_ += entry;
  dirty_ = true;
  sync();
  return !unsafe_;
}

void Journal::remove() {
  if (fd_ >= 0) {
    fs_.close(fd_);
    fs_.unlinkat(AT_FDCWD, path_.c_str(), 0);
  }
  fd_ = -1;
  image_.clear();
  dirty_ = false;
  pending_.clear();
  reserved_ = 0;
}

void Journal::syncFolder() {
  int folder =
      fs_.openat(AT_FDCWD, folderName(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (folder >= 0) {
    fs_.fsync(folder);
    fs_.close(folder);
  }
}
