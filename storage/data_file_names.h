// The names of the six data files, in load and save order (see
// core/data_lists.h), and which of them are private.

#ifndef REVIEWS_STORAGE_DATA_FILE_NAMES_H_
#define REVIEWS_STORAGE_DATA_FILE_NAMES_H_

#include <array>

#include "core/data_lists.h"

inline constexpr std::array<const char*, kDataFileCount> kDataFileNames = {
    "BaseDados.txt",        "RegistoUsers.txt", "RegistoHoteis.txt",
    "RegistoAvaHoteis.txt", "RegistoRest.txt",  "RegistoAvaRest.txt",
};

// The files that hold passwords or personal data: owner-only, always.
inline constexpr bool isPrivateFile(int file) {
  return file == kProfilesFile || file == kAccountsFile;
}

#endif  // REVIEWS_STORAGE_DATA_FILE_NAMES_H_
