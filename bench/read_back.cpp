// What a save's read-back costs, for bench/run: loads the six data files of
// FOLDER, prepares a save that keeps each as it is, then times PASSES times
// the check a save ends its preparing with (each file read back and
// compared with what was loaded, a thread per file), and beside it one
// hashing pass of the six loaded files, a thread per file. Prints one line:
//
//   read-back MS ms, hashing pass MS ms (medians of PASSES; BYTES bytes)
//
//   read_back FOLDER [PASSES]

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/list_arena.h"
#include "core/on_threads.h"
#include "storage/data_file_names.h"
#include "storage/data_files.h"
#include "storage/file_replacement.h"
#include "storage/fingerprint.h"
#include "storage/folders.h"

namespace {

// The median, in milliseconds, of `passes` runs of `pass`.
double medianMs(int passes, const std::function<void()>& pass) {
  std::vector<double> taken;
  for (int i = 0; i < passes; ++i) {
    auto start = std::chrono::steady_clock::now();
    pass();
    std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    taken.push_back(spent.count());
  }
  std::nth_element(taken.begin(), taken.begin() + passes / 2, taken.end());
  return taken[static_cast<std::size_t>(passes / 2)];
}

std::string wholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: read_back FOLDER [PASSES]\n");
    return 2;
  }
  std::string folder = argv[1];
  int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;

  ListArena arena;  // the room the loaded bytes are read into
  FolderSet folders;
  DataFiles files(folders);
  if (Status opened = folders.openData(folder); opened.failed()) {
    std::fprintf(stderr, "read_back: cannot open %s\n", folder.c_str());
    return 1;
  }
  files.findAll();
  FileReplacement replacement(folders);
  DataHeads heads{};  // never parsed: each is saved from its loaded bytes
  if (!files.readAll().empty() ||
      !files.saveAll(heads, false, replacement).empty() ||
      files.checkUnchanged(replacement).failed()) {
    std::fprintf(stderr, "read_back: cannot load and keep the files of %s\n",
                 folder.c_str());
    return 1;
  }
  double readBack = medianMs(passes, [&] {
    if (files.checkUnchanged(replacement).failed()) std::abort();
  });

  std::array<std::string, kDataFileCount> bytes;
  std::size_t total = 0;
  for (int file = 0; file < kDataFileCount; ++file) {
    bytes[file] = wholeFile(folder + "/" + kDataFileNames[file]);
    total += bytes[file].size();
  }
  std::array<Fingerprint, kDataFileCount> fingerprints;
  double hashing = medianMs(passes, [&] {
    onThreads(kDataFileCount, [&](int file) {
      fingerprints[file] = fingerprintOf(bytes[file]);
    });
  });

  std::printf(
      "read-back %.1f ms, hashing pass %.1f ms (medians of %d; %zu bytes)\n",
      readBack, hashing, passes, total);
  return 0;
}
