// The file-system calls storage makes, as one table of plain functions, so
// that a test can put a table in its place that fails any one of them. The
// real table calls the kernel and nothing else; everything in storage that
// touches a file goes through a table it is given, never straight to the
// system.

#ifndef REVIEWS_STORAGE_FILE_SYSTEM_H_
#define REVIEWS_STORAGE_FILE_SYSTEM_H_

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// Each entry behaves as the system call of the same name: -1 with errno set
// on failure.
struct FileSystem {
  int (*openat)(int folder, const char* name, int flags, mode_t mode);
  // The descriptor is gone afterwards even when it fails.
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* room, std::size_t size);
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*fsync)(int fd);
  int (*fdatasync)(int fd);
  int (*syncfs)(int fd);
  int (*fstat)(int fd, struct stat* info);
  int (*fstatat)(int folder, const char* name, struct stat* info, int flags);
  int (*faccessat)(int folder, const char* name, int mode, int flags);
  ssize_t (*readlinkat)(int folder, const char* name, char* room,
                        std::size_t size);
  // Flags as renameat2's: 0, RENAME_EXCHANGE or RENAME_NOREPLACE.
  int (*renameat2)(int fromFolder, const char* from, int toFolder,
                   const char* to, unsigned flags);
  int (*unlinkat)(int folder, const char* name, int flags);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*fchmod)(int fd, mode_t mode);
  int (*fallocate)(int fd, int mode, off_t offset, off_t size);
  int (*ftruncate)(int fd, off_t size);
  int (*statvfs)(const char* path, struct statvfs* info);
  int (*flock)(int fd, int operation);
  // The names in the folder open as `folder` (left open), but "." and "..".
  int (*listFolder)(int folder, std::vector<std::string>* names);
};

const FileSystem& realFileSystem();

#endif  // REVIEWS_STORAGE_FILE_SYSTEM_H_
