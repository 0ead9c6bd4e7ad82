#include "storage/journal.h"

#include <fcntl.h>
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

Status readSetAside(const std::string& file, const CommandCheck& check,
                    JournalContents& contents, const FileSystem& fs) {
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
    return {"read", file, error, error == EINVAL ? "not a regular file" : ""};
  }
  contents = parseJournal(bytes, check);
  if (!contents.known) {
    return {"recover", file, 0,
            "it is of format version " + std::to_string(contents.version) +
                ", which this program does not read"};
  }
  return {};
}

// What settling made of a journal's commands.
struct Journal::Settled {
  std::size_t applied = 0;
  std::string own;  // the entries applied, for this run's journal
  EntryId last;     // the last of them
  // What is not applied, in the order it was written: a command, or
  // damaged bytes.
  std::map<std::size_t, const JournalCommand*> asideCommands;
  std::map<std::size_t, const JournalDamage*> asideDamage;
  std::array<std::size_t, kDataFileCount> heldForFile{};
  std::size_t afterDamage = 0;
  std::vector<std::string> broughtBack;  // described, "AH Faro, Mar"
  // Each refused command, described, and why.
  std::vector<std::pair<std::string, std::string>> refused;

  bool keepsAnything() const {
    return !asideCommands.empty() || !asideDamage.empty();
  }
};

Journal::Journal(const CommandCheck& check, const FileSystem& fs,
                 RandomSource random)
    : check_(check), fs_(fs), random_(random) {}

// The run's identity, drawn once; 0 or the error.
int Journal::startRun() {
  if (run_.known()) return 0;
  ssize_t got = random_(run_.bytes.data(), run_.bytes.size(), 0);
  if (got == static_cast<ssize_t>(run_.bytes.size())) return 0;
  int error = got < 0 ? errno : EIO;
  run_ = RunId{};
  return error;
}

Journal::~Journal() {
  if (fd_ >= 0) fs_.close(fd_);
}

void Journal::useFolder(JournalFolder folder) {
  folder_ = std::move(folder);
  path_ = shown(kJournalName);
}

bool Journal::present() const {
  struct stat info;
  return fs_.fstatat(folder_.fd, kJournalName.data(), &info,
                     AT_SYMLINK_NOFOLLOW) == 0;
}

// A file of the data folder as the user sees it named.
std::string Journal::shown(std::string_view name) const {
  return pathIn(folder_.named, name);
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
  if (fs_.faccessat(folder_.fd, ".", W_OK | X_OK, AT_EACCESS) == 0 ||
      !refusesFiles(errno)) {
    return true;
  }
  notices.push_back(
      {Notice::Kind::kNoJournal,
       "the data folder " + folder_.shown +
           " cannot take a journal: " + reasonOf(errno) +
           "; commands that add anything cannot be kept and will be refused",
       {}});
  return false;
}

Status Journal::settle(const FingerprintsOnDisk& onDisk,
                       const ListsToSettle& lists, Notices& notices) {
  std::string bytes;
  Status failure;
  switch (readEarlier(bytes, notices, failure)) {
    case Found::kNothing:
    case Found::kSetAside:
    case Found::kStop:
      return failure;
    case Found::kRead:
      break;
  }
  JournalContents contents = parseJournal(bytes, check_);
  if (!contents.known) {
    return setAsideWhole("it is of format version " +
                             std::to_string(contents.version) +
                             ", which this program does not read",
                         notices);
  }
  if (contents.marks.empty() && contents.commands.empty() &&
      contents.damaged.empty()) {
    // Nothing whole was written.
    fs_.unlinkat(folder_.fd, kJournalName.data(), 0);
    return {};
  }
  SettlePlan plan = planSettling(
      contents,
      onDisk(contents.version == 0 ? legacyFingerprintOf : fingerprintOf));
  Settled settled = apply(contents, plan, lists);

  // What is not applied is kept first; only then does the journal lose it.
  std::string keptAs;
  if (settled.keepsAnything()) {
    if (Status kept = keepAside(asideEntries(settled), keptAs); kept.failed()) {
      return kept;
    }
  }
  if (settled.applied > 0) {
    // What was applied becomes this run's journal, under a mark of the
    // files as they are, so that a run that dies now brings it back once.
    int failed = startRun();
    std::string content;
    if (failed == 0) {
      content = journalHeader(run_) + markEntry({}, onDisk(fingerprintOf)) +
                settled.own;
      failed = rewrite(content);
    }
    if (failed != 0) {
      // The journal as it was still holds all of it, for the next run.
      if (!keptAs.empty()) fs_.unlinkat(folder_.fd, keptAs.c_str(), 0);
      return {"rewrite the journal", path_, failed};
    }
    image_ = content;
    last_ = settled.last;
  } else {
    fs_.unlinkat(folder_.fd, kJournalName.data(), 0);
    syncFolder();
  }
  report(settled, contents, keptAs, notices);
  return {};
}

