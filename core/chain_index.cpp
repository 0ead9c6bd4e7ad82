#include "core/chain_index.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// The hash is compiled in from the library's header, so that hashing a
// short value is not a call into the shared library.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

constexpr std::size_t kFirstSlots = 64;
// Probes any index may spend beyond its share per operation: a small
// chain's first clusters are no sign of anything.
constexpr std::uint64_t kProbeSlack = std::uint64_t{1} << 16;
// A build lists the chain into room for this many places at first.
constexpr std::size_t kFirstPlaces = std::size_t{1} << 16;
// Below this many nodes for each, more threads cost more than they save.
constexpr std::size_t kNodesPerThread = std::size_t{1} << 17;

// Room of `bytes`, zeroed. A large one is mapped with huge pages: a table
// of ten million slots then costs a few dozen page faults, not twenty
// thousand.
constexpr std::size_t kMappedRoom = std::size_t{4} << 20;

void* takeRoom(std::size_t bytes) {
  if (bytes < kMappedRoom) {
    void* room = std::calloc(bytes, 1);
    if (room == nullptr) throw std::bad_alloc();
    return room;
  }
  void* room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) throw std::bad_alloc();
  madvise(room, bytes, MADV_HUGEPAGE);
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

// Zeroed room for `count` values of T, given back when it goes.
template <typename T>
class Room {
 public:
  explicit Room(std::size_t count)
      : start_(static_cast<T*>(
            takeRoom(std::max<std::size_t>(count, 1) * sizeof(T)))),
        count_(std::max<std::size_t>(count, 1)) {}
  ~Room() { giveRoom(start_, count_ * sizeof(T)); }
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;
  T& operator[](std::size_t i) { return start_[i]; }
  const T& operator[](std::size_t i) const { return start_[i]; }
  std::size_t size() const { return count_; }

  // Room for twice as many, what it holds kept; a mapped room is moved by
  // the system, not copied.
  void grow() {
    std::size_t bytes = count_ * sizeof(T);
    void* larger;
    if (bytes >= kMappedRoom) {
      larger = mremap(start_, bytes, 2 * bytes, MREMAP_MAYMOVE);
      if (larger == MAP_FAILED) throw std::bad_alloc();
      madvise(larger, 2 * bytes, MADV_HUGEPAGE);
    } else {
      larger = takeRoom(2 * bytes);
      std::memcpy(larger, start_, bytes);
      giveRoom(start_, bytes);
    }
    start_ = static_cast<T*>(larger);
    count_ *= 2;
  }

 private:
  T* start_;
  std::size_t count_;
};

// The places in the node array of the chain from `head`, in chain order,
// in `places`; how many there are.
std::size_t listChain(const StringNode* head, Room<std::uint32_t>& places) {
  std::size_t count = 0;
  for (const StringNode* node = head; node != nullptr; node = node->next()) {
    if (count == places.size()) places.grow();
    places[count++] =
        static_cast<std::uint32_t>(node - NodeBases::current->nodes);
  }
  return count;
}

// Slots enough for `entries` at most three quarters full.
std::size_t slotsFor(std::size_t entries) {
  return std::max(kFirstSlots, entries / 3 * 4 + 4);
}

std::uint64_t seededHash(std::string_view value, std::uint64_t seed) {
  return XXH3_64bits_withSeed(value.data(), value.size(), seed);
}

// Probes beyond what a table of honest values needs: given up, as a table
// a crafted file has filled.
bool overBudget(std::uint64_t probes, std::uint64_t operations) {
  return probes > ChainIndex::kProbesPerOperation * operations + kProbeSlack;
}

// Made of the two values' hashes; the second is turned before it joins,
// so that ("a", "b") and ("b", "a") land apart.
std::uint64_t pairHashOf(std::uint64_t first, std::uint64_t second) {
  second = (second << 29 | second >> 35) * 0x9E3779B97F4A7C15ULL;
  return first ^ second;
}

// The hash's own slot, from its high bits scaled to the table's size; slots
// are then probed one after another.
__extension__ typedef unsigned __int128 Wide;

std::size_t slotOf(std::uint64_t hash, std::size_t size) {
  return static_cast<std::size_t>((static_cast<Wide>(hash) * size) >> 64);
}

constexpr std::uint64_t kAddressBits = 48;
constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << kAddressBits) - 1;

// From the hash's low bits: the high ones chose the slot.
std::uint64_t tagOf(std::uint64_t hash) { return hash << kAddressBits; }

