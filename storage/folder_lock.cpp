#include "storage/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}

FolderLock::State FolderLock::acquire(const std::string& folder, int& error) {
  const char* path = folder.empty() ? "." : folder.c_str();
  fd_ = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error = errno;
    return State::kNoFolder;
  }
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    error = errno;
    return error == EWOULDBLOCK ? State::kInUse : State::kUnavailable;
  }
  return State::kHeld;
}
