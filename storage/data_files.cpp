#include "storage/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/line_end.h"
#include "core/node_pool.h"

namespace {

// The files that hold passwords or personal data are created private.
bool isPrivate(int file) { return file == 0 || file == 1; }

constexpr std::size_t kWriteChunk = 1 << 20;

// Reads from `fd` into `room` until it is full or the file ends; the number
// of bytes read, or -1 with errno set.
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

// Reads the whole file straight into text the node pool keeps, so that the
// values can stay where they were read. 0 on success, otherwise the error
// number.
int readIntoPool(const std::string& path, std::string_view& content) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat info;
  std::size_t expected = 0;
  if (fstat(fd, &info) == 0 && info.st_size > 0) {
    expected = static_cast<std::size_t>(info.st_size);
  }
  // One byte more than the file's size tells whether it grew meanwhile.
  std::size_t room = expected + 1;
  char* text = nodePool().reserveText(room);
  ssize_t got = readFully(fd, text, room);
  while (got == static_cast<ssize_t>(room)) {
    // Larger than it said (growing, or not a plain file): read on into
    // twice the room.
    char* larger = nodePool().reserveText(room * 2);
    std::memcpy(larger, text, room);
    ssize_t more = readFully(fd, larger + room, room);
    got = more < 0 ? more : static_cast<ssize_t>(room) + more;
    text = larger;
    room *= 2;
  }
  int error = got < 0 ? errno : 0;
  close(fd);
  if (error == 0) content = {text, static_cast<std::size_t>(got)};
  return error;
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
  char* stored = nodePool().reserveText(content.size());
  std::memcpy(stored, content.data(), content.size());
  appendStoredLines({stored, content.size()}, list);
}

void appendStoredLines(std::string_view content, StringList& list) {
  while (!content.empty()) {
    std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content.remove_prefix(end == std::string_view::npos ? content.size()
                                                        : end + 1);
    list.appendStored(withoutLineEnd(line));
  }
}

bool DataFiles::loadList(int file, StringList& list) {
  std::string path = pathOf(kDataFileNames[file]);
  std::string_view content;
  int error = readIntoPool(path, content);
  if (error == ENOENT) return true;
  if (error != 0) {
    report("read", path, error);
    return false;
  }
  appendStoredLines(content, list);
  return true;
}

bool DataFiles::saveAll(const DataHeads& heads) {
  // All six are written before any is made durable, so that the disk works
  // on one file while the next is being written.
  std::array<Replacement, kDataFileCount> replacements;
  for (int file = 0; file < kDataFileCount; ++file) {
    replacements[file] = writeTemporary(file, heads[file]);
  }
  bool allSaved = true;
  for (Replacement& replacement : replacements) {
    if (!commit(replacement)) allSaved = false;
  }
  return syncFolder() && allSaved;
}

std::string DataFiles::pathOf(std::string_view name) const {
  if (folder_.empty()) return std::string(name);
  return folder_ + "/" + std::string(name);
}

DataFiles::Replacement DataFiles::writeTemporary(int file,
                                                 const StringNode* head) {
  Replacement replacement;
  replacement.path = pathOf(kDataFileNames[file]);
  replacement.temporary = replacement.path + ".tmp";
  const char* path = replacement.path.c_str();
  const char* temporary = replacement.temporary.c_str();

  struct stat old;
  bool exists = stat(path, &old) == 0;
  if (exists && access(path, W_OK) != 0) {
    replacement.error = errno;
    return replacement;
  }
  // A temporary file left by a run that was killed is simply replaced.
  unlink(temporary);
  mode_t mode = isPrivate(file) ? 0600 : 0666;
  replacement.fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (replacement.fd < 0) {
    replacement.error = errno;
    return replacement;
  }
  if (exists && fchmod(replacement.fd, old.st_mode & 07777) != 0) {
    replacement.error = errno;
  }
  if (replacement.error == 0) replacement.error = writeChain(replacement.fd, head);
#ifdef SYNC_FILE_RANGE_WRITE
  // Start writing to disk now, where the system allows; commit waits.
  if (replacement.error == 0) {
    sync_file_range(replacement.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
#endif
  return replacement;
}

bool DataFiles::commit(Replacement& replacement) {
  int error = replacement.error;
  if (replacement.fd >= 0) {
    if (error == 0 && fsync(replacement.fd) != 0) error = errno;
    if (close(replacement.fd) != 0 && error == 0) error = errno;
    if (error == 0 &&
        rename(replacement.temporary.c_str(), replacement.path.c_str()) != 0) {
      error = errno;
    }
    if (error != 0) unlink(replacement.temporary.c_str());
  }
  if (error != 0) report("write", replacement.path, error);
  return error == 0;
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
