#include "storage/link_owner.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace {

// A user as permissions see them: their user, group and groups.
struct Person {
  uid_t user = 0;
  gid_t group = static_cast<gid_t>(-1);
  std::vector<gid_t> groups;
};

Person personOf(uid_t user) {
  Person person;
  person.user = user;
  const struct passwd* entry = getpwuid(user);
  if (entry == nullptr) return person;  // no groups at all
  person.group = entry->pw_gid;
  int count = 64;
  person.groups.resize(static_cast<std::size_t>(count));
  if (getgrouplist(entry->pw_name, entry->pw_gid, person.groups.data(),
                   &count) < 0) {
    person.groups.resize(static_cast<std::size_t>(count));
    getgrouplist(entry->pw_name, entry->pw_gid, person.groups.data(), &count);
  }
  person.groups.resize(static_cast<std::size_t>(count));
  return person;
}

// Whether `person` is granted every one of `wanted` (of 4, 2, 1) by the
// mode bits of `info`.
bool granted(const Person& person, const struct stat& info, mode_t wanted) {
  if (person.user == 0) return true;
  mode_t bits = info.st_mode & 07;
  if (info.st_uid == person.user) {
    bits = (info.st_mode >> 6) & 07;
  } else if (info.st_gid == person.group ||
             std::find(person.groups.begin(), person.groups.end(),
                       info.st_gid) != person.groups.end()) {
    bits = (info.st_mode >> 3) & 07;
  }
  return (bits & wanted) == wanted;
}

// The folder's place as the kernel names it now.
bool placeOf(const FileSystem& fs, int folder, std::string& path) {
  std::string fd = "/proc/self/fd/" + std::to_string(folder);
  char room[PATH_MAX];
  ssize_t size = fs.readlinkat(AT_FDCWD, fd.c_str(), room, sizeof room);
  if (size <= 0 || static_cast<std::size_t>(size) >= sizeof room ||
      room[0] != '/') {
    return false;
  }
  path.assign(room, static_cast<std::size_t>(size));
  return true;
}

// Every folder from the root down to `path` may be searched, by the bits.
bool reachable(const FileSystem& fs, const Person& person,
               const std::string& path) {
  for (std::size_t end = 0; end != std::string::npos;
       end = path.find('/', end + 1)) {
    std::string prefix = end == 0 ? "/" : path.substr(0, end);
    struct stat info;
    if (fs.fstatat(AT_FDCWD, prefix.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(info.st_mode) || !granted(person, info, 1)) {
      return false;
    }
  }
  return true;
}

// Asks the kernel, as `person`, in a child of this run.
bool kernelLets(const Person& person, const std::string& folder,
                const std::string& file) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    bool as =
        setgroups(person.groups.size(), person.groups.data()) == 0 &&
        setgid(person.group == static_cast<gid_t>(-1) ? person.user
                                                      : person.group) == 0 &&
        setuid(person.user) == 0;
    bool may = as && access(folder.c_str(), W_OK | X_OK) == 0 &&
               access(file.c_str(), R_OK | W_OK) == 0;
    _exit(may ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool linkOwnerMayWrite(const FileSystem& fs, uid_t owner, int folder,
                       const struct stat& folderInfo, const char* name,
                       const struct stat& target) {
  if (owner == 0) return true;
  // Renaming over a file in a sticky folder takes owning one of the two.
  if ((folderInfo.st_mode & S_ISVTX) != 0 && target.st_uid != owner &&
      folderInfo.st_uid != owner) {
    return false;
  }
  std::string path;
  if (!placeOf(fs, folder, path)) return false;
  Person person = personOf(owner);
  std::string file = (path == "/" ? "" : path) + "/" + name;
  if (geteuid() == 0) return kernelLets(person, path, file);
  return reachable(fs, person, path) && granted(person, folderInfo, 3) &&
         granted(person, target, 6);
}
