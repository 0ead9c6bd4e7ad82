/*
 * Keeps one user's history in a file of whole lines, bounded in length, that several runs may
 * share. Both reading and appending first open the folder and check its owner, then open the file
 * relative to that descriptor and check its type and owner before touching the content. An append
 * holds an exclusive lock from before its write until any trimming is done. The first recorded
 * failure turns later reads and appends into no-ops.
 */
#include "app/history_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// A descriptor closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  // Closing also drops the flock taken on the descriptor, so no return path unlocks by hand.
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

constexpr const char* kName = "history";

bool ownedHere(const struct stat& status) { return status.st_uid == geteuid(); }

// The whole content of `fd` from its start; false on a read error.
bool readAll(int fd, std::string& content) {
  content.clear();
  char buffer[8192];
  off_t at = 0;
  while (true) {
    // pread leaves the descriptor's own offset alone; `at` alone tracks progress through short
    // reads.
    ssize_t got = pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    content.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t put = write(fd, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure, as retrying it could loop forever.
    if (put <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// The whole lines of `content` (a last one without its line end was cut
// short by a writer that died), the last `most` of them.
std::vector<std::string> lastLines(std::string_view content, std::size_t most) {
  std::vector<std::string> lines;
  std::size_t end;
  while ((end = content.find('\n')) != std::string_view::npos) {
    lines.emplace_back(content.substr(0, end));
    content.remove_prefix(end + 1);
  }
  // With `most` 1000 and 1001 whole lines, one is erased from the front, the oldest.
  if (lines.size() > most) {
    lines.erase(lines.begin(),
                lines.begin() + static_cast<long>(lines.size() - most));
  }
  return lines;
}

}  // namespace

std::string HistoryFile::locate(const char* stateHome, const char* home) {
  if (home == nullptr || home[0] != '/') return "";
  struct stat status;
  // `home` must exist and be the runner's even when `stateHome` supplies the path.
  if (stat(home, &status) != 0 || !ownedHere(status)) return "";
  if (stateHome != nullptr && stateHome[0] == '/') {
    return std::string(stateHome) + "/reviews/" + kName;
  }
  return std::string(home) + "/.local/state/reviews/" + kName;
}

HistoryFile::HistoryFile(std::string path) : path_(std::move(path)) {}

// Appends the text of errno, so callers refusing for a reason of their own set errno to 0 first,
// and clean up only afterwards.
void HistoryFile::fail(const char* what) {
  if (!failure_.empty()) return;
  failure_ = path_ + ": " + what;
  if (errno != 0) failure_ += std::string(": ") + std::strerror(errno);
}

int HistoryFile::openFolder(bool create) {
  std::string folder = path_.substr(0, path_.rfind('/'));
  if (create) {
    // Each missing folder on the way, the runner's alone, as the state
    // folder is meant to be.
    for (std::size_t at = folder.find('/', 1); at != std::string::npos;
         at = folder.find('/', at + 1)) {
      // Results are ignored because most folders already exist; a real failure shows at the open
      // below.
      mkdir(folder.substr(0, at).c_str(), 0700);
    }
    mkdir(folder.c_str(), 0700);
  }
  int fd =
      open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Before the first append there may be no folder, which for a read is no failure.
    if (errno == ENOENT && !create) return -1;
    fail("cannot open its folder");
    return -1;
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !ownedHere(status)) {
    errno = 0;
    fail("its folder belongs to another user");
    close(fd);
    return -1;
  }
  // Covers a folder that existed with other modes; a read changes nothing.
  if (create && (status.st_mode & 07777) != 0700) fchmod(fd, 0700);
  return fd;
}

std::vector<std::string> HistoryFile::read() {
  if (path_.empty() || !failure_.empty()) return {};
  Fd folder(openFolder(false));
  if (folder.get() < 0) return {};
  // Only the folder part of `path_` counts: the name opened is `kName`.
  Fd file(openat(folder.get(), kName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno != ENOENT) fail("cannot be read");
    return {};
  }
  struct stat status;
  if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      !ownedHere(status)) {
    errno = 0;
    fail("is not a file of the runner's own");
    return {};
  }
  flock(file.get(), LOCK_SH);
  std::string content;
  if (!readAll(file.get(), content)) {
    fail("cannot be read");
    return {};
  }
  return lastLines(content, kMaxLines);
}

void HistoryFile::append(std::string_view line) {
  if (path_.empty() || !failure_.empty()) return;
  Fd folder(openFolder(true));
  if (folder.get() < 0) return;
  // A trim by another run may rename a new file into place while this one
  // waits for the lock: the line goes to the file the name holds.
  for (int tries = 0; tries < 8; ++tries) {
    Fd file(openat(folder.get(), kName,
                   O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat status;
    if (file.get() < 0 || fstat(file.get(), &status) != 0) {
      fail("cannot be written");
      return;
    }
    if (!S_ISREG(status.st_mode) || !ownedHere(status)) {
      errno = 0;
      fail("is not a file of the runner's own");
      return;
    }
    if ((status.st_mode & 07777) != 0600) fchmod(file.get(), 0600);
    if (flock(file.get(), LOCK_EX) != 0) {
      fail("cannot be locked");
      return;
    }
    struct stat named;
    // Another inode under the name means the locked file was replaced; `continue` closes it, and
    // the next try opens the new one.
    if (fstatat(folder.get(), kName, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_ino != status.st_ino || named.st_dev != status.st_dev) {
      continue;
    }
    std::string whole(line);
    whole += '\n';
    if (!writeAll(file.get(), whole)) {
      fail("cannot be written");
      return;
    }
    // Still under the lock, so no other append can land between trim's read and its rename and be
    // lost.
    trim(folder.get(), file.get());
    return;
  }
}

void HistoryFile::trim(int folder, int fd) {
  std::string content;
  if (!readAll(fd, content)) return;
  // One line over the limit is enough to show an excess: of 1500 lines the last 1001 come back,
  // and the loop from 1 keeps 1000.
  std::vector<std::string> lines = lastLines(content, kMaxLines + 1);
  if (lines.size() <= kMaxLines) return;
  std::string kept;
  for (std::size_t i = 1; i < lines.size(); ++i) kept += lines[i] + '\n';
  std::string temporary =
      std::string(kName) + ".new-" + std::to_string(getpid());
  unlinkat(folder, temporary.c_str(), 0);  // left by a run that died here
  // O_EXCL refuses an existing name, hence the unlink before it.
  Fd next(openat(folder, temporary.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (next.get() < 0) {
    fail("cannot be trimmed");
    return;
  }
  // The order matters: the content is written and synced before the rename, so a failure on the
  // way leaves the old file, new line included, under its name.
  if (!writeAll(next.get(), kept) || fdatasync(next.get()) != 0 ||
      renameat(folder, temporary.c_str(), folder, kName) != 0) {
    fail("cannot be trimmed");
    unlinkat(folder, temporary.c_str(), 0);
  }
}
