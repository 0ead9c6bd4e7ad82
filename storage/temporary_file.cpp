#include "storage/temporary_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "storage/folders.h"

namespace {

constexpr int kRandomLetters = 12;
constexpr int kAttempts = 100;

// Twelve letters and digits. The kernel's random source where it answers;
// else the clock and the process, which are unique enough for names that
// are created exclusively anyway.
std::string randomPart() {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[kRandomLetters];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) !=
      static_cast<ssize_t>(sizeof bytes)) {
    static unsigned long counter = 0;
    unsigned long seed =
        static_cast<unsigned long>(
            std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<unsigned long>(getpid()) << 20) ^ ++counter * 7919;
    for (unsigned char& byte : bytes) {
      seed = seed * 6364136223846793005ul + 1442695040888963407ul;
      byte = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string part;
  for (unsigned char byte : bytes) part += kAlphabet[byte % 62];
  return part;
}

bool kept(const struct stat& info, std::span<const FileId> keep) {
  return std::any_of(keep.begin(), keep.end(), [&info](const FileId& id) {
    return id.device == info.st_dev && id.inode == info.st_ino;
  });
}

// A leftover is taken only while this run holds its lock, and only when the
// name still names the file that was locked. Opened for reading only, since
// an open for writing is refused (or waits) while a lease is on the file:
// the old data files a run killed in its save exchanged out were seen kept
// so, run after run.
void removeIfUnheld(const FileSystem& fs, int folder, const std::string& name,
                    std::span<const FileId> keep) {
  Descriptor file(
      fs,
      fs.openat(folder, name.c_str(),
                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
  struct stat held, named;
  if (!file.valid() || fs.fstat(file.get(), &held) != 0 ||
      !S_ISREG(held.st_mode) || kept(held, keep) ||
      fs.flock(file.get(), LOCK_EX | LOCK_NB) != 0 ||
      fs.fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    return;
  }
  fs.unlinkat(folder, name.c_str(), 0);
}

}  // namespace

int createTemporary(const FileSystem& fs, int folder, mode_t mode,
                    Descriptor& file, std::string& name) {
  int error = EEXIST;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    name = std::string(kTemporaryPrefix) + randomPart();
    file =
        Descriptor(fs, fs.openat(folder, name.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (file.valid()) {
      // Where the filesystem cannot lock, no run can lock a leftover
      // either, so none is ever taken from under its writer.
      fs.flock(file.get(), LOCK_EX | LOCK_NB);
      return 0;
    }
    if (errno != EEXIST) {
      error = errno;
      break;
    }
  }
  name.clear();
  return error;
}

std::string randomName(const std::string& folder, std::string_view prefix) {
  return pathIn(folder, std::string(prefix) + randomPart());
}

void removeLeftoverTemporaries(const FileSystem& fs, int folder,
                               std::span<const FileId> keep) {
  std::vector<std::string> names;
  if (fs.listFolder(folder, kTemporaryPrefix, &names) != 0) return;
  for (const std::string& name : names) removeIfUnheld(fs, folder, name, keep);
}
