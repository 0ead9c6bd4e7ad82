// Names of the program's own files in a data folder: each save's temporary
// files and the journals set aside. Every name is new (a random part,
// created exclusively), so nothing in the folder is ever in the way; a
// temporary file stays locked while written, so leftovers can be told.

#ifndef REVIEWS_STORAGE_TEMPORARY_FILE_H_
#define REVIEWS_STORAGE_TEMPORARY_FILE_H_

#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "storage/descriptor.h"
#include "storage/file_system.h"
#include "storage/folders.h"  // pathIn, for the names above

// The name every temporary file of a save starts with.
inline constexpr std::string_view kTemporaryPrefix = "reviews-tmp-";

// Creates a new temporary file, `file`, open for reading and writing and
// locked, in the folder open as `folder`, with `mode` (less the umask);
// `name` gets its name there. 0, or the error number when it cannot be
// made.
int createTemporary(const FileSystem& fs, int folder, mode_t mode,
                    Descriptor& file, std::string& name);

// The name `folder`/`prefix`XXXXXXXXXXXX with a random part, for a file
// made with O_EXCL, which finds a name in use itself.
std::string randomName(const std::string& folder, std::string_view prefix);

// A file by its device and inode, whatever its names.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
};

// Removes the regular files in the folder open as `folder` whose names
// start with kTemporaryPrefix and that no run holds locked: what runs that
// were killed while saving left behind. The files in `keep` (data, under
// whatever name) stay. A folder that cannot be listed is left as it is.
void removeLeftoverTemporaries(const FileSystem& fs, int folder,
                               std::span<const FileId> keep = {});

#endif  // REVIEWS_STORAGE_TEMPORARY_FILE_H_
