// One run per data folder: an exclusive lock on `reviews.lock` in it, and
// on the folder itself where it can be locked, held for the whole run; the
// kernel drops both however the run ends (see doc/storage.md).

#ifndef REVIEWS_STORAGE_FOLDER_LOCK_H_
#define REVIEWS_STORAGE_FOLDER_LOCK_H_

#include <string>
#include <string_view>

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

 private:
  static Status inUse(const std::string& named);
  // Opens and locks the lock file; `error` names it.
  Status lockFile(const Folder& folder, Status error);

  const FileSystem& fs_;
  Descriptor file_;
  Descriptor folder_;
};

#endif  // REVIEWS_STORAGE_FOLDER_LOCK_H_
