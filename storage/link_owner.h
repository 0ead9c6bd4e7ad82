// Whether a link's owner could itself write the file the link leads to
// (create and rename in its folder, open it read-write): only then is
// another user's link followed. As root a child with the owner's ids tries;
// any other run reads the mode bits along the path.

#ifndef REVIEWS_STORAGE_LINK_OWNER_H_
#define REVIEWS_STORAGE_LINK_OWNER_H_

#include <sys/stat.h>
#include <sys/types.h>

#include "storage/file_system.h"

// `folder` is open on the target's folder, `folderInfo` its status;
// `target` the target's status (found without following a link). Paths
// are judged by the folder's place as the kernel names it.
bool linkOwnerMayWrite(const FileSystem& fs, uid_t owner, int folder,
                       const struct stat& folderInfo, const char* name,
                       const struct stat& target);

#endif  // REVIEWS_STORAGE_LINK_OWNER_H_
