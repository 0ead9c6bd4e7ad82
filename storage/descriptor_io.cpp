#include "storage/descriptor_io.h"

#include <unistd.h>

#include <cerrno>

ssize_t readFully(int fd, char* room, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, room + got, size - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t put = write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}
