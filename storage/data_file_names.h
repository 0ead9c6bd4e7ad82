// The six data files, in load and save order, which is also the order of
// the lists in a Registry.

#ifndef REVIEWS_STORAGE_DATA_FILE_NAMES_H_
#define REVIEWS_STORAGE_DATA_FILE_NAMES_H_

#include <array>

inline constexpr int kDataFileCount = 6;

enum DataFile {
  kProfilesFile,
  kAccountsFile,
  kHotelsFile,
  kHotelReviewsFile,
  kRestaurantsFile,
  kRestaurantReviewsFile,
};

inline constexpr std::array<const char*, kDataFileCount> kDataFileNames = {
    "BaseDados.txt",        "RegistoUsers.txt", "RegistoHoteis.txt",
    "RegistoAvaHoteis.txt", "RegistoRest.txt",  "RegistoAvaRest.txt",
};

// The files that hold passwords or personal data: owner-only, always.
inline constexpr bool isPrivateFile(int file) {
  return file == kProfilesFile || file == kAccountsFile;
}

#endif  // REVIEWS_STORAGE_DATA_FILE_NAMES_H_
