#include "storage/data_paths.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "storage/data_file_names.h"
#include "storage/link_owner.h"

namespace {

constexpr int kMostLinks = 40;  // as the kernel follows at most

// A link as one read of it found it.
struct Link {
  bool still = false;  // `name` was still a link
  uid_t owner = 0;
  std::string text;
};

// Reads the link `name` in `folder` through a descriptor of the link itself,
// so that its owner and its text are those of one link, even when another
// takes its name meanwhile. `error` is what the caller reads the file as.
Status readLink(const FileSystem& fs, int folder, const char* name,
                Status error, Link& link) {
  Descriptor fd(fs,
                fs.openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
  struct stat info;
  if (!fd.valid() || fs.fstat(fd.get(), &info) != 0) {
    error.error = errno;
    return error;
  }
  link.still = S_ISLNK(info.st_mode);
  if (!link.still) return {};
  char room[PATH_MAX];
  ssize_t size = fs.readlinkat(fd.get(), "", room, sizeof room);
  if (size < 0 || static_cast<std::size_t>(size) >= sizeof room) {
    error.error = size < 0 ? errno : ENAMETOOLONG;
    return error;
  }
  link.owner = info.st_uid;
  link.text.assign(room, static_cast<std::size_t>(size));
  return {};
}

}  // namespace

// Walks the path one name at a time from the data folder, reading each
// link on the way (of the file or of a folder above it) and noting its
// owner, so that none is followed unseen.
Status DataPaths::resolve(int file, Target& target) {
  // What the caller reads the file as, named only when something fails.
  auto failure = [&](int error, std::string reason = {}) {
    return Status("read", folders_.shownName(kDataFileNames[file]), error,
                  std::move(reason));
  };
  target = Target{};
  // The file's own name until a link is read in; then what the link says
  // followed by the rest, kept in `expanded`.
  std::string_view path = kDataFileNames[file];
  std::string expanded;
  int links = 0;
  for (;;) {
    if (path.starts_with('/')) {
      if (Status added = folders_.add(target.folder, "/", target.folder);
          added.failed()) {
        return failure(added.error);
      }
      std::size_t start = path.find_first_not_of('/');
      path.remove_prefix(start == std::string_view::npos ? path.size() : start);
    }
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    // The slashes after a name only part it from the next one.
    std::size_t after = slash == std::string_view::npos
                            ? slash
                            : path.find_first_not_of('/', slash);
    std::string_view rest =
        after == std::string_view::npos ? "" : path.substr(after);
    bool last = rest.empty();
    if (part.empty()) part = ".";  // the folder itself
    // What the kernel would refuse to look up.
    EntryName name;
    if (!name.assign(part)) return failure(ENAMETOOLONG);
    struct stat info;
    const Folder& folder = folders_[target.folder];
    if (fs_.fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) !=
        0) {
      if (errno != ENOENT) return failure(errno);
      target.name = name;
      if (last && target.linkOwners.empty()) return {};  // yet to be made
      return failure(0, "a link that leads nowhere");
    }
    if (S_ISLNK(info.st_mode)) {
      if (++links > kMostLinks) return failure(ELOOP);
      Link link;
      if (Status read =
              readLink(fs_, folder.get(), name.c_str(), failure(0), link);
          read.failed()) {
        return read;
      }
      if (!link.still) continue;  // no longer a link: looked at again
      target.linkOwners.push_back(link.owner);
      if (!last) link.text.append(1, '/').append(rest);
      expanded = std::move(link.text);
      path = expanded;
      continue;
    }
    if (last) {
      target.name = name;
      return {};
    }
    if (Status added =
            folders_.add(target.folder, std::string(part), target.folder);
        added.failed()) {
      return failure(added.error);
    }
    path = rest;
  }
}

// Someone who may write only in the data folder could otherwise link a
// data file to a file they may not write, and have this run write into it.
bool DataPaths::linksAllowed(const Target& target,
                             const struct stat& file) const {
  if (target.linkOwners.empty()) return true;
  uid_t self = geteuid();
  const Folder& folder = folders_[target.folder];
  std::vector<uid_t> judged;
  for (uid_t link : target.linkOwners) {
    if (link == self ||
        std::find(judged.begin(), judged.end(), link) != judged.end()) {
      continue;
    }
    if (!linkOwnerMayWrite(fs_, link, folder.get(), folder.info,
                           target.name.c_str(), file)) {
      return false;
    }
    judged.push_back(link);
  }
  return true;
}
