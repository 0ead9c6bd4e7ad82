#include "storage/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The files that hold passwords or personal data are created private.
bool isPrivate(int file) { return file == 0 || file == 1; }

constexpr std::size_t kWriteChunk = 1 << 20;

// Reads the whole file; 0 on success, otherwise the error number.
int readWholeFile(const std::string& path, std::string& content) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat info;
  if (fstat(fd, &info) == 0 && info.st_size > 0) {
    content.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      close(fd);
      return error;
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return 0;
}

// Writes all of `data`; 0 on success, otherwise the error number.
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

// Writes one value per line to `fd`, in chunks.
int writeChain(int fd, const StringNode* head) {
  std::string chunk;
  chunk.reserve(kWriteChunk + 256);
  for (const StringNode* node = head; node != nullptr; node = node->next) {
    chunk += node->value;
    chunk += '\n';
    if (chunk.size() >= kWriteChunk) {
      if (int error = writeAll(fd, chunk)) return error;
      chunk.clear();
    }
  }
  return writeAll(fd, chunk);
}

}  // namespace

void appendLines(std::string_view content, StringList& list) {
  while (!content.empty()) {
    std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content.remove_prefix(end == std::string_view::npos ? content.size()
                                                        : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    list.append(line);
  }
}

bool DataFiles::loadList(int file, StringList& list) {
  std::string path = pathOf(kDataFileNames[file]);
  std::string content;
  int error = readWholeFile(path, content);
  if (error == ENOENT) return true;
  if (error != 0) {
    report("read", path, error);
    return false;
  }
  appendLines(content, list);
  return true;
}

bool DataFiles::saveAll(const DataHeads& heads) {
  bool allSaved = true;
  for (int file = 0; file < kDataFileCount; ++file) {
    if (!saveOne(file, heads[file])) allSaved = false;
  }
  return syncFolder() && allSaved;
}

std::string DataFiles::pathOf(std::string_view name) const {
  if (folder_.empty()) return std::string(name);
  return folder_ + "/" + std::string(name);
}

bool DataFiles::saveOne(int file, const StringNode* head) {
  std::string path = pathOf(kDataFileNames[file]);
  std::string temporary = path + ".tmp";

  struct stat old;
  bool exists = stat(path.c_str(), &old) == 0;
  if (exists && access(path.c_str(), W_OK) != 0) {
    report("write", path, errno);
    return false;
  }
  // A temporary file left by a run that was killed is simply replaced.
  unlink(temporary.c_str());
  mode_t mode = isPrivate(file) ? 0600 : 0666;
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                mode);
  if (fd < 0) {
    report("write", path, errno);
    return false;
  }
  int error = 0;
  if (exists && fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  if (error == 0) error = writeChain(fd, head);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    unlink(temporary.c_str());
    report("write", path, error);
    return false;
  }
  return true;
}

// Makes the renames themselves durable.
bool DataFiles::syncFolder() {
  std::string folder = folder_.empty() ? "." : folder_;
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    if (fsync(fd) != 0) error = errno;
    close(fd);
  }
  if (error != 0) report("sync", folder, error);
  return error == 0;
}

void DataFiles::report(std::string_view action, const std::string& path,
                       int error) {
  err_ << "reviews: cannot " << action << ' ' << path << ": "
       << std::strerror(error) << '\n';
}
