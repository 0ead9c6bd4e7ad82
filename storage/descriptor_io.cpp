/*
 * Moves whole buffers through a descriptor, going on after short transfers and EINTR. The reads
 * share one loop, which takes the end of the file as success with a smaller count. The overloads
 * given a file name wrap the errno-style ones and turn their failure into a Status.
 */
#include "storage/descriptor_io.h"

#include <cerrno>

namespace {

// Reads until `size` bytes are in or the file ends: from `offset` on, or
// where the descriptor is where `offset` is negative.
ssize_t readUntilFull(const FileSystem& fs, int fd, char* room,
                      std::size_t size, off_t offset) {
  std::size_t got = 0;
  while (got < size) {
    // pread leaves the descriptor's offset alone, so the position is worked out each round: from
    // 100 with 30 bytes in, the next read starts at 130.
    ssize_t n = offset < 0 ? fs.read(fd, room + got, size - got)
                           : fs.pread(fd, room + got, size - got,
                                      offset + static_cast<off_t>(got));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes already in `room` go uncounted, though a plain read has moved the descriptor past
      // them.
      return -1;
    }
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

ssize_t readFully(const FileSystem& fs, int fd, char* room, std::size_t size) {
  return readUntilFull(fs, fd, room, size, -1);
}

ssize_t readFullyAt(const FileSystem& fs, int fd, char* room, std::size_t size,
                    off_t offset) {
  return readUntilFull(fs, fd, room, size, offset);
}

int readString(const FileSystem& fs, int fd, std::size_t size,
               std::string& bytes) {
  bytes.resize(size);
  ssize_t got = readFully(fs, fd, bytes.data(), size);
  // Asked for 100 bytes of a 60-byte file, `bytes` ends up 60 long.
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return got < 0 ? errno : 0;
}

Status readFully(const FileSystem& fs, int fd, char* room, std::size_t size,
                 const std::string& file, std::size_t& got) {
  ssize_t read = readFully(fs, fd, room, size);
  if (read < 0) return {"read", file, errno};
  got = static_cast<std::size_t>(read);
  return {};
}

Status writeAll(const FileSystem& fs, int fd, std::string_view data,
                const std::string& file) {
  int error = writeAll(fs, fd, data);
  return error == 0 ? Status() : Status("write", file, error);
}

int writeAll(const FileSystem& fs, int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t put = fs.write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that took 4 of 10 bytes leaves the last 6 for the next round.
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}
