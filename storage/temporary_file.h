// Files of the program's own in a data folder: each save's temporary files
// and the journals set aside. Every name is new (a random part, created
// exclusively), so no run ever opens, renames or removes another's, and
// nothing that lies in the folder, of any name or kind, can be in the way.

#ifndef REVIEWS_STORAGE_TEMPORARY_FILE_H_
#define REVIEWS_STORAGE_TEMPORARY_FILE_H_

#include <string>
#include <string_view>
#include <sys/types.h>

// The name every temporary file of a save starts with.
inline constexpr std::string_view kTemporaryPrefix = "reviews-tmp-";

// Creates a new file `folder`/`prefix`XXXXXXXXXXXX for writing, with `mode`
// (less the umask). Its descriptor, with `path` set; or -1 with errno set.
int createUniqueFile(const std::string& folder, std::string_view prefix,
                     mode_t mode, std::string& path);

// A new unused name `folder`/`prefix`XXXXXXXXXXXX for renaming a file to.
std::string uniqueName(const std::string& folder, std::string_view prefix);

// Removes the regular files in `folder` whose names start with
// kTemporaryPrefix: what runs that were killed while saving left behind.
// Only while this run holds the folder's lock.
void removeLeftoverTemporaries(const std::string& folder);

// `folder`/`name`, or `name` alone for the working directory.
std::string pathIn(const std::string& folder, std::string_view name);

#endif  // REVIEWS_STORAGE_TEMPORARY_FILE_H_
