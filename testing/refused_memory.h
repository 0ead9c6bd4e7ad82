// While one lives, operator new on its thread refuses every request of a
// given size or more with std::bad_alloc, as the heap does once memory has
// run out: for a test of code that must go on without the room it asks
// for. The replacement is linked into the unit tests' program only.

#ifndef REVIEWS_TESTING_REFUSED_MEMORY_H_
#define REVIEWS_TESTING_REFUSED_MEMORY_H_

#include <cstddef>

class RefusedMemory {
 public:
  // Refuses requests of `from` bytes or more.
  explicit RefusedMemory(std::size_t from);
  ~RefusedMemory();
  RefusedMemory(const RefusedMemory&) = delete;
  RefusedMemory& operator=(const RefusedMemory&) = delete;

  // The requests refused since this one was made.
  long refused() const;

 private:
  std::size_t before_;
  long refusedBefore_;
};

#endif  // REVIEWS_TESTING_REFUSED_MEMORY_H_
