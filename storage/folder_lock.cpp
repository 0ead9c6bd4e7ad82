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
// interrupted); 0 or the errno.
int lockOnce(const FileSystem& fs, int fd) {
  while (fs.flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

Status FolderLock::acquire(int folder, const std::string& shown) {
  Status error = {"lock", shown.empty() ? std::string(kLockName)
                                        : shown + "/" + std::string(kLockName)};
  if (Status locked = lockFile(folder, error); locked.failed()) {
    return locked.error == EWOULDBLOCK ? inUse(shown) : locked;
  }
  // The folder too, for runs that know no lock file; where the folder
  // cannot be opened for reading, or the filesystem does not lock folders,
  // the lock file alone keeps runs apart.
  folder_ = Descriptor(
      fs_, fs_.openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (folder_.valid() && lockOnce(fs_, folder_.get()) == EWOULDBLOCK) {
    return inUse(shown);
  }
  return {};
}

Status FolderLock::inUse(const std::string& shown) {
  return Status::said("lock",
                      "the data folder " + shown + " is in use by another run");
}

Status FolderLock::lockFile(int folder, Status error) {
  // Made new where there is none (exclusively, so that a file made just
  // now is known to be this run's); else the one there, never through a
  // link.
  bool made = true;
  file_ = Descriptor(fs_, fs_.openat(folder, std::string(kLockName).c_str(),
                                     kLockFlags | O_CREAT | O_EXCL, 0600));
  if (!file_.valid() && errno == EEXIST) {
    made = false;
    file_ = Descriptor(
        fs_, fs_.openat(folder, std::string(kLockName).c_str(), kLockFlags, 0));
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
  struct stat owner;
  if (made && geteuid() == 0 && fs_.fstat(folder, &owner) == 0 &&
      owner.st_uid != 0) {
    // Root working in someone's folder leaves a lock file that its owner's
    // own runs can still open.
    fs_.fchown(file_.get(), owner.st_uid, owner.st_gid);
  }
  error.error = lockOnce(fs_, file_.get());
  return error.error == 0 ? Status() : error;
}
