// The folders the six data files live in, each opened once and kept open
// for *at calls: the data folder first, the one opened by a caller's path,
// then each folder a link leads to, one per identity (device and inode).

#ifndef REVIEWS_STORAGE_FOLDERS_H_
#define REVIEWS_STORAGE_FOLDERS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "storage/descriptor.h"
#include "storage/file_system.h"

// `folder`/`name`, or `name` alone for the working directory (`folder`
// empty): a file as messages name it.
std::string pathIn(const std::string& folder, std::string_view name);

// The data folder as the caller gives it: the path it is opened by (empty
// for the working directory) and the name sentences about it use.
struct DataFolder {
  // A path names itself, the working directory as "."; implicit, so that
  // a path serves where a data folder is asked for.
  DataFolder(std::string path) : path(path), named(path.empty() ? "." : path) {}
  DataFolder(std::string path, std::string named)
      : path(std::move(path)), named(std::move(named)) {}

  std::string path;
  std::string named;
};

// One folder of the set. A folder this user may enter but not list (no
// read permission) is open as a path only: names in it can be opened,
// renamed and removed, but it cannot be listed, synced or locked.
struct Folder {
  Descriptor fd;
  std::string shown;  // as messages name it
  bool pathOnly = false;
  struct stat info {};  // its identity, owner and mode, when opened

  int get() const { return fd.get(); }
  uid_t owner() const { return info.st_uid; }
};

class FolderSet {
 public:
  explicit FolderSet(const FileSystem& fs = realFileSystem()) : fs_(fs) {}
  FolderSet(const FolderSet&) = delete;
  FolderSet& operator=(const FolderSet&) = delete;

  // Opens the data folder, the first of the set; the one folder opened by
  // a caller's path. Refused for a run as root in a folder another user
  // owns, before anything in it is read or written.
  Status openData(const DataFolder& folder);

  // The folder `name` (one name, or "/") in the set's folder `at`, opened
  // never through a link; `index` gets its place in the set, where a
  // folder already in it stays as it is.
  Status add(int at, const std::string& name, int& index);

  const Folder& data() const { return folders_.front(); }
  const DataFolder& dataFolder() const { return dataFolder_; }
  // Data file `name` as messages name it.
  std::string shownName(std::string_view name) const {
    return pathIn(dataFolder_.path, name);
  }

  const Folder& operator[](int index) const { return folders_[index]; }
  std::size_t size() const { return folders_.size(); }
  std::vector<Folder>::const_iterator begin() const { return folders_.begin(); }
  std::vector<Folder>::const_iterator end() const { return folders_.end(); }

 private:
  Status notRootsOwn(uid_t owner) const;

  const FileSystem& fs_;
  DataFolder dataFolder_{""};
  std::vector<Folder> folders_;
};

#endif  // REVIEWS_STORAGE_FOLDERS_H_
