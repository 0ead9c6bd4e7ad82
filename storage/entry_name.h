// The name of one entry in a folder, held in place rather than allocated:
// a name the kernel takes is at most NAME_MAX bytes, and every data file
// has one found for it in each run, copied on to the save that writes it.

#ifndef REVIEWS_STORAGE_ENTRY_NAME_H_
#define REVIEWS_STORAGE_ENTRY_NAME_H_

#include <limits.h>

#include <cstddef>
#include <cstring>
#include <string_view>

class EntryName {
 public:
  EntryName() = default;

  // False, leaving the name as it was, for a name longer than any entry's.
  bool assign(std::string_view name) {
    if (name.size() > NAME_MAX) return false;
    std::memcpy(text_, name.data(), name.size());
    text_[name.size()] = '\0';
    size_ = name.size();
    return true;
  }

  const char* c_str() const { return text_; }
  std::string_view view() const { return {text_, size_}; }

 private:
  char text_[NAME_MAX + 1] = {};
  std::size_t size_ = 0;
};

#endif  // REVIEWS_STORAGE_ENTRY_NAME_H_
