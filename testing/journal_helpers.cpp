#include "testing/journal_helpers.h"

#include "storage/data_file_names.h"

const std::vector<std::string> kLoaded = {"p\n", "a\n", "h\n", "", "", "r\n"};

Fingerprints fingerprintsOf(const std::vector<std::string>& contents,
                            Fingerprint (*hash)(std::string_view)) {
  Fingerprints prints;
  for (int file = 0; file < kDataFileCount; ++file) {
    prints[file] = hash(contents[file]);
  }
  return prints;
}
