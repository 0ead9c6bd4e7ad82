// One run per data folder, and one run per folder a save writes into: an
// exclusive lock on each folder of the set (the folder itself where it can
// be opened, and its `reviews.lock`), held for the whole run; the kernel
// drops them however the run ends (see doc/storage.md).

#ifndef REVIEWS_STORAGE_FOLDER_LOCK_H_
#define REVIEWS_STORAGE_FOLDER_LOCK_H_

#include <sys/stat.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "storage/descriptor.h"
#include "storage/file_system.h"
#include "storage/folders.h"

inline constexpr std::string_view kLockName = "reviews.lock";

class FolderLock {
 public:
  explicit FolderLock(const FileSystem& fs = realFileSystem()) : fs_(fs) {}
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Tries once, without waiting, in the data folder of `folders` (which
  // must stay open while the lock is held). Failed when another run holds
  // it, or when the lock file cannot be opened or locked: no run may go on
  // then.
  Status acquire(const FolderSet& folders);

  // Then each other folder of the set that `homes` names (where a data
  // file lives, not the folders on the way), in order of device and inode, each
  // tried once: the folder itself where it can be opened for reading, and its
  // lock file where there is one or this user may make one. Failed when another
  // run holds any of them, or when neither can be locked.
  Status acquireOthers(const FolderSet& folders, std::span<const int> homes);

  // Failed when a lock file this run holds is no longer under its name
  // (removed, or another put in its place): a run that then made one
  // there may be working in the folder too, so this one must stop.
  Status stillHeld(const FolderSet& folders) const;

 private:
  // A lock this run holds: on a folder of the set, on its lock file, or
  // both.
  struct Held {
    int folder = 0;  // in the set
    Descriptor file;
    struct stat fileInfo {};  // the lock file's identity, when locked
    Descriptor itself;
  };

  static Status inUse(const std::string& named);
  static Status otherInUse(const std::string& named);
  // Opens and locks the lock file of `folder` into `held`, made new only
  // when `mayMake`; `shown` names the folder in a failure.
  Status lockFile(const Folder& folder, bool mayMake, const std::string& shown,
                  Held& held);
  // Locks the folder itself into `held`; true when it is locked, false
  // where it cannot be (left to the lock file), failed when another holds
  // it.
  Status lockItself(const Folder& folder, const std::string& shown,
                    bool& locked, Held& held);
  Status lockOther(const FolderSet& folders, int index);

  const FileSystem& fs_;
  std::vector<Held> held_;  // the data folder's first
};

#endif  // REVIEWS_STORAGE_FOLDER_LOCK_H_
