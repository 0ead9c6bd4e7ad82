#include "storage/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <tuple>
#include <utility>

namespace {

constexpr int kLockFlags =
    O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The lock of the folder messages name `shown` failed: named only then,
// since every run takes its locks.
Status lockFailure(const std::string& shown, int error,
                   std::string reason = {}) {
  return {"lock", pathIn(shown, kLockName), error, std::move(reason)};
}

// Tries once to lock `fd` exclusively, without waiting (again only when
// interrupted), in the folder named `shown`.
Status lockOnce(const FileSystem& fs, int fd, const std::string& shown) {
  while (fs.flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return lockFailure(shown, errno);
  }
  return {};
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Status FolderLock::acquire(const FolderSet& folders) {
  held_.clear();
  const std::string& named = folders.dataFolder().named;
  Held held;
  if (Status locked = lockFile(folders.data(), true, named, held);
      locked.failed()) {
    return locked.error == EWOULDBLOCK ? inUse(named) : locked;
  }
  // The folder too, for runs that know no lock file; where the folder
  // cannot be opened for reading, or the filesystem does not lock folders,
  // the lock file alone keeps runs apart.
  bool itself = false;
  if (Status locked = lockItself(folders.data(), named, itself, held);
      locked.failed()) {
    return inUse(named);
  }
  held_.push_back(std::move(held));
  return {};
}

Status FolderLock::acquireOthers(const FolderSet& folders,
                                 std::span<const int> homes) {
  // One order for every run, so that two runs reaching one folder by
  // different ways meet at the same first lock. A folder locked already
  // (the data folder, where the files usually live) is not ordered.
  auto locked = [&](int index) {
    for (const Held& held : held_) {
      if (sameFile(folders[held.folder].info, folders[index].info)) {
        return true;
      }
    }
    return false;
  };
  std::vector<int> order;
  for (int index : homes) {
    if (!locked(index)) order.push_back(index);
  }
  auto key = [&](int index) {
    const struct stat& info = folders[index].info;
    return std::make_tuple(info.st_dev, info.st_ino, folders[index].pathOnly);
  };
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return key(a) < key(b); });
  for (int index : order) {
    // The same folder, reached as a path only too.
    if (locked(index)) continue;
    if (Status error = lockOther(folders, index); error.failed()) return error;
  }
  return {};
}

Status FolderLock::lockOther(const FolderSet& folders, int index) {
  const Folder& folder = folders[index];
  Held held;
  held.folder = index;
  bool itself = false;
  if (Status locked = lockItself(folder, folder.shown, itself, held);
      locked.failed()) {
    return otherInUse(folder.shown);
  }
  // A folder locked itself needs no lock file, but locks the one there, as
  // a run whose data folder it is (and that cannot open it) locks only
  // that. Else the lock file is made where this user may write.
  bool mayMake =
      !itself && fs_.faccessat(folder.get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
  Status locked = lockFile(folder, mayMake, folder.shown, held);
  if (locked.error == EWOULDBLOCK) return otherInUse(folder.shown);
  if (locked.failed() && !itself) return locked;
  if (locked.failed()) held.file = Descriptor();
  held_.push_back(std::move(held));
  return {};
}

Status FolderLock::lockItself(const Folder& folder, const std::string& shown,
                              bool& locked, Held& held) {
  locked = false;
  if (folder.pathOnly) return {};
  held.itself = Descriptor(
      fs_,
      fs_.openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!held.itself.valid()) return {};
  Status tried = lockOnce(fs_, held.itself.get(), shown);
  if (tried.error == EWOULDBLOCK) return tried;
  locked = tried.ok();
  if (!locked) held.itself = Descriptor();
  return {};
}

Status FolderLock::stillHeld(const FolderSet& folders) const {
  for (const Held& held : held_) {
    if (!held.file.valid()) continue;
    const Folder& folder = folders[held.folder];
    struct stat named;
    bool gone = fs_.fstatat(folder.get(), std::string(kLockName).c_str(),
                            &named, AT_SYMLINK_NOFOLLOW) != 0;
    if (gone && errno != ENOENT) continue;  // cannot tell: taken as held
    if (!gone && sameFile(named, held.fileInfo)) continue;
    std::string shown =
        held.folder == 0 ? folders.dataFolder().named : folder.shown;
    return {"lock", pathIn(shown, kLockName), 0,
            "it was removed or replaced while this run held it, so another "
            "run may be working here; no more commands are taken"};
  }
  return {};
}

Status FolderLock::inUse(const std::string& named) {
  return Status::said("lock",
                      "the data folder " + named + " is in use by another run");
}

Status FolderLock::otherInUse(const std::string& named) {
  return Status::said("lock", "the folder " + named +
                                  ", where a data file lives, is in use by "
                                  "another run");
}

Status FolderLock::lockFile(const Folder& folder, bool mayMake,
                            const std::string& shown, Held& held) {
  // Made new where there is none (exclusively, so that a file made just
  // now is known to be this run's); else the one there, never through a
  // link.
  const std::string name(kLockName);
  bool made = false;
  if (mayMake) {
    held.file =
        Descriptor(fs_, fs_.openat(folder.get(), name.c_str(),
                                   kLockFlags | O_CREAT | O_EXCL, 0600));
    made = held.file.valid();
  }
  if (!made && (!mayMake || errno == EEXIST)) {
    held.file =
        Descriptor(fs_, fs_.openat(folder.get(), name.c_str(), kLockFlags, 0));
  }
  if (!held.file.valid() || fs_.fstat(held.file.get(), &held.fileInfo) != 0) {
    return lockFailure(shown, errno);
  }
  if (!S_ISREG(held.fileInfo.st_mode)) {
    return lockFailure(shown, 0, "not a regular file");
  }
  if (made && folder.owner() != 0 && geteuid() == 0) {
    // Root making one in someone's folder (one a link leads to) leaves a
    // lock file that its owner's own runs can still open.
    fs_.fchown(held.file.get(), folder.owner(), folder.info.st_gid);
  }
  return lockOnce(fs_, held.file.get(), shown);
}
