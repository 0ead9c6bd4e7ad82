#include "core/node_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/chain_index.h"

// Under AddressSanitizer the regions are the same as in the release build,
// but the room not yet handed out is poisoned, so that a read or write past
// the last node or text of a region is caught where the program really
// keeps its data.
#if defined(__SANITIZE_ADDRESS__)
#define REVIEWS_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REVIEWS_POISONING 1
#endif
#endif

#ifdef REVIEWS_POISONING
#include <sanitizer/asan_interface.h>
#endif

namespace {

#ifdef REVIEWS_POISONING
void poison(const void* start, std::size_t size) {
  ASAN_POISON_MEMORY_REGION(start, size);
}
void unpoison(const void* start, std::size_t size) {
  ASAN_UNPOISON_MEMORY_REGION(start, size);
}
#else
void poison(const void*, std::size_t) {}
void unpoison(const void*, std::size_t) {}
#endif

}  // namespace

// Maps `size` bytes (a multiple of kHugePage) aligned to a huge page, and
// asks for huge pages: a million values then cost a few dozen page faults
// instead of tens of thousands. Null when the system has no memory left.
char* NodePool::mapRegion(std::size_t size) {
  std::size_t padded = size + kHugePage;
  void* mapped = mmap(nullptr, padded, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  char* raw = static_cast<char*>(mapped);
  uintptr_t address = reinterpret_cast<uintptr_t>(raw);
  char* start = raw + (kHugePage - address % kHugePage) % kHugePage;
  if (start > raw) munmap(raw, static_cast<std::size_t>(start - raw));
  char* end = start + size;
  if (raw + padded > end) munmap(end, static_cast<std::size_t>(raw + padded - end));
  madvise(start, size, MADV_HUGEPAGE);
  return start;
}

// At exit the indexes may already be gone (they are made after the pool),
// so only the regions go.
NodePool::~NodePool() { unmapRegions(); }

void NodePool::releaseAll() {
  forgetChainIndexes();  // they point at the nodes about to go
  unmapRegions();
  freeNode_ = nodesEnd_ = nullptr;
  freeText_ = textEnd_ = nullptr;
  nextRegionSize_ = kFirstRegion;
}

void NodePool::unmapRegions() {
  for (const Region& region : regions_) {
    unpoison(region.start, region.size);  // the addresses may be mapped again
    munmap(region.start, region.size);
  }
  regions_.clear();
}

char* NodePool::newRegion(std::size_t size) {
  std::size_t regionSize = std::max(nextRegionSize_, size);
  regionSize = (regionSize + kHugePage - 1) / kHugePage * kHugePage;
  char* start = mapRegion(regionSize);
  if (start == nullptr) throw std::bad_alloc();
  regions_.push_back({start, regionSize});
  poison(start, regionSize);
  nextRegionSize_ = std::min(nextRegionSize_ * 2, kLargestRegion);
  return start;
}

StringNode* NodePool::make(std::string_view value) {
  if (value.empty()) return makeStored({});
  char* copy = reserveText(value.size());
  std::memcpy(copy, value.data(), value.size());
  return makeStored({copy, value.size()});
}

StringNode* NodePool::makeStored(std::string_view stored) {
  if (freeNode_ == nodesEnd_) {
    char* start = newRegion(0);
    freeNode_ = reinterpret_cast<StringNode*>(start);
    nodesEnd_ = freeNode_ + regions_.back().size / sizeof(StringNode);
  }
  unpoison(freeNode_, sizeof(StringNode));
  StringNode* node = new (freeNode_++) StringNode;
  node->value = stored;
  return node;
}

char* NodePool::reserveText(std::size_t size) {
  if (static_cast<std::size_t>(textEnd_ - freeText_) < size) {
    freeText_ = newRegion(size);
    textEnd_ = freeText_ + regions_.back().size;
  }
  char* room = freeText_;
  freeText_ += size;
  unpoison(room, size);
  return room;
}

StringNode* NodePool::reserveNodes(std::size_t count) {
  if (count == 0) return nullptr;
  StringNode* nodes;
  if (static_cast<std::size_t>(nodesEnd_ - freeNode_) >= count) {
    nodes = freeNode_;
    freeNode_ += count;
  } else {
    // A region of their own; the room left in the current one stays for
    // nodes made one at a time.
    std::size_t saved = nextRegionSize_;
    nodes = reinterpret_cast<StringNode*>(newRegion(count * sizeof(StringNode)));
    nextRegionSize_ = saved;
  }
  unpoison(nodes, count * sizeof(StringNode));
  return nodes;
}

NodePool& nodePool() {
  static NodePool pool;
  return pool;
}
