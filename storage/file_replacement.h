// Replaces six files together or not at all, in the folders of a folder
// set, in phases the caller drives (prepare, check, place, sync), so that
// it can mark its journal in between; what is not placed is removed. See
// doc/storage.md.

#ifndef REVIEWS_STORAGE_FILE_REPLACEMENT_H_
#define REVIEWS_STORAGE_FILE_REPLACEMENT_H_

#include <sys/stat.h>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/data_lists.h"
#include "core/status.h"
#include "storage/data_file_names.h"
#include "storage/descriptor.h"
#include "storage/entry_name.h"
#include "storage/file_system.h"
#include "storage/fingerprint.h"
#include "storage/folders.h"
#include "storage/line_text.h"

class FileReplacement {
 public:
  // Where a file goes: a folder of the set and its name there.
  struct Target {
    int folder = 0;
    EntryName name;
    bool ownerOnly = false;  // given mode 0600, whatever it had
    bool linked = false;     // reached through a link
  };
  // Writes a file's new content; what the writer's finish() gives.
  using Content = std::function<Status(LineWriter& out)>;

  FileReplacement(const FolderSet& folders,
                  const FileSystem& fs = realFileSystem())
      : folders_(folders), fs_(fs) {}
  ~FileReplacement() { discard(); }
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Preparing. Each call touches only file `file`'s own state, so the six
  // may run at once, each on a thread of its own; each may throw
  // std::bad_alloc.

  // Writes `content` to a new temporary file beside the target and syncs
  // it; its fingerprint is taken when `hash`. A replaced file keeps its
  // mode, and its owner and group where this user may give them.
  Status write(int file, Target target, bool hash, const Content& content);
  // The file open as `fd`, found as `now` under the target's name, already
  // holds `written`: it is only synced and given its mode, and stays.
  Status keep(int file, Target target, int fd, const struct stat& now,
              const Fingerprint& written);
  // Whether a private file found as `old` at `target`, in `folder`, was
  // planted: its owner is neither this user nor the folder's, in a folder
  // others than its owner may write, and no link leads to it. It is then
  // replaced by a file of this user's, never kept nor given back.
  static bool planted(const Target& target, const Folder& folder,
                      const struct stat& old);
  // The files replaced that were planted, by their old owner.
  std::vector<std::pair<int, uid_t>> disowned() const;

  // Whether file `file` was there when it was prepared; whether it is kept.
  bool existed(int file) const { return files_[file].existed; }
  bool kept(int file) const { return files_[file].kept; }

  // Checking, once all six are prepared: how each folder takes its files,
  // and, where it cannot exchange names, that no rename would be refused.
  Status check();

  // What the six files are about to hold, by their fingerprints.
  std::array<Fingerprint, kDataFileCount> written() const;

  // Placing all six, or, when one fails, taking back those placed: the
  // failures and what they left of the files.
  std::vector<Status> place();
  // Making the placed files durable: each folder synced.
  std::vector<Status> syncFolders();

  // Removes what was prepared and not placed.
  void discard();

  // What a save that stopped before placing anything left.
  static Status noneReplaced();

 private:
  struct Replacing {
    int index = 0;  // of the six
    Target target;
    bool existed = false;
    struct stat old {};
    std::string temporary;  // its name in the target's folder
    Descriptor file;
    Fingerprint written;
    bool kept = false;      // kept as it is, only made durable
    bool disowned = false;  // planted: not given its old owner
    bool placed = false;
    bool exchange = false;  // its folder exchanges names
  };

  const Folder& folderOf(const Replacing& file) const {
    return folders_[file.target.folder];
  }
  // The file as messages name it, made only for a message.
  std::string shownName(const Replacing& file) const {
    return folders_.shownName(kDataFileNames[file.index]);
  }
  Status probeExchange(Replacing& file, bool& exchange);
  Status renameAllowed(const Replacing& file) const;
  Status placeOne(Replacing& file);
  bool undo(std::vector<Status>& failures);

  const FolderSet& folders_;
  const FileSystem& fs_;
  std::array<Replacing, kDataFileCount> files_;
};

#endif  // REVIEWS_STORAGE_FILE_REPLACEMENT_H_
