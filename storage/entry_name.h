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
  EntryName() { text_[0] = '\0'; }
  // Only the name's own bytes are copied, not the room behind them.
  EntryName(const EntryName& other) { copy(other); }
  EntryName& operator=(const EntryName& other) {
    if (this != &other) copy(other);
    return *this;
  }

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
  void copy(const EntryName& other) {
    std::memcpy(text_, other.text_, other.size_ + 1);
    size_ = other.size_;
  }

  char text_[NAME_MAX + 1];  // the name and its NUL; what follows is unused
  std::size_t size_ = 0;
};

#endif  // REVIEWS_STORAGE_ENTRY_NAME_H_
