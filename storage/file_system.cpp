/*
 * Serves storage's file calls from the kernel, through one object without fields that the whole
 * program shares. Most of its methods are generated from the header's list of calls and hand their
 * arguments to the global function of the same name; listing, lease answers and unmapping are
 * written out.
 */
#include "storage/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "storage/lease_breaks.h"

// The kernel's side of the seam's mapFile, named so that the table of calls
// can name it as it names the others.
static int mapFile(void* at, std::size_t size, int fd) {
  void* mapped = ::mmap(at, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0);
  return mapped == MAP_FAILED ? -1 : 0;
}

namespace {

class RealFileSystem final : public FileSystem {
 public:
#define REVIEWS_SYSTEM_CALL(Result, name, parameters, arguments) \
  Result name parameters const override { return ::name arguments; }
  REVIEWS_SYSTEM_CALLS(REVIEWS_SYSTEM_CALL)
#undef REVIEWS_SYSTEM_CALL

  int listFolder(int folder, std::string_view prefix,
                 std::vector<std::string>* names) const override {
    // The stream gets a descriptor of its own, closed with it.
    int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return -1;
    DIR* dir = ::fdopendir(own);
    if (dir == nullptr) {
      // Saved because close() may overwrite the errno the caller is to see.
      int error = errno;
      ::close(own);
      errno = error;
      return -1;
    }
    ::rewinddir(dir);
    // readdir() returns null both at the end and on failure; only errno, cleared beforehand, tells
    // them apart. After a failure `names` keeps what was already added.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name != "." && name != ".." && name.starts_with(prefix)) {
        names->emplace_back(name);
      }
    }
    int error = errno;
    ::closedir(dir);
    errno = error;
    return error == 0 ? 0 : -1;
  }

  bool leasesAnswered() const override { return leaseBreaksAnswered(); }

  // Mapping over the range replaces the file's pages in one step, so no other mapping can take the
  // addresses in between.
  void unmapFile(void* at, std::size_t size) const override {
    ::mmap(at, size, PROT_READ | PROT_WRITE,
           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
  }
};

}  // namespace

const FileSystem& realFileSystem() {
  static const RealFileSystem real;
  return real;
}
