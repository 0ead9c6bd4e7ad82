#include "storage/persistence.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "core/status.h"
#include "storage/user_name.h"

namespace {

// Adds `one` to `failures` when it failed: true when it did not.
bool added(std::vector<Status>& failures, Status one) {
  if (one.ok()) return true;
  failures.push_back(std::move(one));
  return false;
}

// Adds the failed ones of `more` to `failures`: true when none failed.
bool added(std::vector<Status>& failures, std::vector<Status> more) {
  bool none = true;
  for (Status& status : more) {
    if (status.ok()) continue;
    failures.push_back(std::move(status));
    none = false;
  }
  return none;
}

}  // namespace

Persistence::Persistence(DataFolder folder,
                         const std::array<StringList*, kDataFileCount>& lists,
                         const CommandCheck& check, const FileSystem& fs)
    : folder_(std::move(folder)),
      lists_(lists),
      check_(check),
      fs_(fs),
      folders_(fs),
      lock_(fs),
      files_(folders_, fs),
      journal_(check, fs) {}

bool Persistence::open(std::vector<Status>& failures, Notices& notices) {
  if (!lock(failures) || !added(failures, files_.readAll())) return false;
  Status settled = journal_.settle(
      [this](Fingerprint (*hash)(std::string_view)) {
        return files_.loadedFingerprints(hash);
      },
      [this] { return lists(); }, notices);
  if (settled.failed()) {
    failures.push_back(std::move(settled));
    return false;
  }
  journal_.checkFolder(notices);
  return true;
}

bool Persistence::openForRecovery(const std::string& file,
                                  JournalContents& contents,
                                  std::vector<Status>& failures) {
  if (!lock(failures)) return false;
  if (journal_.present()) {
    failures.push_back({"recover", file, 0,
                        "the journal " + std::string(kJournalName) +
                            " of an earlier run is not settled yet; run "
                            "reviews once to settle it"});
    return false;
  }
  Fingerprint bytesOf;
  if (Status read = readSetAside(file, check_, contents, bytesOf, fs_);
      read.failed()) {
    failures.push_back(std::move(read));
    return false;
  }
  // By a path any later run can find it by, wherever it runs from.
  std::string path = file;
  if (!path.starts_with('/')) {
    std::string here(PATH_MAX, '\0');
    if (getcwd(here.data(), here.size()) != nullptr) {
      path = std::string(here.c_str()) + "/" + file;
    }
  }
  recovering_ = {0, bytesOf, path};
  recoveringShown_ = file;
  journal_.recovering(bytesOf, path);
  return added(failures, files_.readAll());
}

// No sync of its own: the save's mark is the first, so that what a sync
// made durable is always a recovery a later run completes.
bool Persistence::finishRecovery(std::vector<Status>& failures,
                                 Notices& notices) {
  return save(failures, notices);
}

// One run per data folder, and per folder a data file leads to: a second
// one would overwrite the first's work. The folder is opened once, and the
// data files are found from there, but read only once all is locked.
bool Persistence::lock(std::vector<Status>& failures) {
  Status error = folders_.openData(folder_);
  if (error.ok()) error = lock_.acquire(folders_);
  if (error.ok()) {
    files_.findAll();
    std::array<int, kDataFileCount> homes;
    std::size_t count = files_.homeFolders(homes);
    error = lock_.acquireOthers(folders_, std::span(homes.data(), count));
  }
  if (error.ok()) {
    useFolderForJournal();
    return true;
  }
  failures.push_back(std::move(error));
  return false;
}

// The journal lives in the data folder, reached through its descriptor.
void Persistence::useFolderForJournal() {
  const Folder& data = folders_.data();
  journal_.useFolder({data.get(), folder_.path, folder_.named, data.info.st_uid,
                      data.info.st_gid, data.pathOnly});
}

void Persistence::parse(std::span<const int> files) {
  files_.parse(files, lists_);
}

const std::array<StringList*, kDataFileCount>& Persistence::lists() {
  files_.parseAll(lists_);
  return lists_;
}

Status Persistence::checkLocks() {
  Status held = lock_.stillHeld(folders_);
  if (held.failed()) lockLost_ = true;
  return held;
}

Status Persistence::commit(std::string_view word,
                           std::span<const JournalChain> chains) {
  if (Status held = checkLocks(); held.failed()) return held;
  return journal_.record(word, chains,
                         [this] { return files_.loadedFingerprints(); });
}

Notices Persistence::beforeWaiting() {
  Notices notices;
  journal_.sync(notices);
  return notices;
}

bool Persistence::save(std::vector<Status>& failures, Notices& notices) {
  // Another run may be in the folder: the journal keeps this run's work.
  if (Status held = checkLocks(); held.failed()) {
    failures.push_back(std::move(held));
    failures.push_back(FileReplacement::noneReplaced());
    return false;
  }
  FileReplacement replacement(folders_, fs_);
  try {
    return replace(replacement, failures, notices);
  } catch (const std::bad_alloc&) {
    replacement.discard();
    failures.push_back(Status::said(
        "save", "out of memory while saving; no data file was replaced"));
    return false;
  }
}

// The phases of a save; doc/storage.md tells what each leaves behind when
// the run dies in it.
bool Persistence::replace(FileReplacement& replacement,
                          std::vector<Status>& failures, Notices& notices) {
  // Check: nothing changed on disk since loading. Prepare: each file's
  // temporary written and synced, or the file kept as it is. Check again,
  // since writing takes a while, and that each file can be placed. Mark
  // the journal with what the six are about to hold.
  bool ready =
      added(failures, files_.checkUnchanged()) &&
      added(failures,
            files_.saveAll(headsOf(lists_), journal_.active(), replacement)) &&
      added(failures, files_.checkUnchanged(replacement)) &&
      added(failures, replacement.check()) &&
      added(failures, journal_.markReplacing(replacement.written(), notices));
  if (!ready) {
    replacement.discard();
    failures.push_back(FileReplacement::noneReplaced());
    return false;
  }
  // A set-aside file being recovered is retired once the mark says its
  // entries are in the journal: a run that settles it retires it too.
  if (recovering_.named()) {
    if (Status retired = retireSetAside(recovering_, fs_); retired.failed()) {
      replacement.discard();
      // Not renamed: the file still holds every entry, so the journal goes.
      if (retired.action == "rename") journal_.remove();
      retired.reason =
          std::string(std::strerror(retired.error)) + "; nothing was saved";
      if (retired.action == "rename") {
        retired.file =
            recoveringShown_ + " to " + recoveringShown_ + ".recovered";
      }
      failures.push_back(std::move(retired));
      return false;
    }
  }
  // Place the six, then sync their folders; only then the journal goes.
  bool placed = added(failures, replacement.place());
  sayDisowned(replacement, notices);
  if (!placed || !added(failures, replacement.syncFolders())) return false;
  journal_.remove();
  return true;
}

// A private file someone else put in a folder they may write would let
// them read what the save writes into it, had it kept their ownership.
void Persistence::sayDisowned(const FileReplacement& replacement,
                              Notices& notices) const {
  for (auto [file, owner] : replacement.disowned()) {
    notices.push_back(
        {Notice::Kind::kDisowned,
         folders_.shownName(kDataFileNames[file]) + " belonged to " +
             userNameOf(owner).shown +
             ", neither this user nor the folder's owner, in a folder others "
             "may write; it was replaced by a file of this user's",
         {}});
  }
}

Notices Persistence::abandon() { return beforeWaiting(); }
