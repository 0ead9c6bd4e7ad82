#include "core/chain_indexes.h"

#include <sched.h>
#include <sys/random.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/chain_search.h"
#include "core/checked_build.h"

namespace {

// A build shares its work out over this many threads at most: beyond it
// the memory, not the cores, sets the pace.
constexpr int kMostThreads = 8;

int availableCores() {
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return std::clamp(CPU_COUNT(&cores), 1, kMostThreads);
}

}  // namespace

// A fresh seed for every build, so that no data file can be made for the
// hash of a run.
std::uint64_t ChainIndexes::randomSeed() {
  std::uint64_t seed = 0;
  unsigned char* into = reinterpret_cast<unsigned char*>(&seed);
  std::size_t got = 0;
  while (got < sizeof seed) {
    ssize_t n = getrandom(into + got, sizeof seed - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No random source: the clock still differs from run to run, and
      // the bounded probing keeps a guessed seed from costing more.
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      return seed ^ static_cast<std::uint64_t>(now.tv_nsec) ^
             (static_cast<std::uint64_t>(now.tv_sec) << 32);
    }
  }
  return seed;
}

ChainIndexes::ChainIndexes(Seeds seeds)
    : seeds_(std::move(seeds)), threads_(availableCores()) {}

void ChainIndexes::watch(const StringList* list) {
  // A run watches a dozen lists or so: room for them at once.
  constexpr std::size_t kFirstLists = 16;
  if (entries_.empty()) entries_.reserve(kFirstLists);
  Entry entry;
  entry.list = list;
  entries_.push_back(std::move(entry));
}

ChainIndexes::Entry* ChainIndexes::entryFor(const StringNode* head) {
  for (Entry& entry : entries_) {
    if (entry.list->head != head) continue;
    if (entry.head != head) {
      // The list was emptied or made again: what was counted is for
      // another chain.
      const StringList* list = entry.list;
      entry = Entry{};
      entry.list = list;
      entry.head = head;
    }
    return &entry;
  }
  return nullptr;
}

ChainIndexes::Entry* ChainIndexes::checkedEntryFor(const StringNode* head) {
  Entry* entry = entryFor(head);
  if (REVIEWS_CHECKED_BUILD && entry == nullptr && !entries_.empty()) {
    std::fprintf(stderr,
                 "reviews: a check asked about a chain no list watched\n");
    std::abort();
  }
  return entry;
}

ChainIndex* ChainIndexes::indexFor(Entry& entry, bool pairs) {
  if (entry.stats.walking) return nullptr;
  ChainIndex::Tables has =
      entry.index ? entry.index->tables() : ChainIndex::Tables{};
  if (pairs ? has.pairs : has.values) return entry.index.get();
  // After a failure the chain is known to be checked often: no more walks.
  int& walks = pairs ? entry.pairWalks : entry.valueWalks;
  if (entry.failures == 0 && ++walks <= kWalksBeforeIndex) {
    return nullptr;
  }
  (pairs ? entry.wanted.pairs : entry.wanted.values) = true;
  return built(entry);
}

ChainIndex* ChainIndexes::built(Entry& entry) {
  try {
    if (entry.index) {
      if (entry.index->extend(entry.wanted, threads_)) return entry.index.get();
      drop(entry, true);
    }
    while (!entry.stats.walking) {
      entry.stats.seed = seeds_();
      ++entry.stats.builds;
      entry.index = ChainIndex::build(entry.head, entry.stats.seed, threads_,
                                      entry.wanted);
      if (entry.index->complete()) return entry.index.get();
      drop(entry, true);
    }
  } catch (const std::bad_alloc&) {
    // The index only saves time: without room for it, the walk answers.
    giveUp(entry);
  }
  return nullptr;
}

void ChainIndexes::drop(Entry& entry, bool failed) {
  if (entry.index) entry.stats.probes += entry.index->probes();
  entry.index.reset();
  if (failed && ++entry.failures > kRebuilds) entry.stats.walking = true;
}

bool ChainIndexes::hasValue(const StringNode* head, std::string_view value) {
  Entry* entry = checkedEntryFor(head);
  while (entry != nullptr) {
    ChainIndex* index = indexFor(*entry, false);
    if (index == nullptr) break;
    ChainIndex::Answer answer = index->hasValue(value);
    if (answer != ChainIndex::Answer::kTooLong) {
      return answer == ChainIndex::Answer::kYes;
    }
    // Fails for good after the rebuilds, so this ends.
    drop(*entry, true);
  }
  return walkContainsValue(value, head);
}

bool ChainIndexes::hasPair(const StringNode* head, std::string_view first,
                           std::string_view second) {
  Entry* entry = checkedEntryFor(head);
  while (entry != nullptr) {
    ChainIndex* index = indexFor(*entry, true);
    if (index == nullptr) break;
    ChainIndex::Answer answer = index->hasPair(first, second);
    if (answer != ChainIndex::Answer::kTooLong) {
      return answer == ChainIndex::Answer::kYes;
    }
    drop(*entry, true);
  }
  return walkContainsPair(first, second, head);
}

void ChainIndexes::linked(const StringNode* head, const StringNode* from) {
  for (Entry& entry : entries_) {
    if (entry.index && entry.head == head && entry.list->head == head) {
      try {
        if (!entry.index->linked(from)) drop(entry, true);
      } catch (const std::bad_alloc&) {
        giveUp(entry);
      }
      return;
    }
  }
}

void ChainIndexes::giveUp(Entry& entry) {
  drop(entry, false);
  entry.stats.walking = true;
}

void ChainIndexes::cutOff(const StringNode* head) {
  for (Entry& entry : entries_) {
    if (entry.head == head) drop(entry, false);
  }
}

void ChainIndexes::walkedElsewhere(const StringNode* head, int valueWalks,
                                   int pairWalks) {
  Entry* entry = checkedEntryFor(head);
  if (entry == nullptr) return;
  entry->valueWalks += valueWalks;
  entry->pairWalks += pairWalks;
}

void ChainIndexes::buildNow(const StringNode* head) {
  Entry* entry = checkedEntryFor(head);
  if (entry == nullptr || entry->stats.walking) return;
  entry->wanted = {true, true};
  built(*entry);
}

ChainIndexes::Stats ChainIndexes::stats(const StringNode* head) const {
  for (const Entry& entry : entries_) {
    if (entry.list->head != head || entry.head != head) continue;
    Stats stats = entry.stats;
    stats.indexed = entry.index != nullptr;
    if (entry.index) {
      stats.probes += entry.index->probes();
      stats.tables = entry.index->tables();
    }
    return stats;
  }
  return {};
}
