#include "core/index_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// From this size on, room is mapped: it then comes zeroed from the system,
// so a large table is not cleared twice.
constexpr std::size_t kMappedRoom = std::size_t{4} << 20;

void* mappedRoom(std::size_t bytes) {
  void* room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) throw std::bad_alloc();
  madvise(room, bytes, MADV_HUGEPAGE);
  return room;
}

}  // namespace

void* takeRoom(std::size_t bytes) {
  if (bytes >= kMappedRoom) {
    void* room = mappedRoom(bytes);
#ifdef MADV_POPULATE_WRITE
    // A build reads a slot before it writes it: each page would first be
    // the shared page of zeros, and its first write, on one of the build's
    // threads, would then have the other threads' view of it flushed. Made
    // writable here at once instead; a build writes every page of a table
    // anyway. A kernel without it faults them in as before.
    madvise(room, bytes, MADV_POPULATE_WRITE);
#endif
    return room;
  }
  void* room = std::calloc(bytes, 1);
  if (room == nullptr) throw std::bad_alloc();
  return room;
}

void* takeUnsetRoom(std::size_t bytes) {
  if (bytes >= kMappedRoom) return mappedRoom(bytes);
  void* room = std::malloc(bytes);
  if (room == nullptr) throw std::bad_alloc();
  return room;
}

void giveRoom(void* room, std::size_t bytes) {
  if (room == nullptr) return;
  if (bytes < kMappedRoom) {
    std::free(room);
  } else {
    munmap(room, bytes);
  }
}

void* growRoom(void* room, std::size_t bytes, std::size_t larger) {
  if (bytes >= kMappedRoom) {
    void* moved = mremap(room, bytes, larger, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    madvise(moved, larger, MADV_HUGEPAGE);
    return moved;
  }
  void* grown = takeUnsetRoom(larger);
  std::memcpy(grown, room, bytes);
  giveRoom(room, bytes);
  return grown;
}
