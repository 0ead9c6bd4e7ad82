/*
 * Opens a folder in up to two tries, the second asking for less permission.
 */
#include "storage/open_folder.h"

#include <fcntl.h>

#include <cerrno>

Descriptor openFolder(const FileSystem& fs, int at, const char* path,
                      bool* pathOnly, int flags) {
  if (path[0] == '\0') path = ".";
  if (pathOnly != nullptr) *pathOnly = false;
  Descriptor folder(
      fs, fs.openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags, 0));
  // Only EACCES leads to the second try, since O_PATH needs no read permission on the folder.
  if (folder.valid() || errno != EACCES) return folder;
  if (pathOnly != nullptr) *pathOnly = true;
  return Descriptor(
      fs, fs.openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC | flags, 0));
}
