// The first node of each of the six lists, in data file order: what a save
// writes, and what the checks of a command brought back look in.

#ifndef REVIEWS_STORAGE_DATA_HEADS_H_
#define REVIEWS_STORAGE_DATA_HEADS_H_

#include <array>

#include "core/string_list.h"
#include "core/string_node.h"
#include "storage/data_file_names.h"

using DataHeads = std::array<const StringNode*, kDataFileCount>;

inline DataHeads headsOf(const std::array<StringList*, kDataFileCount>& lists) {
  DataHeads heads;
  for (int file = 0; file < kDataFileCount; ++file) {
    heads[file] = lists[file]->getHead();
  }
  return heads;
}

#endif  // REVIEWS_STORAGE_DATA_HEADS_H_
