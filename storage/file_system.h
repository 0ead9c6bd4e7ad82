// The file-system calls storage makes, behind one interface, so that a test
// can serve them with a fake of its own (one that fails a chosen call, or a
// file system in memory). Everything in storage that touches a file goes
// through the FileSystem it is given, never straight to the kernel.

#ifndef REVIEWS_STORAGE_FILE_SYSTEM_H_
#define REVIEWS_STORAGE_FILE_SYSTEM_H_

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// The list of calls, written once: result, name, parameters, arguments.
// Each behaves as the system call of the same name: -1 with errno set on
// failure. A close frees the descriptor even when it fails; renameat2 takes
// 0, RENAME_EXCHANGE or RENAME_NOREPLACE. fcntl takes F_SETLEASE,
// F_GETLEASE and F_SETSIG. mapFile maps the first `size` bytes of `fd`
// read only and private over the page-aligned room at `at`, which the
// caller owns (mmap with MAP_FIXED): 0 or -1.
// clang-format off
#define REVIEWS_SYSTEM_CALLS(CALL)                                            \
  CALL(int, openat, (int folder, const char* name, int flags, mode_t mode),   \
       (folder, name, flags, mode))                                           \
  CALL(int, close, (int fd), (fd))                                            \
  CALL(ssize_t, read, (int fd, void* room, std::size_t size),                 \
       (fd, room, size))                                                      \
  CALL(ssize_t, pread,                                                        \
       (int fd, void* room, std::size_t size, off_t offset),                  \
       (fd, room, size, offset))                                              \
  CALL(ssize_t, write, (int fd, const void* data, std::size_t size),          \
       (fd, data, size))                                                      \
  CALL(int, fsync, (int fd), (fd))                                            \
  CALL(int, fdatasync, (int fd), (fd))                                        \
  CALL(int, syncfs, (int fd), (fd))                                           \
  CALL(int, fstat, (int fd, struct stat* info), (fd, info))                   \
  CALL(int, fstatat,                                                          \
       (int folder, const char* name, struct stat* info, int flags),          \
       (folder, name, info, flags))                                           \
  CALL(int, faccessat, (int folder, const char* name, int mode, int flags),   \
       (folder, name, mode, flags))                                           \
  CALL(ssize_t, readlinkat,                                                   \
       (int folder, const char* name, char* room, std::size_t size),          \
       (folder, name, room, size))                                            \
  CALL(int, renameat2,                                                        \
       (int fromFolder, const char* from, int toFolder, const char* to,       \
        unsigned flags),                                                      \
       (fromFolder, from, toFolder, to, flags))                               \
  CALL(int, unlinkat, (int folder, const char* name, int flags),              \
       (folder, name, flags))                                                 \
  CALL(int, fchown, (int fd, uid_t owner, gid_t group), (fd, owner, group))   \
  CALL(int, fchmod, (int fd, mode_t mode), (fd, mode))                        \
  CALL(int, fallocate, (int fd, int mode, off_t offset, off_t size),          \
       (fd, mode, offset, size))                                              \
  CALL(int, ftruncate, (int fd, off_t size), (fd, size))                      \
  CALL(int, statvfs, (const char* path, struct statvfs* info), (path, info))  \
  CALL(int, flock, (int fd, int operation), (fd, operation))                 \
  CALL(int, fcntl, (int fd, int command, int argument),                       \
       (fd, command, argument))                                               \
  CALL(int, fstatfs, (int fd, struct statfs* info), (fd, info))               \
  CALL(int, mapFile, (void* at, std::size_t size, int fd), (at, size, fd))
// clang-format on

class FileSystem {
 public:
  virtual ~FileSystem() = default;

#define REVIEWS_DECLARE_CALL(Result, name, parameters, arguments) \
  virtual Result name parameters const = 0;
  REVIEWS_SYSTEM_CALLS(REVIEWS_DECLARE_CALL)
#undef REVIEWS_DECLARE_CALL

  // The names in the folder open as `folder` (left open) that begin with
  // `prefix`, but "." and "..": only those are copied.
  virtual int listFolder(int folder, std::string_view prefix,
                         std::vector<std::string>* names) const = 0;

  // Whether a lease taken here is answered in time when a writer breaks
  // it: the kernel's only once the program reads the lease signal where it
  // waits (storage/lease_breaks.h).
  virtual bool leasesAnswered() const = 0;

  // Gives back the `size` bytes at `at` that mapFile mapped as the zeroed,
  // writable room they were before. Never failed by a fake: the room goes
  // back to the pool whatever happened to the file.
  virtual void unmapFile(void* at, std::size_t size) const = 0;
};

// The kernel's.
const FileSystem& realFileSystem();

// Passes every call on to `inner`, after asking intercept(); a fake
// overrides intercept() and whichever calls it serves otherwise.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(const FileSystem& inner) : inner_(inner) {}

#define REVIEWS_FORWARD_CALL(Result, name, parameters, arguments) \
  Result name parameters const override {                         \
    return intercept(#name) ? -1 : inner_.name arguments;         \
  }
  REVIEWS_SYSTEM_CALLS(REVIEWS_FORWARD_CALL)
#undef REVIEWS_FORWARD_CALL

  int listFolder(int folder, std::string_view prefix,
                 std::vector<std::string>* names) const override {
    return intercept("listFolder") ? -1
                                   : inner_.listFolder(folder, prefix, names);
  }
  bool leasesAnswered() const override { return inner_.leasesAnswered(); }
  void unmapFile(void* at, std::size_t size) const override {
    inner_.unmapFile(at, size);
  }

 protected:
  // Called before each call with its name: true, with errno set, fails it
  // without passing it on.
  virtual bool intercept(const char* /*call*/) const { return false; }
  const FileSystem& inner() const { return inner_; }

 private:
  const FileSystem& inner_;
};

#endif  // REVIEWS_STORAGE_FILE_SYSTEM_H_
