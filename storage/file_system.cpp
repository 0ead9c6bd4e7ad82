#include "storage/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {

int openAt(int folder, const char* name, int flags, mode_t mode) {
  return ::openat(folder, name, flags, mode);
}

int closeFd(int fd) { return ::close(fd); }

ssize_t readFd(int fd, void* room, std::size_t size) {
  return ::read(fd, room, size);
}

ssize_t writeFd(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}

int fsyncFd(int fd) { return ::fsync(fd); }

int fdatasyncFd(int fd) { return ::fdatasync(fd); }

int syncfsFd(int fd) { return ::syncfs(fd); }

int fstatFd(int fd, struct stat* info) { return ::fstat(fd, info); }

int fstatAt(int folder, const char* name, struct stat* info, int flags) {
  return ::fstatat(folder, name, info, flags);
}

int faccessAt(int folder, const char* name, int mode, int flags) {
  return ::faccessat(folder, name, mode, flags);
}

ssize_t readlinkAt(int folder, const char* name, char* room, std::size_t size) {
  return ::readlinkat(folder, name, room, size);
}

int renameAt2(int fromFolder, const char* from, int toFolder, const char* to,
              unsigned flags) {
  return ::renameat2(fromFolder, from, toFolder, to, flags);
}

int unlinkAt(int folder, const char* name, int flags) {
  return ::unlinkat(folder, name, flags);
}

int fchownFd(int fd, uid_t owner, gid_t group) {
  return ::fchown(fd, owner, group);
}

int fchmodFd(int fd, mode_t mode) { return ::fchmod(fd, mode); }

int fallocateFd(int fd, int mode, off_t offset, off_t size) {
  return ::fallocate(fd, mode, offset, size);
}

int ftruncateFd(int fd, off_t size) { return ::ftruncate(fd, size); }

int statvfsPath(const char* path, struct statvfs* info) {
  return ::statvfs(path, info);
}

int flockFd(int fd, int operation) { return ::flock(fd, operation); }

int listFolderFd(int folder, std::vector<std::string>* names) {
  // The stream gets a descriptor of its own, closed with it.
  int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return -1;
  DIR* dir = ::fdopendir(own);
  if (dir == nullptr) {
    int error = errno;
    ::close(own);
    errno = error;
    return -1;
  }
  ::rewinddir(dir);
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  int error = errno;
  ::closedir(dir);
  errno = error;
  return error == 0 ? 0 : -1;
}

const FileSystem kReal = {
    openAt,      closeFd,     readFd,      writeFd,  fsyncFd,
    fdatasyncFd, syncfsFd,    fstatFd,     fstatAt,  faccessAt,
    readlinkAt,  renameAt2,   unlinkAt,    fchownFd, fchmodFd,
    fallocateFd, ftruncateFd, statvfsPath, flockFd,  listFolderFd,
};

}  // namespace

const FileSystem& realFileSystem() { return kReal; }
