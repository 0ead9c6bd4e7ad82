#include "storage/persistence.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/status.h"

namespace {

// Adds `more` to `failures`: true when there were none.
bool added(std::vector<Status>& failures, std::vector<Status> more) {
  for (Status& failure : more) failures.push_back(std::move(failure));
  return more.empty();
}

}  // namespace

Persistence::Persistence(DataFolder folder, std::ostream& err,
                         const std::array<StringList*, kDataFileCount>& lists,
                         const CommandCheck& check, const FileSystem& fs)
    : folder_(std::move(folder)),
      err_(err),
      lists_(lists),
      check_(check),
      fs_(fs),
      folders_(fs),
      lock_(fs),
      files_(folders_, fs),
      journal_(folder_.path, check, err, fs) {}

bool Persistence::open(std::vector<Status>& failures) {
  if (!lock(failures) || !added(failures, files_.readAll())) return false;
  if (!journal_.settle(
          [this](Fingerprint (*hash)(std::string_view)) {
            return files_.loadedFingerprints(hash);
          },
          [this] { return lists(); })) {
    return false;
  }
  journal_.checkFolder();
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
  return readSetAside(file, check_, contents, err_, fs_) &&
         added(failures, files_.readAll());
}

bool Persistence::finishRecovery(const std::string& file,
                                 std::vector<Status>& failures) {
  journal_.sync();
  const std::string recovered = file + ".recovered";
  if (fs_.renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, recovered.c_str(), 0) !=
      0) {
    failures.push_back(
        {"rename", file + " to " + recovered, 0,
         std::string(std::strerror(errno)) + "; nothing was saved"});
    journal_.remove();
    return false;
  }
  return save(failures);
}

// One run per data folder: a second one would overwrite the first's work.
// The folder is opened once, and the data files are found from there.
bool Persistence::lock(std::vector<Status>& failures) {
  Status error = folders_.openData(folder_);
  if (error.ok()) error = lock_.acquire(folders_);
  if (error.ok()) return true;
  failures.push_back(std::move(error));
  return false;
}

const std::array<StringList*, kDataFileCount>& Persistence::lists() {
  if (!parsed_) {
    files_.parseAll(lists_);
    parsed_ = true;
  }
  return lists_;
}

bool Persistence::commit(std::string_view word,
                         std::span<const JournalChain> chains) {
  return journal_.record(word, chains,
                         [this] { return files_.loadedFingerprints(); });
}

void Persistence::beforeWaiting() { journal_.sync(); }

bool Persistence::save(std::vector<Status>& failures) {
  if (!added(failures, files_.saveAll(headsOf(lists_), journal_))) {
    return false;
  }
  journal_.remove();
  return true;
}

void Persistence::abandon() { journal_.sync(); }
