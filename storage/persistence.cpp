#include "storage/persistence.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/status.h"
#include "storage/open_folder.h"

Persistence::Persistence(std::string folder, std::ostream& err,
                         const std::array<StringList*, kDataFileCount>& lists,
                         const CommandCheck& check, const FileSystem& fs)
    : folder_(std::move(folder)),
      err_(err),
      lists_(lists),
      check_(check),
      fs_(fs),
      lock_(fs),
      files_(folder_, err, fs),
      journal_(check, fs) {}

bool Persistence::open(Notices& notices, Status& failure) {
  if (!lock() || !files_.readAll()) return false;
  failure = journal_.settle(
      [this](Fingerprint (*hash)(std::string_view)) {
        return files_.loadedFingerprints(hash);
      },
      [this] { return lists(); }, notices);
  if (failure.failed()) return false;
  journal_.checkFolder(notices);
  return true;
}

bool Persistence::openForRecovery(const std::string& file,
                                  JournalContents& contents, Status& failure) {
  if (!lock()) return false;
  if (journal_.present()) {
    err_ << "reviews: cannot recover " << file << ": the journal "
         << kJournalName << " of an earlier run is not settled yet; run "
         << "reviews once to settle it\n";
    return false;
  }
  failure = readSetAside(file, check_, contents, fs_);
  return failure.ok() && files_.readAll();
}

bool Persistence::finishRecovery(const std::string& file, Notices& notices) {
  journal_.sync(notices);
  const std::string recovered = file + ".recovered";
  if (fs_.renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, recovered.c_str(), 0) !=
      0) {
    err_ << "reviews: cannot rename " << file << " to " << recovered << ": "
         << std::strerror(errno) << "; nothing was saved\n";
    journal_.remove();
    return false;
  }
  return save();
}

// One run per data folder: a second one would overwrite the first's work.
// The folder is opened once, and the data files are found from there.
bool Persistence::lock() {
  std::string name = folder_;
  if (name.empty()) {
    char here[4096];
    name = getcwd(here, sizeof here) != nullptr ? here : ".";
  }
  bool pathOnly = false;
  folderFd_ = openFolder(fs_, AT_FDCWD, folder_.c_str(), &pathOnly);
  if (!folderFd_.valid()) {
    report(err_, {"open the data folder", name, errno});
    return false;
  }
  Status error;
  switch (lock_.acquire(folderFd_.get(), name, error)) {
    case FolderLock::State::kHeld:
      files_.useFolder(folderFd_.get(), pathOnly);
      useFolderForJournal(name, pathOnly);
      return true;
    case FolderLock::State::kInUse:
      err_ << "reviews: the data folder " << name
           << " is in use by another run\n";
      return false;
    case FolderLock::State::kFailed:
      report(err_, error);
      return false;
  }
  return false;
}

// The journal lives in the data folder, reached through its descriptor; a
// folder whose owner cannot be told is taken as the runner's own.
void Persistence::useFolderForJournal(const std::string& shown, bool pathOnly) {
  JournalFolder folder{folderFd_.get(), folder_,   shown,
                       geteuid(),       getegid(), pathOnly};
  struct stat info;
  if (fs_.fstat(folderFd_.get(), &info) == 0) {
    folder.owner = info.st_uid;
    folder.group = info.st_gid;
  }
  journal_.useFolder(std::move(folder));
}

const std::array<StringList*, kDataFileCount>& Persistence::lists() {
  if (!parsed_) {
    files_.parseAll(lists_);
    parsed_ = true;
  }
  return lists_;
}

Status Persistence::commit(std::string_view word,
                           std::span<const JournalChain> chains) {
  return journal_.record(word, chains,
                         [this] { return files_.loadedFingerprints(); });
}

Notices Persistence::beforeWaiting() {
  Notices notices;
  journal_.sync(notices);
  return notices;
}

bool Persistence::save() {
  if (!files_.saveAll(headsOf(lists_), journal_)) return false;
  journal_.remove();
  return true;
}

Notices Persistence::abandon() { return beforeWaiting(); }
