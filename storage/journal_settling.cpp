#include "storage/journal_settling.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "storage/descriptor_io.h"
#include "storage/journal.h"
#include "storage/temporary_file.h"
#include "storage/user_name.h"

namespace {

std::string plural(std::size_t count, std::string_view one,
                   std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string_view were(std::size_t count) { return count == 1 ? "was" : "were"; }

std::string joined(const std::vector<std::string>& described) {
  std::string all;
  for (const std::string& each : described) {
    if (!all.empty()) all += "; ";
    all += each;
  }
  return all;
}

}  // namespace

std::string setAsideName(const RunId& journal, const RunId& settling) {
  auto putHex = [](std::string& text, const RunId& run) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    for (uint8_t byte : run.bytes) {
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0xF];
    }
  };
  std::string name;
  name.reserve(kSetAsidePrefix.size() + 4 * sizeof journal.bytes + 1);
  name += kSetAsidePrefix;
  if (journal.known()) {
    putHex(name, journal);
  } else {
    name += "unread";
  }
  name += '-';
  putHex(name, settling);
  return name;
}

std::string distrustOf(const struct stat& info, uid_t runner) {
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "users other than its owner may write to it";
  }
  if (!ownedByRunner(info, runner)) {
    return "it belongs to user " + std::to_string(info.st_uid) +
           ", who may not write this run's data";
  }
  return "";
}

bool ownedByRunner(const struct stat& info, uid_t runner) {
  return info.st_uid == runner || info.st_uid == 0;
}

