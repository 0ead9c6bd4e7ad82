// The six lists every run keeps, by their place in the order of the data
// files (which is also the order of a Registry's lists), and the first node
// of each: what a save writes and what a command's checks look in.

#ifndef REVIEWS_CORE_DATA_LISTS_H_
#define REVIEWS_CORE_DATA_LISTS_H_

#include <array>

#include "core/string_list.h"
#include "core/string_node.h"

inline constexpr int kDataFileCount = 6;

enum DataFile {
  kProfilesFile,
  kAccountsFile,
  kHotelsFile,
  kHotelReviewsFile,
  kRestaurantsFile,
  kRestaurantReviewsFile,
};

using DataHeads = std::array<const StringNode*, kDataFileCount>;

inline DataHeads headsOf(const std::array<StringList*, kDataFileCount>& lists) {
  DataHeads heads;
  for (int file = 0; file < kDataFileCount; ++file) {
    heads[file] = lists[file]->getHead();
  }
  return heads;
}

#endif  // REVIEWS_CORE_DATA_LISTS_H_