const StringNode* nodeIn(std::uint64_t slot) {
  return reinterpret_cast<const StringNode*>(slot & kAddressMask);
}

std::uint64_t entryOf(const StringNode* node, std::uint64_t hash) {
  return tagOf(hash) | reinterpret_cast<std::uint64_t>(node);
}

// What a probe looks for: the value or pair of a node being added, read
// only when a slot's tag matches (most probes end at an empty slot, and
// the node need never be fetched), or the texts a check asks about.
struct Key {
  const StringNode* node = nullptr;
  std::string_view first;
  std::string_view second;
  bool pair = false;
};

Key keyOf(const StringNode* node, bool pair) { return {node, {}, {}, pair}; }

bool holds(const StringNode* kept, const Key& key) {
  if (key.node != nullptr) {
    if (kept->value() != key.node->value()) return false;
    return !key.pair || kept->next()->value() == key.node->next()->value();
  }
  if (kept->value() != key.first) return false;
  return !key.pair || kept->next()->value() == key.second;
}

enum class Kind { kFound, kEmpty, kOutside, kTooLong };

struct Probe {
  Kind kind;
  std::size_t slot;
};

constexpr std::size_t kWrap = static_cast<std::size_t>(-1);

// Probes from the hash's own slot for a node holding `key`, up to the
// first empty slot. Stops at `end`, a region's end (kWrap: the table's end
// wraps round to its start), and after kMaxRun slots.
Probe probe(const std::uint64_t* slots, std::size_t size, std::size_t end,
            std::uint64_t hash, const Key& key, std::uint64_t& probes) {
  std::size_t slot = slotOf(hash, size);
  for (std::size_t run = 1;; ++run) {
    ++probes;
    std::uint64_t kept = slots[slot];
    if (kept == 0) return {Kind::kEmpty, slot};
    if ((kept & ~kAddressMask) == tagOf(hash) && holds(nodeIn(kept), key)) {
      return {Kind::kFound, slot};
    }
    if (run == ChainIndex::kMaxRun) return {Kind::kTooLong, slot};
    if (++slot == end) return {Kind::kOutside, slot};
    if (slot == size) slot = 0;
  }
}

