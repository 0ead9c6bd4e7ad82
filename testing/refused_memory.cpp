/*
 * Puts the program's plain and nothrow operator new and delete on malloc and free, checking each
 * requested size against a threshold kept per thread. RefusedMemory sets that threshold and puts
 * the former one back when destroyed, so nested ones must end in reverse order.
 */
#include "testing/refused_memory.h"

#include <cstdlib>
#include <limits>
#include <new>

namespace {

thread_local std::size_t refusedFrom = std::numeric_limits<std::size_t>::max();
thread_local long refusedSoFar = 0;

void* allocate(std::size_t size) {
  // A refusal by size is counted and thrown at once, without calling the new-handler.
  if (size >= refusedFrom) {
    ++refusedSoFar;
    throw std::bad_alloc();
  }
  while (true) {
    // malloc may return null for zero bytes, which would pass for a failure.
    if (void* room = std::malloc(size == 0 ? 1 : size)) return room;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocateOrNull(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

RefusedMemory::RefusedMemory(std::size_t from)
    : before_(refusedFrom), refusedBefore_(refusedSoFar) {
  refusedFrom = from;
}

RefusedMemory::~RefusedMemory() { refusedFrom = before_; }

// The count is never reset, hence the difference: 5 now and 3 at the start make 2, nested objects'
// refusals included.
long RefusedMemory::refused() const { return refusedSoFar - refusedBefore_; }

// Every form of operator new and delete but the aligned ones, which keep
// to the library's own pair: the heap's malloc and free under them all.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}
void operator delete(void* room) noexcept { std::free(room); }
void operator delete[](void* room) noexcept { std::free(room); }
void operator delete(void* room, std::size_t) noexcept { std::free(room); }
void operator delete[](void* room, std::size_t) noexcept { std::free(room); }
void operator delete(void* room, const std::nothrow_t&) noexcept {
  std::free(room);
}
void operator delete[](void* room, const std::nothrow_t&) noexcept {
  std::free(room);
}
