#include "testing/failing_file_system.h"

#include <stdio.h>

#include <mutex>

namespace {

std::mutex mutex;
FailingCalls state;

// Counts the call; true, with errno set, when it is the one to fail.
bool fails(const char* name) {
  std::function<void(const std::string&, long)> before;
  long number;
  bool fail;
  int error;
  {
    std::lock_guard<std::mutex> hold(mutex);
    state.calls.emplace_back(name);
    number = static_cast<long>(state.calls.size());
    fail = std::find(state.failAt.begin(), state.failAt.end(), number) !=
           state.failAt.end();
    error = state.error;
    before = state.before;
  }
  if (before) before(name, number);
  if (!fail) return false;
  errno = error;
  return true;
}

const FileSystem& real() { return realFileSystem(); }

int openAt(int folder, const char* name, int flags, mode_t mode) {
  return fails("openat") ? -1 : real().openat(folder, name, flags, mode);
}

int closeFd(int fd) {
  int result = real().close(fd);
  return fails("close") ? -1 : result;
}

ssize_t readFd(int fd, void* room, std::size_t size) {
  return fails("read") ? -1 : real().read(fd, room, size);
}

ssize_t writeFd(int fd, const void* data, std::size_t size) {
  return fails("write") ? -1 : real().write(fd, data, size);
}

int fsyncFd(int fd) { return fails("fsync") ? -1 : real().fsync(fd); }

int fdatasyncFd(int fd) {
  return fails("fdatasync") ? -1 : real().fdatasync(fd);
}

int syncfsFd(int fd) { return fails("syncfs") ? -1 : real().syncfs(fd); }

int fstatFd(int fd, struct stat* info) {
  return fails("fstat") ? -1 : real().fstat(fd, info);
}

int fstatAt(int folder, const char* name, struct stat* info, int flags) {
  return fails("fstatat") ? -1 : real().fstatat(folder, name, info, flags);
}

int faccessAt(int folder, const char* name, int mode, int flags) {
  return fails("faccessat") ? -1 : real().faccessat(folder, name, mode, flags);
}

ssize_t readlinkAt(int folder, const char* name, char* room, std::size_t size) {
  return fails("readlinkat") ? -1 : real().readlinkat(folder, name, room, size);
}

int renameAt2(int fromFolder, const char* from, int toFolder, const char* to,
              unsigned flags) {
  if (fails("renameat2")) return -1;
  bool noFlags;
  {
    std::lock_guard<std::mutex> hold(mutex);
    noFlags = !state.exchange;
  }
  if (noFlags && flags != 0) {
    errno = EINVAL;
    return -1;
  }
  return real().renameat2(fromFolder, from, toFolder, to, flags);
}

int unlinkAt(int folder, const char* name, int flags) {
  return fails("unlinkat") ? -1 : real().unlinkat(folder, name, flags);
}

int fchownFd(int fd, uid_t owner, gid_t group) {
  return fails("fchown") ? -1 : real().fchown(fd, owner, group);
}

int fchmodFd(int fd, mode_t mode) {
  return fails("fchmod") ? -1 : real().fchmod(fd, mode);
}

int fallocateFd(int fd, int mode, off_t offset, off_t size) {
  return fails("fallocate") ? -1 : real().fallocate(fd, mode, offset, size);
}

int ftruncateFd(int fd, off_t size) {
  return fails("ftruncate") ? -1 : real().ftruncate(fd, size);
}

int statvfsPath(const char* path, struct statvfs* info) {
  return fails("statvfs") ? -1 : real().statvfs(path, info);
}

int flockFd(int fd, int operation) {
  return fails("flock") ? -1 : real().flock(fd, operation);
}

int listFolderFd(int folder, std::vector<std::string>* names) {
  return fails("listFolder") ? -1 : real().listFolder(folder, names);
}

const FileSystem kFailing = {
    openAt,      closeFd,     readFd,      writeFd,  fsyncFd,
    fdatasyncFd, syncfsFd,    fstatFd,     fstatAt,  faccessAt,
    readlinkAt,  renameAt2,   unlinkAt,    fchownFd, fchmodFd,
    fallocateFd, ftruncateFd, statvfsPath, flockFd,  listFolderFd,
};

}  // namespace

void resetFailingCalls(const FailingCalls& setup) {
  std::lock_guard<std::mutex> hold(mutex);
  state = setup;
  state.calls.clear();
}

const FailingCalls& failingCalls() { return state; }

const FileSystem& failingFileSystem() { return kFailing; }
