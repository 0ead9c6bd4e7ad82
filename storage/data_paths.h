// Where each data file lives, found by walking its path one name at a time
// from the data folder. Every link on the way (the file's, or a folder's
// above it) is read here and its owner noted, so that none is followed
// unseen and the caller can refuse one it may not follow. Each folder on
// the way is opened once, never through a link, and stays open for *at
// calls while this object lives; a folder reached by two ways is one
// folder here.

#ifndef REVIEWS_STORAGE_DATA_PATHS_H_
#define REVIEWS_STORAGE_DATA_PATHS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "core/status.h"
#include "storage/descriptor.h"
#include "storage/file_system.h"

class DataPaths {
 public:
  // A folder a data file lives in, open for *at calls.
  struct Folder {
    Descriptor own;  // invalid for a folder this object was lent
    int fd = -1;
    std::string shown;      // as messages name it
    bool pathOnly = false;  // cannot be listed or synced
    struct stat info {};
  };

  // Where a data file lives: its folder and its name there, found once.
  struct Target {
    int folder = 0;  // in folders()
    std::string name;
    std::vector<uid_t> linkOwners;  // of each link on the way
  };

  // `folder` is the data folder; empty for the working directory. Every
  // call on the files goes through `fs`.
  DataPaths(std::string folder, const FileSystem& fs)
      : folder_(std::move(folder)), fs_(fs) {}

  // Works in the data folder open as `folder` (as a path only, when
  // `pathOnly`), which stays open while this object lives, instead of
  // opening the data folder itself.
  void useFolder(int folder, bool pathOnly);

  // Follows the links from data file `file` to where it lives, noting the
  // owner of each (the file's, or a folder's on the way); failed for a
  // link that leads nowhere or cannot be read.
  Status resolve(int file, Target& target);

  // Whether every link on the way may be followed to a file of `owner`.
  static bool linksAllowed(const Target& target, uid_t owner);

  // The folders found so far, the data folder first.
  const std::vector<Folder>& folders() const { return folders_; }
  const Folder& folder(int index) const { return folders_[index]; }

 private:
  // Opens the data folder unless it is open; false with errno set.
  bool openDataFolder();
  // The folder `name` (one name, or "/") in folder `at`, opened once and
  // never through a link: its place in folders_, or -1 with errno set.
  int addFolder(int at, const std::string& name);

  std::string folder_;
  const FileSystem& fs_;
  std::vector<Folder> folders_;  // the data folder first
};

#endif  // REVIEWS_STORAGE_DATA_PATHS_H_
