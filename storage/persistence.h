// Everything that keeps the six lists on disk: the folders, the lock, the
// data files and the journal, called by the command loop in the order of a
// run (open, lists, commit, beforeWaiting, save). It drives the save's
// phases; doc/storage.md tells them and what survives what.

#ifndef REVIEWS_STORAGE_PERSISTENCE_H_
#define REVIEWS_STORAGE_PERSISTENCE_H_

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "core/string_list.h"
#include "storage/command_check.h"
#include "storage/data_file_names.h"
#include "storage/data_files.h"
#include "storage/file_replacement.h"
#include "storage/file_system.h"
#include "storage/folder_lock.h"
#include "storage/folders.h"
#include "storage/journal.h"
#include "storage/notice.h"

class Persistence {
 public:
  // `folder` is the data folder, by its path and its name; `lists`
  // are the six lists, in data file order, that the files load into and
  // the save writes; `check` judges and names the commands a journal brings
  // back. Every call on the data files goes through `fs`.
  Persistence(DataFolder folder,
              const std::array<StringList*, kDataFileCount>& lists,
              const CommandCheck& check,
              const FileSystem& fs = realFileSystem());
  Persistence(const Persistence&) = delete;
  Persistence& operator=(const Persistence&) = delete;

  // Each step below that can fail returns false when the run must not go
  // on, with what went wrong in `failures`, in the order it is to be said;
  // what the journal did on the way is added to `notices`, said before the
  // failures.

  // Takes the folder for this run, reads the six files and settles the
  // journal an earlier run left. False when the run must not go on:
  // another run holds the folder, the lock cannot be taken, a file cannot
  // be read, or the journal cannot be settled; nothing of the data was
  // written then.
  bool open(std::vector<Status>& failures, Notices& notices);

  // For bringing set-aside work back instead of a session: takes the folder,
  // reads the set-aside journal `file` into `contents` and the six files.
  // False when the folder is in use, a journal of an earlier run is still
  // to be settled, or a file cannot be read.
  bool openForRecovery(const std::string& file, JournalContents& contents,
                       std::vector<Status>& failures);

  // After recovering: makes what was committed durable and saves; the save
  // renames the set-aside file to its name with ".recovered" once the
  // journal is marked and before any data file is placed, so that it cannot
  // be applied twice. False when any of it fails; nothing is saved when the
  // rename fails.
  bool finishRecovery(std::vector<Status>& failures, Notices& notices);

  // Before a command walks the lists of data files `files`: each not yet
  // parsed from the file read at start is parsed now (at once, when
  // several), its loaded values put before what was handed over to it
  // since. A list never walked costs no node: the save writes its file
  // from the bytes read.
  void parse(std::span<const int> files);
  // The bytes of data file `file` while they stand for its loaded values
  // unparsed (DataFiles::unparsedLines); none when it must be parsed.
  std::optional<std::string_view> unparsedLines(int file) {
    return files_.unparsedLines(file);
  }
  bool readLoaded(int file, std::size_t from,
                  const std::function<bool(std::string_view piece)>& visit) {
    return files_.readLoaded(file, from, visit);
  }

  // The six lists, all parsed: for settling and recovery, whose checks may
  // look in any.
  const std::array<StringList*, kDataFileCount>& lists();

  // Keeps a finished command `word`, whose records are `chains`, in the
  // journal; called before they are handed over to the lists. Fails when it
  // cannot be kept: the command must then not be made. Fails too once a
  // lock file is no longer the one this run locked; then lockLost().
  Status commit(std::string_view word, std::span<const JournalChain> chains);

  // True once a lock this run holds was found removed or replaced: no more
  // commands may be taken, and the save refuses to replace anything.
  bool lockLost() const { return lockLost_; }

  // Makes every committed command durable; cheap when there is none new.
  // What it has to tell: a sync that failed.
  Notices beforeWaiting();

  // True when every committed command is durable: false after a sync and
  // the journal written anew both failed.
  bool durable() const { return !journal_.dirty(); }

  // Saves the lists into the six files, all or nothing, and lets the
  // journal go once they are durable. False when they are not (the journal
  // keeps the work then).
  bool save(std::vector<Status>& failures, Notices& notices);
  // Once a save is done and the process is about to end: closes the data
  // files as loaded, all at once, where that pays (see
  // DataFiles::closeLoaded). The lists are not to be read after it.
  void closeLoaded() { files_.closeLoaded(kWorthClosingEarly); }

  // For a run that must end without saving (out of memory): what was
  // committed stays in the journal, durable, for the next run.
  Notices abandon();

 private:
  // Below this much loaded, the exit's own closing takes less than
  // starting the threads (about 1 ms for 19 MB; for 200 MB 57 ms, where
  // six threads take 37).
  static constexpr std::size_t kWorthClosingEarly = std::size_t{64} << 20;

  bool lock(std::vector<Status>& failures);
  // Failed when a lock file is no longer the one locked; remembered.
  Status checkLocks();
  void useFolderForJournal();
  bool replace(FileReplacement& replacement, std::vector<Status>& failures,
               Notices& notices);
  void sayDisowned(const FileReplacement& replacement, Notices& notices) const;

  DataFolder folder_;
  std::array<StringList*, kDataFileCount> lists_;
  const CommandCheck& check_;
  const FileSystem& fs_;
  FolderSet folders_;  // before all that works in them
  FolderLock lock_;
  DataFiles files_;
  Journal journal_;
  JournalIncident recovering_;   // the set-aside file a --recover retires
  std::string recoveringShown_;  // that file as the user named it
  bool lockLost_ = false;
};

#endif  // REVIEWS_STORAGE_PERSISTENCE_H_
