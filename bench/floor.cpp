// The least a crash-safe save of the six data files can cost, for bench/run
// to measure the program against: in the current folder, read each file
// whole, then for each write a temporary file with one write, fsync it and
// rename it into place, and finally fsync the folder once.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "storage/data_file_names.h"

namespace {

bool readWhole(const char* name, std::string& into) {
  int fd = open(name, O_RDONLY);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  into.resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  while (got < into.size()) {
    ssize_t n = read(fd, into.data() + got, into.size() - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return close(fd) == 0;
}

bool replace(const char* name, const std::string& content) {
  std::string temporary = std::string(name) + ".floor-tmp";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  if (write(fd, content.data(), content.size()) !=
      static_cast<ssize_t>(content.size())) {
    return false;
  }
  if (fsync(fd) != 0 || close(fd) != 0) return false;
  return rename(temporary.c_str(), name) == 0;
}

}  // namespace

int main() {
  std::vector<std::string> contents(kDataFileCount);
  for (int file = 0; file < kDataFileCount; ++file) {
    if (!readWhole(kDataFileNames[file], contents[file])) {
      std::perror(kDataFileNames[file]);
      return 1;
    }
  }
  for (int file = 0; file < kDataFileCount; ++file) {
    if (!replace(kDataFileNames[file], contents[file])) {
      std::perror(kDataFileNames[file]);
      return 1;
    }
  }
  int folder = open(".", O_RDONLY | O_DIRECTORY);
  return folder >= 0 && fsync(folder) == 0 ? 0 : 1;
}
