#include "core/index_memory.h"

#include <sys/mman.h>

#include <cstdint>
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
  void* room = takeRoomToMakeWritable(bytes);
  if (bytes >= kMappedRoom) makeWritable(room, bytes);
  return room;
}

void* takeRoomToMakeWritable(std::size_t bytes) {
  if (bytes >= kMappedRoom) return mappedRoom(bytes);
  void* room = std::calloc(bytes, 1);
  if (room == nullptr) throw std::bad_alloc();
  return room;
}

void makeWritable(void* room, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  // A build reads a slot before it writes it: each page would first be
  // the shared page of zeros, and its first write, on one of the build's
  // threads, would then have the other threads' view of it flushed. Made
  // writable at once instead; a build writes every page of a table anyway.
  // A kernel without it faults them in as before. A part that begins or
  // ends inside a page takes in that whole page, mapped all the same (the
  // room's own mapping, or the heap's).
  constexpr std::uintptr_t kPage = 4096;
  std::uintptr_t from = reinterpret_cast<std::uintptr_t>(room) & ~(kPage - 1);
  std::uintptr_t to =
      (reinterpret_cast<std::uintptr_t>(room) + bytes + kPage - 1) &
      ~(kPage - 1);
  madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)room;
  (void)bytes;
#endif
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