// Runs work(0) ... work(count - 1), each on a thread of its own but the
// first, which runs here; where no thread can be had, here too. What a
// thread throws (running out of memory) is thrown here once all are done.
void onThreads(int count, const std::function<void(int)>& work) {
  std::vector<std::exception_ptr> thrown(static_cast<std::size_t>(count));
  auto guarded = [&](int t) {
    try {
      work(t);
    } catch (...) {
      thrown[static_cast<std::size_t>(t)] = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < count; ++t) {
    try {
      helpers.emplace_back(guarded, t);
    } catch (const std::system_error&) {
      guarded(t);
    }
  }
  guarded(0);
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& error : thrown) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace

// A whole chain indexed at once. The nodes are listed, then hashed on
// several threads, each its share of the positions, which it hands to the
// stretch of each table that the value's (pair's) own slot lies in. Then
// each thread fills its own stretch of a table with what it was handed, so
// that no two threads write one slot. A probe that would run past its
// stretch's end is left for afterwards, when the nodes so left are added
// one by one.
class ChainIndex::Build {
 public:
  Build(ChainIndex& index, const StringNode* head, int threads)
      : index_(index),
        places_(kFirstPlaces),
        count_(listChain(head, places_)),
        hashes_(count_) {
    threads_ = static_cast<int>(std::clamp<std::size_t>(
        count_ / kNodesPerThread, 1, static_cast<std::size_t>(threads)));
    onThreads(threads_, [this](int t) {
      for (std::size_t i = begin(t); i < end(t); ++i) {
        hashes_[i] = index_.hashOf(node(i)->value());
      }
    });
    std::vector<Positions> none(static_cast<std::size_t>(threads_));
    valuesFor_.assign(none.size(), none);
    pairsFor_.assign(none.size(), none);
  }

  // Fills the tables of `tables`. False when probing passed its bound.
  bool run(Tables tables) {
    // Nearly every pair of neighbours is new, while values repeat (cities,
    // classes, prices), so the values table starts smaller; when a chain's
    // values turn out to be mostly distinct, it is filled again larger.
    if (tables.pairs) reset(index_.pairs_, slotsFor(count_));
    if (tables.values) reset(index_.values_, slotsFor(count_ / 2));
    onThreads(threads_, [this, tables](int t) { markRepeats(t, tables); });
    if (tables.pairs && fill(index_.pairs_, true) != kGoOn) return false;
    while (tables.values) {
      Stop stop = fill(index_.values_, false);
      if (stop == kGoOn) break;
      if (stop == kTooLong || index_.values_.size >= slotsFor(count_))
        return false;
      reset(index_.values_, slotsFor(count_));
      onThreads(threads_, [this](int t) { placeValuesAgain(t); });
    }
    index_.last_ = node(count_ - 1);
    return true;
  }

 private:
  enum Stop { kGoOn, kFull, kTooLong };

  // The positions thread `t` hashes and looks over for repeats.
  std::size_t begin(int t) const { return count_ * t / threads_; }
  std::size_t end(int t) const { return count_ * (t + 1) / threads_; }

  // The stretch a slot of a table of `size` slots lies in, and where
  // stretch `t` begins: slot s lies in stretch s * threads / size.
  std::size_t stretchOf(std::uint64_t hash, std::size_t size) const {
    return slotOf(hash, size) * static_cast<std::size_t>(threads_) / size;
  }
  std::size_t stretchBegin(int t, std::size_t size) const {
    std::size_t threads = static_cast<std::size_t>(threads_);
    return (static_cast<std::size_t>(t) * size + threads - 1) / threads;
  }

  const StringNode* node(std::size_t i) const {
    return NodeBases::current->nodes + places_[i];
  }

  std::uint64_t hashAt(std::size_t i, bool pairs) const {
    return pairs ? pairHashOf(hashes_[i], hashes_[i + 1]) : hashes_[i];
  }

  // Shares thread t's positions out to the stretches their slots lie in,
  // but for the values and pairs that repeat one seen shortly before there:
  // they need no place of their own. A chain's few common values (cities,
  // classes, prices) then stop crowding the threads whose stretches hold
  // their slots.
  void markRepeats(int t, Tables tables) {
    // What was last seen under each of a few thousand hashes: the hash
    // itself, so that most positions are told apart without reading an
    // earlier node, and its position + 1.
    struct Seen {
      std::uint64_t hash = 0;
      std::size_t position = 0;
    };
    constexpr std::size_t kSeen = 8192;
    std::vector<Seen> seenValue(kSeen);
    std::vector<Seen> seenPair(kSeen);
    std::vector<Positions>& values = valuesFor_[static_cast<std::size_t>(t)];
    std::vector<Positions>& pairs = pairsFor_[static_cast<std::size_t>(t)];
    for (std::size_t i = begin(t); i < end(t); ++i) {
      std::uint64_t hash = hashes_[i];
      Seen& value = seenValue[hash % kSeen];
      if (!tables.values) {
        // no values table
      } else if (value.position == 0 || value.hash != hash ||
                 node(value.position - 1)->value() != node(i)->value()) {
        value = {hash, i + 1};
        values[stretchOf(hash, index_.values_.size)].push_back(
            static_cast<std::uint32_t>(i));
      }
      if (!tables.pairs) continue;
      if (i + 1 == count_) break;  // the last node begins no pair
      hash = hashAt(i, true);
      Seen& pair = seenPair[hash % kSeen];
      if (pair.position == 0 || pair.hash != hash ||
          node(pair.position - 1)->value() != node(i)->value() ||
          node(pair.position)->value() != node(i + 1)->value()) {
        pair = {hash, i + 1};
        pairs[stretchOf(hash, index_.pairs_.size)].push_back(
            static_cast<std::uint32_t>(i));
      }
    }
  }

  // For a values table of another size.
  void placeValuesAgain(int t) {
    std::vector<Positions>& values = valuesFor_[static_cast<std::size_t>(t)];
    std::vector<Positions> again(values.size());
    for (const Positions& positions : values) {
      for (std::uint32_t i : positions) {
        again[stretchOf(hashes_[i], index_.values_.size)].push_back(i);
      }
    }
    values = std::move(again);
  }

  // What one thread did in its stretch of the table.
  struct Share {
    std::uint64_t probes = 0;
    std::uint64_t operations = 0;
    std::size_t used = 0;
    std::vector<std::size_t> left;  // positions whose probe left the stretch
  };

  Stop fill(Table& table, bool pairs) {
    stop_ = kGoOn;
    std::vector<Share> shares(static_cast<std::size_t>(threads_));
    onThreads(threads_, [&](int t) {
      fillStretch(table, pairs, t, shares[static_cast<std::size_t>(t)]);
    });
    for (const Share& share : shares) {
      index_.probes_ += share.probes;
      index_.operations_ += share.operations;
      table.used += share.used;
    }
    // Fuller than the table is ever let be: filled again larger, rather
    // than grown here on one thread.
    if (stop_ == kGoOn && table.used * 4 > table.size * 3) stop_ = kFull;
    if (stop_ != kGoOn) return stop_;
    for (const Share& share : shares) {
      for (std::size_t i : share.left) {
        if (!index_.add(table, node(i), hashAt(i, pairs), pairs))
          return kTooLong;
      }
    }
    return kGoOn;
  }

  void fillStretch(Table& table, bool pairs, int t, Share& share) {
    std::size_t begin = stretchBegin(t, table.size);
    std::size_t end = stretchBegin(t + 1, table.size);
    std::size_t room = (end - begin) / 5 * 4;
    // Nodes of the stretch are taken a batch at a time, their slots fetched
    // ahead, so that a thread waits on memory for a batch at once.
    constexpr std::size_t kBatch = 32;
    std::size_t batch[kBatch];
    std::uint64_t hashes[kBatch];
    for (const std::vector<Positions>& found : pairs ? pairsFor_ : valuesFor_) {
      const Positions& positions = found[static_cast<std::size_t>(t)];
      for (std::size_t first = 0; first < positions.size(); first += kBatch) {
        std::size_t taken = std::min(kBatch, positions.size() - first);
        for (std::size_t k = 0; k < taken; ++k) {
          batch[k] = positions[first + k];
          hashes[k] = hashAt(batch[k], pairs);
          __builtin_prefetch(&table.slots[slotOf(hashes[k], table.size)]);
        }
        for (std::size_t k = 0; k < taken; ++k) {
          if (!place(table, pairs, end, batch[k], hashes[k], share)) return;
          if (share.used > room) {
            stop_ = kFull;
            return;
          }
        }
        if (stop_ != kGoOn) return;
      }
    }
  }

  // False when this thread is to stop.
  bool place(Table& table, bool pairs, std::size_t end, std::size_t i,
             std::uint64_t hash, Share& share) {
    const StringNode* added = node(i);
    ++share.operations;
    Probe found = probe(table.slots, table.size, end, hash, keyOf(added, pairs),
                        share.probes);
    if (found.kind == Kind::kTooLong ||
        ::overBudget(share.probes, share.operations)) {
      stop_ = kTooLong;
      return false;
    }
    if (found.kind == Kind::kEmpty) {
      table.slots[found.slot] = entryOf(added, hash);
      ++share.used;
    } else if (found.kind == Kind::kOutside) {
      share.left.push_back(i);
    }
    return true;
  }

  ChainIndex& index_;
  Room<std::uint32_t> places_;  // in the node array, in chain order
  std::size_t count_;
  Room<std::uint64_t> hashes_;
  // For each thread, for each stretch of a table, the positions whose value
  // (pair) that thread found to need a place there, in order.
  using Positions = std::vector<std::uint32_t>;
  std::vector<std::vector<Positions>> valuesFor_;
  std::vector<std::vector<Positions>> pairsFor_;
  int threads_ = 1;
  std::atomic<Stop> stop_{kGoOn};
};

std::unique_ptr<ChainIndex> ChainIndex::build(const StringNode* head,
                                              std::uint64_t seed, int threads,
                                              Tables tables) {
  std::unique_ptr<ChainIndex> index(new ChainIndex(head, seed));
  index->complete_ = index->extend(tables, threads);
  return index;
}

bool ChainIndex::extend(Tables more, int threads) {
  Tables missing{more.values && values_.slots == nullptr,
                 more.pairs && pairs_.slots == nullptr};
  if (!missing.values && !missing.pairs) return true;
  Build build(*this, head_, threads);
  complete_ = build.run(missing);
  return complete_;
}

ChainIndex::~ChainIndex() {
  giveRoom(values_.slots, values_.size * sizeof(std::uint64_t));
  giveRoom(pairs_.slots, pairs_.size * sizeof(std::uint64_t));
}

std::uint64_t ChainIndex::hashOf(std::string_view value) const {
  return seededHash(value, seed_);
}

std::uint64_t ChainIndex::pairHash(std::uint64_t seed, std::string_view first,
                                   std::string_view second) {
  return pairHashOf(seededHash(first, seed), seededHash(second, seed));
}

std::uint64_t ChainIndex::hashOfNode(const StringNode* node, bool pairs) const {
  std::uint64_t hash = hashOf(node->value());
  return pairs ? pairHashOf(hash, hashOf(node->next()->value())) : hash;
}

bool ChainIndex::overBudget() const {
  return ::overBudget(probes_, operations_);
}

void ChainIndex::reset(Table& table, std::size_t count) {
  giveRoom(table.slots, table.size * sizeof(std::uint64_t));
  table.slots = nullptr;
  table.size = 0;
  table.slots =
      static_cast<std::uint64_t*>(takeRoom(count * sizeof(std::uint64_t)));
  table.size = count;
  table.used = 0;
}

bool ChainIndex::linked(const StringNode* from) {
  // Nodes are taken a batch at a time: first each value is hashed once
  // (its pair's hash is made of the two values') and the slots it will
  // probe are fetched ahead, then the batch goes in.
  constexpr std::size_t kBatch = 128;
  const StringNode* nodes[kBatch];
  std::uint64_t hashes[kBatch];
  std::uint64_t pairHashes[kBatch];
  std::uint64_t previous = last_ != nullptr ? hashOf(last_->value()) : 0;
  const StringNode* node = from;
  while (node != nullptr) {
    std::size_t count = 0;
    for (; node != nullptr && count < kBatch; node = node->next(), ++count) {
      nodes[count] = node;
      hashes[count] = hashOf(node->value());
      pairHashes[count] = pairHashOf(previous, hashes[count]);
      previous = hashes[count];
      if (values_.slots != nullptr) {
        __builtin_prefetch(&values_.slots[slotOf(hashes[count], values_.size)]);
      }
      if (pairs_.slots != nullptr) {
        __builtin_prefetch(
            &pairs_.slots[slotOf(pairHashes[count], pairs_.size)]);
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (last_ != nullptr && pairs_.slots != nullptr &&
          !add(pairs_, last_, pairHashes[i], true)) {
        return false;
      }
      if (values_.slots != nullptr &&
          !add(values_, nodes[i], hashes[i], false)) {
        return false;
      }
      last_ = nodes[i];
    }
  }
  return true;
}

bool ChainIndex::add(Table& table, const StringNode* node, std::uint64_t hash,
                     bool pairs) {
  if ((table.used + 1) * 4 > table.size * 3 && !grow(table, pairs))
    return false;
  ++operations_;
  Probe found =
      probe(table.slots, table.size, kWrap, hash, keyOf(node, pairs), probes_);
  if (found.kind == Kind::kTooLong || overBudget()) return false;
  if (found.kind == Kind::kEmpty) {
    table.slots[found.slot] = entryOf(node, hash);
    ++table.used;
  }
  return true;
}

bool ChainIndex::grow(Table& table, bool pairs) {
  Table old = table;
  table.slots = nullptr;
  table.size = 0;
  reset(table, old.size * 2);
  bool fits = true;
  for (std::size_t i = 0; i < old.size && fits; ++i) {
    if (old.slots[i] == 0) continue;
    const StringNode* node = nodeIn(old.slots[i]);
    std::uint64_t hash = hashOfNode(node, pairs);
    std::size_t slot = slotOf(hash, table.size);
    for (std::size_t run = 1; table.slots[slot] != 0; ++run) {
      ++probes_;
      if (run == kMaxRun) fits = false;
      slot = slot + 1 == table.size ? 0 : slot + 1;
    }
    table.slots[slot] = entryOf(node, hash);
    ++table.used;
  }
  operations_ += old.used;
  giveRoom(old.slots, old.size * sizeof(std::uint64_t));
  return fits && !overBudget();
}

ChainIndex::Answer ChainIndex::find(const Table& table, std::string_view first,
                                    const std::string_view* second,
                                    std::uint64_t hash) const {
  ++operations_;
  Key key{nullptr, first, second != nullptr ? *second : std::string_view(),
          second != nullptr};
  Probe found = probe(table.slots, table.size, kWrap, hash, key, probes_);
  if (found.kind == Kind::kTooLong || overBudget()) return Answer::kTooLong;
  return found.kind == Kind::kFound ? Answer::kYes : Answer::kNo;
}

ChainIndex::Answer ChainIndex::hasValue(std::string_view value) const {
  return find(values_, value, nullptr, hashOf(value));
}

ChainIndex::Answer ChainIndex::hasPair(std::string_view first,
                                       std::string_view second) const {
  return find(pairs_, first, &second,
              pairHashOf(hashOf(first), hashOf(second)));
}

std::size_t ChainIndex::bytes() const {
  return (values_.size + pairs_.size) * sizeof(std::uint64_t);
}
