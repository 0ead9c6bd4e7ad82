// One run per data folder: an exclusive lock on the folder itself, held for
// the whole run. The kernel drops it however the process ends, so a run that
// was killed never keeps a later one out.

#ifndef REVIEWS_STORAGE_FOLDER_LOCK_H_
#define REVIEWS_STORAGE_FOLDER_LOCK_H_

#include <string>

class FolderLock {
 public:
  enum class State {
    kHeld,         // this run has the folder to itself
    kInUse,        // another run holds it
    kUnavailable,  // the filesystem cannot lock: this run goes on unlocked
    kNoFolder,     // the folder cannot be opened at all
  };

  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Tries once, without waiting. `error` gets the reason for the last two.
  State acquire(const std::string& folder, int& error);

 private:
  int fd_ = -1;
};

#endif  // REVIEWS_STORAGE_FOLDER_LOCK_H_
