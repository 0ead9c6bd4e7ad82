#include "storage/persistence.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "storage/open_folder.h"
#include "storage/storage_error.h"

Persistence::Persistence(std::string folder, std::ostream& err,
                         const std::array<StringList*, kDataFileCount>& lists,
                         const FileSystem& fs)
    : folder_(std::move(folder)), err_(err), lists_(lists), fs_(fs), lock_(fs),
      files_(folder_, err, fs), journal_(folder_, err) {}

bool Persistence::open() {
  if (!lock() || !files_.readAll()) return false;
  return journal_.settle([this] { return files_.loadedFingerprints(); },
                         [this] { return lists(); });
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
  StorageError error;
  switch (lock_.acquire(folderFd_.get(), name, error)) {
    case FolderLock::State::kHeld:
      files_.useFolder(folderFd_.get(), pathOnly);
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

const std::array<StringList*, kDataFileCount>& Persistence::lists() {
  if (!parsed_) {
    files_.parseAll(lists_);
    parsed_ = true;
  }
  return lists_;
}

void Persistence::commit(std::span<const JournalChain> chains) {
  journal_.record(chains, [this] { return files_.loadedFingerprints(); });
}

void Persistence::beforeWaiting() { journal_.sync(); }

bool Persistence::save() {
  DataHeads heads;
  for (int file = 0; file < kDataFileCount; ++file) {
    heads[file] = lists_[file]->getHead();
  }
  if (!files_.saveAll(heads, journal_)) return false;
  journal_.remove();
  return true;
}

void Persistence::abandon() { journal_.sync(); }
