// The least a crash-safe save of the six data files can cost, for bench/run
// to measure the program against, in the current folder:
//
//   floor [parallel]   read the six files whole; then, on six threads, write
//                      each to a temporary file with one write, fsync it and
//                      rename it into place; then fsync the folder once. The
//                      program saves so.
//   floor mapped       the same from the six files mapped, not read: no copy
//                      and no fresh page. The physical limit of such a save,
//                      the floor the program is held to.
//   floor sequential   the parallel floor, one file after another.
//   floor fsync        read the six files whole and fsync each, on six
//                      threads: what a save that has nothing to write must
//                      still cost.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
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

// The whole file, mapped for reading; empty for an empty file.
bool mapWhole(const char* name, std::string_view& into) {
  int fd = open(name, O_RDONLY);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  std::size_t size = static_cast<std::size_t>(info.st_size);
  into = {};
  if (size > 0) {
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return false;
    into = {static_cast<const char*>(mapped), size};
  }
  return close(fd) == 0;
}

bool replace(const char* name, std::string_view content) {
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

bool syncInPlace(const char* name) {
  int fd = open(name, O_RDONLY);
  if (fd < 0) return false;
  bool synced = fsync(fd) == 0;
  return close(fd) == 0 && synced;
}

// Runs step(file) for each of the six files, each on a thread of its own
// when `threaded`; false when any step failed (and says which).
bool forEachFile(bool threaded, const std::function<bool(int)>& step) {
  std::atomic<bool> ok{true};
  auto run = [&](int file) {
    if (!step(file)) {
      std::perror(kDataFileNames[file]);
      ok = false;
    }
  };
  if (!threaded) {
    for (int file = 0; file < kDataFileCount; ++file) run(file);
    return ok;
  }
  std::vector<std::thread> threads;
  for (int file = 0; file < kDataFileCount; ++file)
    threads.emplace_back(run, file);
  for (std::thread& thread : threads) thread.join();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "parallel";
  if (argc > 2 || (mode != "parallel" && mode != "mapped" &&
                   mode != "sequential" && mode != "fsync")) {
    std::fprintf(stderr, "usage: floor [parallel|mapped|sequential|fsync]\n");
    return 2;
  }
  std::vector<std::string> loaded(kDataFileCount);
  std::vector<std::string_view> contents(kDataFileCount);
  for (int file = 0; file < kDataFileCount; ++file) {
    bool done = mode == "mapped"
                    ? mapWhole(kDataFileNames[file], contents[file])
                    : readWhole(kDataFileNames[file], loaded[file]);
    if (!done) {
      std::perror(kDataFileNames[file]);
      return 1;
    }
    if (mode != "mapped") contents[file] = loaded[file];
  }
  if (mode == "fsync") {
    return forEachFile(
               true, [](int file) { return syncInPlace(kDataFileNames[file]); })
               ? 0
               : 1;
  }
  if (!forEachFile(mode != "sequential", [&contents](int file) {
        return replace(kDataFileNames[file], contents[file]);
      })) {
    return 1;
  }
  int folder = open(".", O_RDONLY | O_DIRECTORY);
  return folder >= 0 && fsync(folder) == 0 ? 0 : 1;
}