// Opens the journal without following a link and judges it by what that
// descriptor is: only a journal this run trusts is read.
Journal::Found Journal::readEarlier(std::string& bytes, Notices& notices,
                                    Status& failure) {
  int fd = fs_.openat(folder_.fd, kJournalName.data(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0 && errno == ENOENT) return Found::kNothing;
  std::string distrust;
  if (fd < 0 && errno == ELOOP) distrust = "it is a symbolic link";
  if (fd < 0 && errno == EACCES) distrust = "this user may not read it";
  int error = fd < 0 && distrust.empty() ? errno : 0;
  struct stat info;
  if (fd >= 0 && fs_.fstat(fd, &info) != 0) error = errno;
  if (fd >= 0 && error == 0) {
    distrust = distrustOf(info, geteuid(), folder_.owner);
  }
  if (fd >= 0 && error == 0 && distrust.empty()) {
    error = readString(fs_, fd, static_cast<std::size_t>(info.st_size), bytes);
  }
  if (fd >= 0) fs_.close(fd);
  if (error != 0) {
    failure = {"read the journal", path_, error};
    return Found::kStop;
  }
  if (!distrust.empty()) {
    failure = setAsideWhole(distrust, notices);
    return failure.ok() ? Found::kSetAside : Found::kStop;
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
      settled.refused.emplace_back(check_.describe(command), why);
      continue;
    }
    for (int index : fate.chains) {
      const JournalValues& chain =
          command.chains[static_cast<std::size_t>(index)];
      for (const std::string& value : chain.values)
        into[chain.file]->append(value);
    }
    settled.own += commandEntry(command, fate.chains);
    settled.last = command.id;
    settled.broughtBack.push_back(check_.describe(command));
    ++settled.applied;
  }
  for (std::size_t i = 0; i < contents.damaged.size(); ++i) {
    if (plan.damageKept[i]) {
      settled.asideDamage[contents.damaged[i].seq] = &contents.damaged[i];
    }
  }
  return settled;
}

// The entries kept aside, in the order they were written, each command
// under its own identity.
std::vector<std::string> Journal::asideEntries(const Settled& settled) const {
  std::vector<std::size_t> order;
  for (const auto& [seq, command] : settled.asideCommands) order.push_back(seq);
  for (const auto& [seq, damage] : settled.asideDamage) order.push_back(seq);
  std::sort(order.begin(), order.end());
  std::vector<std::string> entries;
  for (std::size_t seq : order) {
    auto command = settled.asideCommands.find(seq);
    entries.push_back(
        command != settled.asideCommands.end()
            ? commandEntry(*command->second)
            : unreadableEntry({}, settled.asideDamage.at(seq)->bytes));
  }
  return entries;
}

void Journal::report(const Settled& settled, const JournalContents& contents,
                     const std::string& keptAs, Notices& notices) const {
  if (settled.applied > 0) {
    notices.push_back({Notice::Kind::kBroughtBack,
                       "brought back " +
                           plural(settled.applied, "command", "commands") +
                           " of an earlier run",
                       settled.broughtBack});
  }
  if (std::size_t unreadable = contents.unreadableEntries()) {
    std::string text = "the journal " + path_ + " is damaged: " +
                       plural(unreadable, "entry", "entries") +
                       " could not be read";
    if (settled.afterDamage > 0) {
      text += ", and " + plural(settled.afterDamage, "command", "commands") +
              " after the damage " + std::string(were(settled.afterDamage)) +
              " not applied";
    }
    notices.push_back({Notice::Kind::kDamaged, text, {}});
  }
  for (int file = 0; file < kDataFileCount; ++file) {
    if (settled.heldForFile[file] == 0) continue;
    notices.push_back(
        {Notice::Kind::kHeldBack,
         std::string(kDataFileNames[file]) +
             " changed since the journal of an earlier run was written: " +
             plural(settled.heldForFile[file], "command", "commands") +
             " touching it " + std::string(were(settled.heldForFile[file])) +
             " not applied",
         {}});
  }
  for (const auto& [command, why] : settled.refused) {
    notices.push_back({Notice::Kind::kRefused,
                       command + ": " + why + "; not applied",
                       {command}});
  }
  if (!keptAs.empty()) {
    std::string file = shown(keptAs);
    notices.push_back({Notice::Kind::kKeptAside,
                       "what was not applied is kept in " + file +
                           "; 'reviews --recover " + file + "' applies it",
                       {}});
  }
}

