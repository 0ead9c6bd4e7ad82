// Writes the six data files of a realistic data set into a folder, about
// VALUES values in all (the reference set, 1,470,000 values, by default).
// The same size and seed give the same files. With --colliding, the hotels
// file holds RECORDS hotels made to collide in the chain index under
// HASHSEED (with "plain", names of the same kind not so chosen), and the
// other five a small data set. The private files are owner-only, as the
// program's every save leaves them, so that a run times what it does in a
// folder it has saved before, not the first save's change of their mode.
//
//   generate FOLDER [VALUES [SEED]]
//   generate --colliding FOLDER RECORDS HASHSEED [plain]

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "storage/data_files.h"
#include "testing/dataset.h"

int main(int argc, char** argv) {
  bool colliding = argc > 1 && std::string(argv[1]) == "--colliding";
  if (colliding ? argc < 5 || argc > 6 : argc < 2 || argc > 4) {
    std::cerr
        << "usage: generate FOLDER [VALUES [SEED]]\n"
           "       generate --colliding FOLDER RECORDS HASHSEED [plain]\n";
    return 2;
  }
  std::array<std::vector<std::string>, 6> lists;
  std::string folder = argv[colliding ? 2 : 1];
  if (colliding) {
    lists = makeDataSet(2'000, 1);
    lists[kHotelsFile] =
        collidingHotels(std::atol(argv[3]), std::strtoull(argv[4], nullptr, 10),
                        argc < 6 || std::string(argv[5]) != "plain");
  } else {
    long values = argc > 2 ? std::atol(argv[2]) : kReferenceValues;
    uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    lists = makeDataSet(values, seed);
  }
  for (int file = 0; file < kDataFileCount; ++file) {
    std::string path = folder + "/" + kDataFileNames[file];
    std::ofstream out(path, std::ios::binary);
    for (const std::string& value : lists[file]) out << value << '\n';
    if (!out.flush() ||
        (isPrivateFile(file) && chmod(path.c_str(), 0600) != 0)) {
      std::cerr << "generate: cannot write " << path << '\n';
      return 1;
    }
  }
  return 0;
}
