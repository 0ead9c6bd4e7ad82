// Writes the six data files of a realistic data set into a folder, about
// VALUES values in all (the reference set, 1,470,000 values, by default).
// The same size and seed give the same files.
//
//   generate FOLDER [VALUES [SEED]]

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "testing/dataset.h"
#include "storage/data_files.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: generate FOLDER [VALUES [SEED]]\n";
    return 2;
  }
  std::string folder = argv[1];
  long values = argc > 2 ? std::atol(argv[2]) : kReferenceValues;
  uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;

  auto lists = makeDataSet(values, seed);
  for (int file = 0; file < kDataFileCount; ++file) {
    std::string path = folder + "/" + kDataFileNames[file];
    std::ofstream out(path, std::ios::binary);
    for (const std::string& value : lists[file]) out << value << '\n';
    if (!out.flush()) {
      std::cerr << "generate: cannot write " << path << '\n';
      return 1;
    }
  }
  return 0;
}
