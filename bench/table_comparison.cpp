// The chain index's own open-addressing table against absl::flat_hash_set
// holding node places with a transparent hash and equality, on the same
// 10^7-value hotel list with the same seeded XXH3: the build, one AH once
// built (its duplicate check and its record's five values and pairs), and
// the bytes per indexed value.

#include <absl/container/flat_hash_set.h>
#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/chain_index.h"
#include "core/chain_indexes.h"
#include "core/list_arena.h"
#include "core/string_list.h"
#include "testing/dataset.h"

namespace {

constexpr long kValues = 10'000'000;
// One seed, drawn once as the program starts, serves both kinds of table, so that within a run
// they hash the same values to the same numbers.
const std::uint64_t kSeed = ChainIndexes::randomSeed();

StringList& hotels() {
  static StringList list;
  // The list is filled on first use rather than at start-up, so only once main has made its arena.
  // Later calls get the same list, with any records addHotels has linked since.
  if (list.head == nullptr) {
    appendPlainHotels(list, kValues);
  }
  return list;
}

const StringNode* nodeAt(std::uint32_t place) {
  // A place counts nodes, not bytes, from the current base: place 3 is the fourth node. It takes
  // 32 bits where a pointer takes 64, so a node must lie within 2^32 nodes of the base for placeOf
  // to keep its place whole.
  return NodeBases::current->nodes + place;
}
std::uint32_t placeOf(const StringNode* node) {
  return static_cast<std::uint32_t>(node - NodeBases::current->nodes);
}
std::uint64_t hashOf(std::string_view value) {
  return XXH3_64bits_withSeed(value.data(), value.size(), kSeed);
}
using Pair = std::pair<std::string_view, std::string_view>;

// is_transparent, on the hash and the equality both, lets the set be asked with a plain
// string_view, without a node made for the question. For that a place must hash exactly as the
// value it stands for.
struct ValueHash {
  using is_transparent = void;
  std::size_t operator()(std::uint32_t place) const {
    return hashOf(nodeAt(place)->value());
  }
  std::size_t operator()(std::string_view value) const { return hashOf(value); }
};
struct ValueEqual {
  using is_transparent = void;
  static std::string_view of(std::uint32_t place) {
    return nodeAt(place)->value();
  }
  static std::string_view of(std::string_view value) { return value; }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    // Each side goes through the `of` that fits its type, so a place meets a place on insertion
    // and a view on a look-up, and the text is compared either way.
    return of(a) == of(b);
  }
};
struct PairHash {
  using is_transparent = void;
  std::size_t operator()(std::uint32_t place) const {
    const StringNode* node = nodeAt(place);
    // The node must have a successor: a place in the pairs set stands for the pair its node
    // begins, so the chain's last node cannot be filed yet.
    return (*this)(Pair{node->value(), node->next()->value()});
  }
  std::size_t operator()(const Pair& pair) const {
    return ChainIndex::pairHash(kSeed, pair.first, pair.second);
  }
};
struct PairEqual {
  using is_transparent = void;
  static Pair of(std::uint32_t place) {
    const StringNode* node = nodeAt(place);
    return {node->value(), node->next()->value()};
  }
  static Pair of(const Pair& pair) { return pair; }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return of(a) == of(b);
  }
};

// Both sets hold places and read the text through the nodes, so the nodes must stay put and
// unchanged while filed. For the chain A, B, A the values set keeps places of A and B, and the
// pairs set those beginning (A, B) and (B, A).
struct LibraryIndex {
  absl::flat_hash_set<std::uint32_t, ValueHash, ValueEqual> values;
  absl::flat_hash_set<std::uint32_t, PairHash, PairEqual> pairs;
  const StringNode* last = nullptr;

