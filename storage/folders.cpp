#include "storage/folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "storage/user_name.h"

namespace {

// Opens `path` in the folder open as `at` for *at calls, as a path only
// where it may be entered but not read; `flags` are added to the open's.
// A failure is to `action` the folder `shown`, named only when one comes:
// most opens succeed.
Status openFolder(const FileSystem& fs, int at, const char* path, int flags,
                  const char* action, const std::string& shown,
                  Folder& folder) {
  if (path[0] == '\0') path = ".";
  folder.pathOnly = false;
  folder.fd = Descriptor(
      fs, fs.openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags, 0));
  if (!folder.fd.valid() && errno == EACCES) {
    folder.pathOnly = true;
    folder.fd = Descriptor(
        fs, fs.openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC | flags, 0));
  }
  if (!folder.fd.valid() || fs.fstat(folder.get(), &folder.info) != 0) {
    int error = errno;
    return {action, shown, error};
  }
  return {};
}

}  // namespace

std::string pathIn(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  // Made in one allocation: storage names its files on every call.
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder).append(1, '/').append(name);
  return path;
}

Status FolderSet::openData(const DataFolder& folder) {
  folders_.clear();
  dataFolder_ = folder;
  Folder data;
  if (Status error = openFolder(fs_, AT_FDCWD, folder.path.c_str(), 0,
                                "open the data folder", folder.named, data);
      error.failed()) {
    return error;
  }
  data.shown = folder.path.empty() ? "." : folder.path;
  if (data.owner() != 0 && geteuid() == 0) return notRootsOwn(data.owner());
  folders_.push_back(std::move(data));
  return {};
}

// Root in another user's folder would trust what that user may write
// there (a journal, a lock file, a file planted for the save) and leave
// there what only root should see: that user runs it, as git refuses a
// repository another user owns.
Status FolderSet::notRootsOwn(uid_t owner) const {
  UserName user = userNameOf(owner);
  return Status::said("open", "the data folder " + dataFolder_.named +
                                  " belongs to " + user.shown +
                                  ", not to root; run it as that user: "
                                  "sudo -u " +
                                  user.forSudo + " reviews");
}

Status FolderSet::add(int at, const std::string& name, int& index) {
  const std::string& parent = folders_[at].shown;
  std::string shown = name == "/"     ? name
                      : parent == "/" ? "/" + name
                      : parent == "." ? name
                                      : parent + "/" + name;
  Folder folder;
  // One name at a time, never through a link: the path walk reads links
  // itself.
  if (Status error = openFolder(fs_, folders_[at].get(), name.c_str(),
                                O_NOFOLLOW, "open", shown, folder);
      error.failed()) {
    return error;
  }
  for (std::size_t i = 0; i < folders_.size(); ++i) {
    if (folders_[i].info.st_dev == folder.info.st_dev &&
        folders_[i].info.st_ino == folder.info.st_ino &&
        folders_[i].pathOnly == folder.pathOnly) {
      index = static_cast<int>(i);
      return {};
    }
  }
  folder.shown = std::move(shown);
  folders_.push_back(std::move(folder));
  index = static_cast<int>(folders_.size() - 1);
  return {};
}
