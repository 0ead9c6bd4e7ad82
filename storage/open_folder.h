// Opening a folder to work in with *at calls. A folder this user may enter
// but not list (no read permission) still opens, as a path only: names in
// it can be opened, renamed and removed, but it cannot be listed, synced or
// locked.

#ifndef REVIEWS_STORAGE_OPEN_FOLDER_H_
#define REVIEWS_STORAGE_OPEN_FOLDER_H_

#include "storage/descriptor.h"
#include "storage/file_system.h"

// `path` relative to the folder open as `at` (AT_FDCWD for the working
// directory; an empty path is that folder itself). Invalid, with errno
// set, when it cannot be opened at all; `pathOnly`, when given, tells
// whether it was opened as a path only. `flags` are added to the open's
// (O_NOFOLLOW, say).
Descriptor openFolder(const FileSystem& fs, int at, const char* path,
                      bool* pathOnly = nullptr, int flags = 0);

#endif  // REVIEWS_STORAGE_OPEN_FOLDER_H_