  void linked(const StringNode* from) {
    for (const StringNode* node = from; node != nullptr; node = node->next()) {
      // A pair is filed only when its second node turns up. `last` outlives the call, so the pair
      // joining the old end to a newly linked record is filed too.
      if (last != nullptr) pairs.insert(placeOf(last));
      values.insert(placeOf(node));
      last = node;
    }
  }
  std::size_t bytes() const {
    // Each slot of a flat_hash_set takes its element and one control byte, here 4 + 1 = 5 bytes,
    // whether or not it is filled.
    return (values.capacity() + pairs.capacity()) * (sizeof(std::uint32_t) + 1);
  }
};

std::unique_ptr<LibraryIndex> buildLibrary(const StringNode* head) {
  auto index = std::make_unique<LibraryIndex>();
  // Room for 5,000,000 distinct values and 10,000,000 pairs is taken before filling, so the sets
  // do not rehash on the way up to those counts.
  index->values.reserve(kValues / 2);
  index->pairs.reserve(kValues);
  index->linked(head);
  return index;
}

void bytesPerValue(benchmark::State& state, std::size_t bytes) {
  state.counters["bytes_per_value"] = static_cast<double>(bytes) / kValues;
  // The rate is values times iterations over the time, and kInvert turns it into time per value: 3
  // builds in 3 seconds give 10^7 values a second, shown as 100 ns.
  state.counters["per_value"] = benchmark::Counter(
      kValues, benchmark::Counter::kIsIterationInvariantRate |
                   benchmark::Counter::kInvert);
}

void BM_BuildOwnTable(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto index = ChainIndex::build(
        hotels().head, kSeed, static_cast<int>(state.range(0)), {true, true});
    // The size is read before the index goes at the end of the iteration; letting the index go is
    // timed with the build.
    bytes = index->bytes();
  }
  bytesPerValue(state, bytes);
}

void BM_BuildLibraryTable(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) bytes = buildLibrary(hotels().head)->bytes();
  bytesPerValue(state, bytes);
}

// One AH: its duplicate check, then its record linked at the end.
template <typename Index, typename Check>
void addHotels(benchmark::State& state, Index& index, Check check) {
  StringList& list = hotels();
  long added = 0;
  for (auto _ : state) {
    // The counter gives each iteration of a run its own name: "Novo 0", "Novo 1" and so on.
    std::string name = "Novo " + std::to_string(added++);
    // Without this the compiler could drop a check whose answer nobody reads.
    benchmark::DoNotOptimize(check(index, name));
    StringList own;
    for (std::string_view value :
         {std::string_view("Faro"), std::string_view(name),
          std::string_view("Junto ao mar"), std::string_view("4"),
          std::string_view("90")}) {
      own.append(value);
    }
    // The join must come before index.linked: the pair of the old last value and "Faro" is read
    // through the old last node's next().
    list.last->setNext(own.head);  // as a splice does, without the registry
    list.last = own.last;
    index.linked(own.head);
  }
}

void BM_AddHotelOwnTable(benchmark::State& state) {
  // The index is built before the timed loop, with both tables, so that linking a record files its
  // values and its pairs as LibraryIndex does.
  auto index = ChainIndex::build(hotels().head, kSeed, 8, {true, true});
  addHotels(state, *index, [](ChainIndex& own, const std::string& name) {
    return own.hasPair("Faro", name) == ChainIndex::Answer::kYes;
  });
}

void BM_AddHotelLibraryTable(benchmark::State& state) {
  auto index = buildLibrary(hotels().head);
  addHotels(state, *index, [](LibraryIndex& library, const std::string& name) {
    return library.pairs.contains(Pair{"Faro", name});
  });
}

}  // namespace

// The argument is the number of threads. Real time is measured because the work of a build's other
// threads would not show in the main thread's CPU time.
BENCHMARK(BM_BuildOwnTable)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BuildLibraryTable)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// 20,000 records of five values add 100,000 values, one hundredth of the starting list, so its
// size hardly changes while it is measured.
BENCHMARK(BM_AddHotelOwnTable)->Iterations(20'000);
BENCHMARK(BM_AddHotelLibraryTable)->Iterations(20'000);

int main(int argc, char** argv) {
  ListArena arena;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