// The file is left as it is, under a name of its own, and nothing of it is
// applied.
Status Journal::setAsideWhole(std::string_view reason, Notices& notices) {
  std::string setAside = unusedName(kSetAsidePrefix);
  if (fs_.renameat2(folder_.fd, kJournalName.data(), folder_.fd,
                    setAside.c_str(), 0) != 0) {
    return {"set aside the journal", path_, errno};
  }
  syncFolder();
  notices.push_back({Notice::Kind::kSetAside,
                     "the journal " + path_ +
                         " was not applied: " + std::string(reason) +
                         "; it is kept as " + shown(setAside),
                     {}});
  return {};
}

// Writes the entries not applied to a new set-aside journal, durably.
// Named after the entries it holds, so that a run that dies between keeping
// something aside and letting its journal go leaves one copy, not two: the
// next run finds the same entries under the same name, and keeps those.
Status Journal::keepAside(const std::vector<std::string>& entries,
                          std::string& name) {
  std::string kept;
  for (const std::string& entry : entries) kept += entry;
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(checksumOf(kept)));
  const std::string action = "keep aside what was not applied of the journal";
  if (int error = startRun()) return {action, path_, error};
  std::string content = journalHeader(run_) + kept;
  name = std::string(kSetAsidePrefix) + hash;
  int fd = fs_.openat(
      folder_.fd, name.c_str(),
      O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    if (holds(name, kept)) {
      syncFolder();
      return {};
    }
    fd = createNew(kSetAsidePrefix, name);
  }
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    giveToFolderOwner(fd);
    error = writeDurably(fs_, fd, content);
    if (fs_.close(fd) != 0 && error == 0) error = errno;
    if (error != 0) fs_.unlinkat(folder_.fd, name.c_str(), 0);
  }
  if (error != 0) return {action, path_, error};
  syncFolder();
  return {};
}

// True when `name` is a file this run trusts that holds exactly the entries
// `entries`, after a header of any run.
bool Journal::holds(const std::string& name, const std::string& entries) {
  const std::size_t header = journalHeader({}).size();
  int fd = fs_.openat(folder_.fd, name.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat info;
  bool same = fs_.fstat(fd, &info) == 0 &&
              distrustOf(info, geteuid(), folder_.owner).empty() &&
              static_cast<std::size_t>(info.st_size) == header + entries.size();
  if (same) {
    std::string bytes;
    same = readString(fs_, fd, header + entries.size(), bytes) == 0 &&
           std::string_view(bytes).substr(header) == entries;
  }
  fs_.close(fd);
  return same;
}

// A journal root makes in another user's folder is that user's, so that
// their own runs trust it.
void Journal::giveToFolderOwner(int fd) {
  if (geteuid() != 0 || folder_.owner == 0) return;
  if (fs_.fchown(fd, folder_.owner, folder_.group) != 0) {
    // Left to root, which every run trusts.
  }
}

Status Journal::record(std::string_view word,
                       std::span<const JournalChain> chains,
                       const std::function<Fingerprints()>& loaded) {
  if (image_.empty()) {
    if (int error = startRun()) {
      return {"write the journal", path_, 0,
              "cannot draw a random identity for this run: " + reasonOf(error)};
    }
    image_ = journalHeader(run_) + markEntry({}, loaded());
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
  for (const JournalChain& chain : chains) {
    JournalValues values{chain.file, {}};
    for (const StringNode* node = chain.head; node; node = node->next()) {
      values.values.emplace_back(node->value());
    }
    made.chains.push_back(std::move(values));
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
  giveToFolderOwner(fd);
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
  giveToFolderOwner(fd);
  int error = writeDurably(fs_, fd, content);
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
    std::string text = "cannot sync the journal " + path_ + ": " +
                       reasonOf(errno) + "; not yet safe from a crash:";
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
