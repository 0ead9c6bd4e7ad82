#include "core/node_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "core/checked_build.h"
#include "core/memory_limit.h"

// Under AddressSanitizer the node array and the text block are the same as
// in the release build, but the room not yet handed out is poisoned, so that
// a read or write past the last node or text is caught where the program
// really keeps its data.
#if REVIEWS_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace {

#if REVIEWS_ADDRESS_SANITIZER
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

// At most 4 GiB of text, as 32 bits name; the array as many nodes.
constexpr std::size_t kMaxText =
    (std::size_t{4} << 30) - (std::size_t{2} << 20);
constexpr std::size_t kMaxNodes = kMaxText;  // each value takes a byte at least

// What a reservation may take of the memory the process is allowed: under
// an address-space limit the reservation itself counts, under a cgroup's
// the memory it fills. The text and the nodes take a quarter each, so that
// a quarter is left for the indexes of the lists (up to 16 bytes per value,
// a little more than the nodes) and a quarter for everything else.
std::size_t shareOf(std::optional<std::uint64_t> limit, std::size_t wanted,
                    std::size_t divisor) {
  if (!limit) return wanted;
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(wanted, *limit / divisor));
}

// Reserves up to `size` bytes of address space, less where the system
// refuses that much; memory is only taken as pages are touched.
char* reserveSpace(std::size_t& size) {
  while (size >= (std::size_t{1} << 20)) {
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped != MAP_FAILED) return static_cast<char*>(mapped);
    size /= 2;
  }
  size = 0;
  return nullptr;
}

// Set once the process's end has unmapped the spare: pools gone after it
// unmap their own.
bool spareGone = false;

}  // namespace

// The tests and the fuzzer run many sessions in one process, an arena
// after another: mapping the room, faulting its pages in and unmapping them
// again cost each session more than its own work. So the last pool gone
// leaves its reservation here, emptied, for the next that asks as much.
struct NodePool::Spare {
  std::mutex mutex;
  Arena nodes;
  Arena text;

  ~Spare() {
    spareGone = true;
    nodes.release();
    text.release();
  }
};

NodePool::Spare NodePool::spare_;

NodePool::~NodePool() {
  if (text_.start != nullptr && nodes_.start != nullptr && !spareGone) {
    std::lock_guard<std::mutex> hold(spare_.mutex);
    if (spare_.text.start == nullptr) {
      text_.empty();
      nodes_.empty();
      spare_.text = std::exchange(text_, {});
      spare_.nodes = std::exchange(nodes_, {});
    }
  }
  nodes_.release();
  text_.release();
}

void NodePool::reserve() {
  if (text_.start != nullptr) return;
  std::optional<std::uint64_t> limit = memoryLimit();
  std::size_t textAsked = shareOf(limit, kMaxText, 4);
  std::size_t nodesAsked = shareOf(limit, kMaxNodes * sizeof(StringNode), 4);
  if (!spareGone) {
    std::lock_guard<std::mutex> hold(spare_.mutex);
    if (spare_.text.start != nullptr && spare_.text.asked == textAsked &&
        spare_.nodes.asked == nodesAsked) {
      text_ = std::exchange(spare_.text, {});
      nodes_ = std::exchange(spare_.nodes, {});
    }
  }
  if (text_.start == nullptr) {
    text_.asked = text_.size = textAsked;
    text_.start = reserveSpace(text_.size);
    nodes_.asked = nodes_.size = nodesAsked;
    nodes_.start = reserveSpace(nodes_.size);
  }
  if (text_.start == nullptr || nodes_.start == nullptr) throw std::bad_alloc();
  bases_.text = text_.start;
  bases_.nodes = reinterpret_cast<StringNode*>(nodes_.start);
}

char* NodePool::Arena::take(std::size_t bytes) {
  if (bytes > size - used) throw std::bad_alloc();
  char* room = start + used;
  used += bytes;
  // Huge pages for every whole one handed out, before it is touched: a
  // million values cost a few dozen page faults instead of tens of
  // thousands. The last one, handed out in part, takes small pages, so it
  // costs what it holds, not 2 MB.
  constexpr std::uintptr_t kHugeMask = ~std::uintptr_t{kHugePage - 1};
  std::uintptr_t whole =
      reinterpret_cast<std::uintptr_t>(start + used) & kHugeMask;
  if (whole > hugeUpTo) {
    std::uintptr_t first =
        (reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) & kHugeMask;
    std::uintptr_t from = std::max(hugeUpTo, first);
    if (whole > from) {
      madvise(reinterpret_cast<void*>(from), whole - from, MADV_HUGEPAGE);
    }
    hugeUpTo = whole;
  }
  // Checked builds: the room ahead is poisoned a stretch at a time, and
  // what is handed out is made addressable.
  if (used > poisoned) {
    std::size_t ahead = std::min(size, (used / kHugePage + 2) * kHugePage);
    poison(start + poisoned, ahead - poisoned);
    poisoned = ahead;
  }
  unpoison(room, bytes);
  return room;
}

void NodePool::Arena::empty() {
  // A little is cheaper to zero than to fault in again; more goes back to
  // the system, which reads as zeros.
  constexpr std::size_t kZeroedAtMost = std::size_t{256} << 10;
  constexpr std::size_t kPage = 4096;
  if (used <= kZeroedAtMost) {
    std::memset(start, 0, used);
  } else {
    madvise(start, (used + kPage - 1) / kPage * kPage, MADV_DONTNEED);
  }
  poison(start, used);
  used = 0;
}

void NodePool::Arena::release() {
  if (start == nullptr) return;
  unpoison(start, poisoned);  // the next mapping here starts clean
  munmap(start, size);
  start = nullptr;
  asked = size = used = poisoned = 0;
  hugeUpTo = 0;
}

StringNode* NodePool::make(std::string_view value) {
  if (value.empty()) return makeStored({});
  char* copy = reserveText(value.size());
  std::memcpy(copy, value.data(), value.size());
  return makeStored({copy, value.size()});
}

void NodePool::setPrev(const StringNode* node, StringNode* prev) {
  // A node made right after its prev (or the array's first, after none)
  // is told by its place: most appends then cost no entry.
  bool first = node == bases_.nodes;
  if (first ? prev == nullptr : prev == node - 1) {
    if (!chainPrev_.empty()) chainPrev_.erase(node);
    return;
  }
  chainPrev_[node] = prev;
}

StringNode* NodePool::prevOf(const StringNode* node) const {
  auto recorded = chainPrev_.find(node);
  if (recorded != chainPrev_.end()) return recorded->second;
  if (node == bases_.nodes) return nullptr;
  return const_cast<StringNode*>(node) - 1;
}

StringNode* StringNode::prev() const { return nodePool().prevOf(this); }

StringNode* NodePool::makeStored(std::string_view stored) {
  StringNode* node = new (reserveNodes(1)) StringNode;
  node->setValue(stored);
  return node;
}

char* NodePool::reserveText(std::size_t size) {
  reserve();
  return text_.take(size);
}

std::size_t NodePool::textRoomLeft() {
  reserve();
  return text_.size - text_.used;
}

std::size_t NodePool::nodeRoomLeft() {
  reserve();
  return (nodes_.size - nodes_.used) / sizeof(StringNode);
}

StringNode* NodePool::reserveNodes(std::size_t count) {
  if (count == 0) return nullptr;
  reserve();
  if (count > (nodes_.size - nodes_.used) / sizeof(StringNode)) {
    throw std::bad_alloc();
  }
  return reinterpret_cast<StringNode*>(nodes_.take(count * sizeof(StringNode)));
}
