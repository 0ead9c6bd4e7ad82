#include "storage/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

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

}  // namespace

std::string pathIn(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return folder + "/" + std::string(name);
}

int createUniqueFile(const std::string& folder, std::string_view prefix,
                     mode_t mode, std::string& path) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    path = pathIn(folder, std::string(prefix) + randomPart());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

std::string uniqueName(const std::string& folder, std::string_view prefix) {
  std::string path;
  struct stat info;
  do {
    path = pathIn(folder, std::string(prefix) + randomPart());
  } while (lstat(path.c_str(), &info) == 0);
  return path;
}

void removeLeftoverTemporaries(const std::string& folder) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(kTemporaryPrefix)) continue;
    std::string path = pathIn(folder, name);
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      unlink(path.c_str());
    }
  }
  closedir(dir);
}
