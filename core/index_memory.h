// The memory of a chain index's tables and of its build's scratch arrays:
// a table's room zeroed (an empty slot is a zero), a scratch array's left
// as it comes, since it is written before it is read; a large room mapped
// with huge pages so that ten million slots cost a few dozen page faults.

#ifndef REVIEWS_CORE_INDEX_MEMORY_H_
#define REVIEWS_CORE_INDEX_MEMORY_H_

#include <algorithm>
#include <cstddef>

// Zeroed room of `bytes`; throws bad_alloc when there is none.
void* takeRoom(std::size_t bytes);
// The same, but for a large room the pages are left for the caller to make
// writable (makeWritable), a part on each of its threads.
void* takeRoomToMakeWritable(std::size_t bytes);
// Makes the pages of the `bytes` at `room`, part of a room from
// takeRoomToMakeWritable, writable now where the system can, so that no
// page is first the shared page of zeros.
void makeWritable(void* room, std::size_t bytes);
// Room of `bytes` holding whatever it holds: nothing is zeroed that the
// system did not zero itself. Throws bad_alloc when there is none.
void* takeUnsetRoom(std::size_t bytes);
// Gives back what takeRoom(bytes) or takeUnsetRoom(bytes) gave; null is
// nothing.
void giveRoom(void* room, std::size_t bytes);
// Room of `larger` bytes for the `bytes` at `room` (from takeUnsetRoom),
// what it holds kept and the rest unset; a mapped room is moved by the
// system, not copied.
void* growRoom(void* room, std::size_t bytes, std::size_t larger);

// Room for `count` values of T, unset, given back when it goes: for an
// array each of whose values is written before it is read.
template <typename T>
class Room {
 public:
  explicit Room(std::size_t count)
      : start_(static_cast<T*>(
            takeUnsetRoom(std::max<std::size_t>(count, 1) * sizeof(T)))),
        count_(std::max<std::size_t>(count, 1)) {}
  ~Room() { giveRoom(start_, count_ * sizeof(T)); }
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;
  T& operator[](std::size_t i) { return start_[i]; }
  const T& operator[](std::size_t i) const { return start_[i]; }
  std::size_t size() const { return count_; }

  // Room for `count` (more than it has), what it holds kept.
  void grow(std::size_t count) {
    start_ = static_cast<T*>(
        growRoom(start_, count_ * sizeof(T), count * sizeof(T)));
    count_ = count;
  }

 private:
  T* start_;
  std::size_t count_;
};

#endif  // REVIEWS_CORE_INDEX_MEMORY_H_
