/*
 * Makes a memory-limited cgroup below the first candidate parent that allows it. For each parent
 * the constructor makes a folder, writes the limit and has a child try to join; a folder failing a
 * later step is removed. The destructor removes the one kept.
 */
#include "testing/memory_cgroup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/memory_limit.h"

namespace {

bool writeTo(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool written =
      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// Whether a process can be moved into the cgroup at `folder`: a child
// tries it and ends.
bool canJoin(const std::string& folder) {
  pid_t child = fork();
  if (child < 0) return false;
  // The child moves itself, so the test process stays in its own cgroup. _exit keeps it from
  // running the exit handlers and flushing the buffers it inherited.
  if (child == 0) {
    _exit(writeTo(folder + "/cgroup.procs", std::to_string(getpid())) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

ScratchMemoryCgroup::ScratchMemoryCgroup(std::uint64_t limitBytes) {
  why_ = "no memory cgroup hierarchy holds this process";
  static int made = 0;
  for (const MemoryCgroup& parent : memoryCgroups("")) {
    std::string folder = parent.folder + "/reviews-test-" +
                         std::to_string(getpid()) + "-" +
                         std::to_string(++made);
    if (mkdir(folder.c_str(), 0755) != 0) {
      why_ = "cannot make " + folder + ": " + std::strerror(errno);
      continue;
    }
    std::string limitFile =
        folder + (parent.unified ? "/memory.max" : "/memory.limit_in_bytes");
    if (!writeTo(limitFile, std::to_string(limitBytes))) {
      why_ = "cannot set " + limitFile + ": " + std::strerror(errno);
    } else if (!canJoin(folder)) {
      why_ = "cannot move a process into " + folder;
    } else {
      // why_ keeps its starting text or an earlier parent's failure, so only an empty folder_
      // tells that none was made.
      folder_ = folder;
      return;
    }
    rmdir(folder.c_str());
  }
}

ScratchMemoryCgroup::~ScratchMemoryCgroup() {
  // The kernel refuses to remove a cgroup that still holds processes, so runs inside must have
  // ended.
  if (!folder_.empty()) rmdir(folder_.c_str());
}
