// An open descriptor with one owner, closed through its file-system table
// when the owner lets go of it.

#ifndef REVIEWS_STORAGE_DESCRIPTOR_H_
#define REVIEWS_STORAGE_DESCRIPTOR_H_

#include <utility>

#include "storage/file_system.h"

class Descriptor {
 public:
  Descriptor() = default;
  Descriptor(const FileSystem& fs, int fd) : fs_(&fs), fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept
      : fs_(other.fs_), fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fs_ = other.fs_;
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes it now; a failing close has nothing left to undo.
  void reset() {
    if (fd_ >= 0) fs_->close(fd_);
    fd_ = -1;
  }

 private:
  const FileSystem* fs_ = nullptr;
  int fd_ = -1;
};

#endif  // REVIEWS_STORAGE_DESCRIPTOR_H_
