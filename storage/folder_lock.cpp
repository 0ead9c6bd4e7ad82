#include "storage/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

constexpr int kLockFlags =
    O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Tries once to lock `fd` exclusively, without waiting (again only when
// interrupted); `what` names it.
Status lockOnce(const FileSystem& fs, int fd, Status what) {
  while (fs.flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) {
      what.error = errno;
      return what;
    }
  }
  return {};
}

}  // namespace

Status FolderLock::acquire(const FolderSet& folders) {
  const std::string& named = folders.dataFolder().named;
  Status error = {"lock", pathIn(named, kLockName)};
  if (Status locked = lockFile(folders.data(), error); locked.failed()) {
    return locked.error == EWOULDBLOCK ? inUse(named) : locked;
  }
  // The folder too, for runs that know no lock file; where the folder
  // cannot be opened for reading, or the filesystem does not lock folders,
  // the lock file alone keeps runs apart.
  folder_ = Descriptor(fs_, fs_.openat(folders.data().get(), ".",
                                       O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (folder_.valid() &&
      lockOnce(fs_, folder_.get(), error).error == EWOULDBLOCK) {
    return inUse(named);
  }
  return {};
}

Status FolderLock::inUse(const std::string& named) {
  return Status::said("lock",
                      "the data folder " + named + " is in use by another run");
}

Status FolderLock::lockFile(const Folder& folder, Status error) {
  // Made new where there is none (exclusively, so that a file made just
  // now is known to be this run's); else the one there, never through a
  // link.
  bool made = true;
  file_ =
      Descriptor(fs_, fs_.openat(folder.get(), std::string(kLockName).c_str(),
                                 kLockFlags | O_CREAT | O_EXCL, 0600));
  if (!file_.valid() && errno == EEXIST) {
    made = false;
    file_ =
        Descriptor(fs_, fs_.openat(folder.get(), std::string(kLockName).c_str(),
                                   kLockFlags, 0));
  }
  struct stat info;
  if (!file_.valid() || fs_.fstat(file_.get(), &info) != 0) {
    error.error = errno;
    return error;
  }
  if (!S_ISREG(info.st_mode)) {
    error.reason = "not a regular file";
    return error;
  }
  if (made && geteuid() == 0 && folder.owner() != 0) {
    // Root working in someone's folder leaves a lock file that its owner's
    // own runs can still open.
    fs_.fchown(file_.get(), folder.owner(), folder.info.st_gid);
  }
  return lockOnce(fs_, file_.get(), error);
}
