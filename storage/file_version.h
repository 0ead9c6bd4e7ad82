// What tells one version of a file on disk from any later one: the same
// file (device and inode) with the same size and the same modification and
// status-change times. A writer that changes neither (a shared writable
// mapping) is not seen; the content check is for that.

#ifndef REVIEWS_STORAGE_FILE_VERSION_H_
#define REVIEWS_STORAGE_FILE_VERSION_H_

#include <sys/stat.h>

struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  struct timespec changed {};

  bool operator==(const FileVersion& other) const;
};

FileVersion versionOf(const struct stat& info);

#endif  // REVIEWS_STORAGE_FILE_VERSION_H_
