// Where each data file lives, found by walking its path one name at a time
// from the data folder. Every link on the way is read here and its owner
// noted, so that none is followed unseen and the caller can refuse one it
// may not follow; each folder on the way joins the folder set.

#ifndef REVIEWS_STORAGE_DATA_PATHS_H_
#define REVIEWS_STORAGE_DATA_PATHS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "storage/entry_name.h"
#include "storage/file_system.h"
#include "storage/folders.h"

class DataPaths {
 public:
  // Where a data file lives: its folder and its name there, found once.
  struct Target {
    int folder = 0;  // in the folder set
    EntryName name;
    std::vector<uid_t> linkOwners;  // of each link on the way
  };

  // Walks from the data folder of `folders`, which must be open, and adds
  // each folder found on the way to it. Every call goes through `fs`.
  DataPaths(FolderSet& folders, const FileSystem& fs)
      : folders_(folders), fs_(fs) {}

  // Follows the links from data file `file` to where it lives, noting the
  // owner of each (the file's, or a folder's on the way); failed for a
  // link that leads nowhere or cannot be read.
  Status resolve(int file, Target& target);

  // Whether every link on the way may be followed to the file found as
  // `file` (never through a link) in its folder: each link's owner, when
  // not this user, could itself write it there (storage/link_owner.h).
  bool linksAllowed(const Target& target, const struct stat& file) const;

 private:
  FolderSet& folders_;
  const FileSystem& fs_;
};

#endif  // REVIEWS_STORAGE_DATA_PATHS_H_