namespace {

// The folder `file` lies in, as a path to open.
std::string folderOf(const std::string& file) {
  std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// The name of a retired set-aside file beside `file` of fingerprint `bytes`
// (`file` itself when it is one), or "": an incident is known by its bytes,
// whatever name a copy of it was given.
std::string retiredAs(const std::string& file, const Fingerprint& bytes,
                      const FileSystem& fs) {
  constexpr std::string_view kRetired = ".recovered";
  int folder = fs.openat(AT_FDCWD, folderOf(file).c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (folder < 0) return "";
  std::vector<std::string> names;
  if (fs.listFolder(folder, "", &names) != 0) names.clear();
  std::string found;
  for (const std::string& name : names) {
    if (!name.ends_with(kRetired) || !found.empty()) continue;
    int fd = fs.openat(folder, name.c_str(),
                       O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) continue;
    struct stat info;
    std::string other;
    if (fs.fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<uint64_t>(info.st_size) == bytes.size &&
        readString(fs, fd, bytes.size, other) == 0 &&
        fingerprintOf(other) == bytes) {
      found = name;
    }
    fs.close(fd);
  }
  fs.close(folder);
  return found;
}

}  // namespace

// Taken under the journal's own trust: a link, a file of someone else's or
// one others may write could hand this run commands of a stranger's, and a
// file that is not a journal (a data file) must never be renamed away.
Status readSetAside(const std::string& file, const CommandCheck& check,
                    JournalContents& contents, Fingerprint& bytesOf,
                    const FileSystem& fs) {
  int fd = fs.openat(AT_FDCWD, file.c_str(),
                     O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0 && errno == ELOOP) {
    return {"recover", file, 0, "it is a symbolic link; name the file itself"};
  }
  int error = fd < 0 ? errno : 0;
  struct stat info;
  if (error == 0 && fs.fstat(fd, &info) != 0) error = errno;
  std::string distrust;
  if (error == 0) distrust = distrustOf(info, geteuid());
  std::string bytes;
  if (error == 0 && distrust.empty()) {
    error = readString(fs, fd, static_cast<std::size_t>(info.st_size), bytes);
  }
  if (fd >= 0) fs.close(fd);
  if (error != 0) return {"read", file, error, ""};
  if (!distrust.empty()) return {"recover", file, 0, distrust};
  if (!bytes.starts_with(kJournalMagic)) {
    return {"recover", file, 0, "it is not a journal of this program"};
  }
  bytesOf = fingerprintOf(bytes);
  if (std::string retired = retiredAs(file, bytesOf, fs); !retired.empty()) {
    return {"recover", file, 0, "it was recovered already, as " + retired};
  }
  contents = parseJournal(bytes, check);
  if (!contents.known) {
    return {"recover", file, 0,
            "it is of format version " + std::to_string(contents.version) +
                ", which this program does not read"};
  }
  return {};
}

Status retireSetAside(const JournalIncident& incident, const FileSystem& fs) {
  const std::string& file = incident.path;
  int fd = fs.openat(AT_FDCWD, file.c_str(),
                     O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return {};  // retired already, or never a file to retire
  struct stat info;
  std::string bytes;
  bool same =
      fs.fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      readString(fs, fd, static_cast<std::size_t>(info.st_size), bytes) == 0 &&
      fingerprintOf(bytes) == incident.bytes;
  fs.close(fd);
  if (!same) return {};
  const std::string recovered = file + ".recovered";
  if (fs.renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, recovered.c_str(),
                   RENAME_NOREPLACE) != 0) {
    return {"rename", file + " to " + recovered, errno};
  }
  const std::string folder = folderOf(file);
  int dir = fs.openat(AT_FDCWD, folder.c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  int error = dir < 0 || fs.fsync(dir) != 0 ? errno : 0;
  if (dir >= 0) fs.close(dir);
  if (error != 0) return {"sync", folder, error};
  return {};
}

// What settling made of a journal's commands.
struct Journal::Settled {
  std::size_t applied = 0;
  // The commands applied, each whole, for this run's journal.
  std::vector<const JournalCommand*> carried;
  EntryId last;  // the last of them
  // What is not applied, in the order it was written: a command, or
  // damaged bytes.
  std::map<std::size_t, const JournalCommand*> asideCommands;
  std::map<std::size_t, const JournalDamage*> asideDamage;
  std::array<std::size_t, kDataFileCount> heldForFile{};
  std::size_t afterDamage = 0;
  std::vector<std::string> twice;        // described, each entry written again
  std::vector<std::string> broughtBack;  // described, "AH Faro, Mar"
  // Each refused command, described, and why.
  std::vector<std::pair<std::string, std::string>> refused;

  bool keepsAnything() const {
    return !asideCommands.empty() || !asideDamage.empty();
  }
};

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
  if (contents.incident.named()) {
    // A --recover that never marked its save replaced nothing and kept its
    // set-aside file: that file, recovered again, brings all of it back.
    bool marked = std::any_of(contents.marks.begin(), contents.marks.end(),
                              [&](const JournalMark& mark) {
                                return mark.seq > contents.incident.seq;
                              });
    if (!marked) {
      fs_.unlinkat(folder_.fd, kJournalName.data(), 0);
      syncFolder();
      notices.push_back(
          {Notice::Kind::kSetAside,
           "a recovery of " + contents.incident.path +
               " ended before its save; nothing of it was applied, and "
               "'reviews --recover " +
               contents.incident.path + "' applies it",
           {}});
      return {};
    }
    // Its entries are all in this journal now: the file goes first.
    if (Status retired = retireSetAside(contents.incident, fs_);
        retired.failed()) {
      return retired;
    }
  }
  const bool legacy = contents.version == 0;
  const FilesOnDisk files{
      onDisk(legacy ? legacyFingerprintOf : fingerprintOf),
      onDisk(legacy ? savedLegacyFingerprintOf : savedFingerprintOf)};
  SettlePlan plan = planSettling(contents, files);
  Settled settled = apply(contents, plan, lists);

  // What is not applied is kept first; only then does the journal lose it.
  std::string keptAs;
  if (settled.keepsAnything()) {
    // A journal of a version without run identities stands for itself.
    RunId journal = contents.run;
    if (!journal.known()) {
      Fingerprint bytesOf = fingerprintOf(bytes);
      for (int i = 0; i < 8; ++i) {
        journal.bytes[i] = static_cast<uint8_t>(bytesOf.high >> (8 * i));
        journal.bytes[8 + i] = static_cast<uint8_t>(bytesOf.low >> (8 * i));
      }
    }
    if (Status kept = keepAside(asideEntries(settled), journal, keptAs);
        kept.failed()) {
      return kept;
    }
  }
  if (settled.applied > 0) {
    // What was applied becomes this run's journal, under a mark of the
    // files as they are, so that a run that dies now brings it back once.
    int failed = startRun();
    std::string content;
    if (failed == 0) {
      // The files as loaded, which settling does not change: as the plan
      // found them, but for a headerless journal's other hash.
      content = settledJournal(
          settled, plan, legacy ? onDisk(savedFingerprintOf) : files.saved);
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

namespace {

// Nobody but its owner, another user, could have written it: it is their
// work, neither this run's to apply nor to take away from them.
bool theirs(const struct stat& info, uid_t runner) {
  return S_ISREG(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
         !ownedByRunner(info, runner);
}

}  // namespace

// A journal of another user's, said with who must run to settle it.
Status Journal::theirsToSettle(uid_t owner) const {
  UserName user = userNameOf(owner);
  return Status::said("settle", "the journal " + path_ + " belongs to " +
                                    user.shown +
                                    ", not to this user; it is theirs to "
                                    "settle: sudo -u " +
                                    user.forSudo + " reviews");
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
  if (fd < 0 && errno == EACCES) {
    // Judged by what lies there: another user's may be unreadable to us.
    struct stat info;
    if (fs_.fstatat(folder_.fd, kJournalName.data(), &info,
                    AT_SYMLINK_NOFOLLOW) == 0 &&
        theirs(info, geteuid())) {
      failure = theirsToSettle(info.st_uid);
      return Found::kStop;
    }
    distrust = "this user may not read it";
  }
  int error = fd < 0 && distrust.empty() ? errno : 0;
  struct stat info;
  if (fd >= 0 && fs_.fstat(fd, &info) != 0) error = errno;
  if (fd >= 0 && error == 0) {
    const uid_t runner = geteuid();
    distrust = distrustOf(info, runner);
    if (theirs(info, runner)) {
      fs_.close(fd);
      failure = theirsToSettle(info.st_uid);
      return Found::kStop;
    }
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
    if (fate.fate == Fate::kTwice) {
      settled.twice.push_back(check_.describe(command));
      continue;
    }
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
    settled.carried.push_back(&command);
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

// The entries kept aside, one after another in the order they were
// written, each command under its own identity.
std::string Journal::asideEntries(const Settled& settled) const {
  std::vector<std::size_t> order;
  for (const auto& [seq, command] : settled.asideCommands) order.push_back(seq);
  for (const auto& [seq, damage] : settled.asideDamage) order.push_back(seq);
  std::sort(order.begin(), order.end());
  std::string entries;
  for (std::size_t seq : order) {
    auto command = settled.asideCommands.find(seq);
    entries += command != settled.asideCommands.end()
                   ? commandEntry(*command->second)
                   : unreadableEntry({}, settled.asideDamage.at(seq)->bytes);
  }
  return entries;
}

// This run's journal once settled: a mark of the files as they are, then
// each command applied, whole and under its own identity. A file that
// already held some of them is marked again after the last one it held,
// so that each file is given only what it lacks, however often the
// commands are carried on.
std::string Journal::settledJournal(const Settled& settled,
                                    const SettlePlan& plan,
                                    const Fingerprints& now) const {
  std::string content = journalHeader(run_) + markEntry({}, now);
  const std::vector<const JournalCommand*>& carried = settled.carried;
  for (std::size_t i = 0; i < carried.size(); ++i) {
    content += commandEntry(*carried[i]);
    Fingerprints held;
    held.fill(kNoState);
    bool any = false;
    for (int file = 0; file < kDataFileCount; ++file) {
      auto holds = [&](std::size_t at) {
        return at < carried.size() && !plan.unmatched[file] &&
               carried[at]->seq < plan.through[file];
      };
      if (holds(i) && !holds(i + 1)) {
        held[file] = now[file];
        any = true;
      }
    }
    if (any) content += markEntry(carried[i]->id, held);
  }
  return content;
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
  if (!settled.twice.empty()) {
    notices.push_back(
        {Notice::Kind::kTwice,
         "the journal " + path_ + " holds " +
             plural(settled.twice.size(), "entry", "entries") + " twice (" +
             joined(settled.twice) + "); " +
             (settled.twice.size() == 1 ? "the copy was" : "the copies were") +
             " not applied",
         settled.twice});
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
                           "; to apply it, leave this run with E, then run "
                           "'reviews --recover " +
                           file + "'",
                       {}});
  }
}

// The file is left as it is, under a name of its own that no file has, and
// nothing of it is applied.
Status Journal::setAsideWhole(std::string_view reason, Notices& notices) {
  std::string setAside =
      startRun() == 0 ? setAsideName({}, run_) : unusedName(kSetAsidePrefix);
  if (renameToNew(kJournalName.data(), setAside.c_str()) != 0) {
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

// Writes the entries not applied of the journal of run `journal` to a new
// set-aside journal, durably, named after that journal and this run. A run
// that died between keeping something aside and letting the journal go
// left the same entries of the same journal aside already: those are kept,
// not copied again.
Status Journal::keepAside(std::string_view entries, const RunId& journal,
                          std::string& name) {
  constexpr const char* kAction =
      "keep aside what was not applied of the journal";
  if (int error = startRun()) return {kAction, path_, error};
  // The names of this journal's set-aside files, less the run that made
  // each.
  std::string ofJournal = setAsideName(journal, {});
  ofJournal.resize(ofJournal.size() - 2 * journal.bytes.size());
  std::vector<std::string> names;
  if (fs_.listFolder(folder_.fd, ofJournal, &names) == 0) {
    for (const std::string& each : names) {
      if (holds(each, entries)) {
        name = each;
        syncFolder();
        return {};
      }
    }
  }
  name = setAsideName(journal, run_);
  std::string content;
  content.reserve(kJournalHeaderSize + entries.size());
  content.append(journalHeader(run_)).append(entries);
  if (int error = placeNew(content, name)) return {kAction, path_, error};
  syncFolder();
  return {};
}

// Writes `content` durably to a temporary file and renames it to `name`,
// which no file may have: a set-aside file is never half written nor
// merged with another. 0 on success, otherwise the error number.
int Journal::placeNew(const std::string& content, const std::string& name) {
  std::string temporary;
  int fd = createNew(kTemporaryPrefix, temporary);
  if (fd < 0) return errno;
  int error = writeDurably(fd, content);
  if (fs_.close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && renameToNew(temporary.c_str(), name.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) fs_.unlinkat(folder_.fd, temporary.c_str(), 0);
  return error;
}

// Renames `from` to `to` in the data folder, never over a file. Where the
// filesystem cannot refuse that itself, the lock keeps other runs out
// between the look and the rename.
int Journal::renameToNew(const char* from, const char* to) {
  if (fs_.renameat2(folder_.fd, from, folder_.fd, to, RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL) return -1;
  struct stat info;
  if (fs_.fstatat(folder_.fd, to, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return fs_.renameat2(folder_.fd, from, folder_.fd, to, 0);
}

// True when `name` is a file this run trusts that holds exactly the entries
// `entries`, after a header of any run.
bool Journal::holds(const std::string& name, std::string_view entries) {
  const std::size_t header = kJournalHeaderSize;
  int fd = fs_.openat(folder_.fd, name.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat info;
  bool same = fs_.fstat(fd, &info) == 0 &&
              distrustOf(info, geteuid()).empty() &&
              static_cast<std::size_t>(info.st_size) == header + entries.size();
  if (same) {
    std::string bytes;
    same = readString(fs_, fd, header + entries.size(), bytes) == 0 &&
           std::string_view(bytes).substr(header) == entries;
  }
  fs_.close(fd);
  return same;
}
