// How the list operations and the walks grow with the number of values, at
// 10^4, 10^5 and 10^6 values. Each walk stands beside a baseline that scans
// a std::vector<std::string> holding the same values with the same
// comparisons: the ratio of the two is the figure to watch. "per_value" is
// the time per value of the list.

#include <benchmark/benchmark.h>

#include <functional>
#include <iostream>
#include <map>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "core/chain_index.h"
#include "core/chain_indexes.h"
#include "core/chain_search.h"
#include "core/data_lists.h"
#include "core/list_arena.h"
#include "core/string_list.h"
#include "records/walks.h"
#include "storage/data_files.h"
#include "testing/dataset.h"
#include "testing/session.h"

namespace {

// One list of about `values` values, both as a chain and as a vector.
struct Sample {
  std::vector<std::string> vector;
  StringList chain;
};

Sample& sample(DataFile list, long values) {
  static std::map<std::pair<int, long>, Sample> samples;
  Sample& sample = samples[{list, values}];
  if (sample.vector.empty()) {
    // Scale the whole set so that this one list has `values` values.
    long total =
        values * kReferenceValues /
        (list == kHotelsFile || list == kRestaurantsFile ? 500'000 : 200'000);
    sample.vector = std::move(makeDataSet(total, 7)[list]);
    for (const std::string& value : sample.vector) sample.chain.append(value);
  }
  return sample;
}

// Output that goes nowhere, but through the same stream calls.
class Discard : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void perValue(benchmark::State& state, std::size_t values) {
  state.counters["per_value"] =
      benchmark::Counter(static_cast<double>(values),
                         benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
}

using Hit = std::function<bool(std::string_view)>;

// The candidate walk over a vector: the same steps as printCandidates.
bool vectorCandidates(const std::vector<std::string>& values,
                      std::string_view city, std::size_t offset, const Hit& hit,
                      std::ostream& out) {
  bool printed = false;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] != city) continue;
    std::size_t compared = i + offset;
    if (compared >= values.size()) break;
    if (hit(values[compared])) {
      printed = true;
      for (std::size_t k = i; k < i + 5 && k < values.size(); ++k) {
        out << values[k] << '\n';
      }
    }
    i = compared;
  }
  return printed;
}

// The pair walk over a vector: the same steps as printPairBlocks.
bool vectorPairBlocks(const std::vector<std::string>& values,
                      std::string_view first, std::string_view second,
                      std::ostream& out) {
  bool printed = false;
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    if (values[i] == first && values[i + 1] == second) {
      printed = true;
      for (std::size_t k = i; k < i + 4 && k < values.size(); ++k) {
        out << values[k] << '\n';
      }
    }
  }
  return printed;
}

struct Walk {
  DataFile list;
  int offset;  // 0 for the review walks
  Hit hit;
};

Hit equalTo(std::string text) {
  return [text](std::string_view value) { return value == text; };
}

Hit priceBetween(int32_t min, int32_t max) {
  return [min, max](std::string_view value) {
    int32_t price = priceValue(value);
    return price > min && price < max;
  };
}

const std::map<std::string, Walk>& walks() {
  static const std::map<std::string, Walk> table = {
      {"HS", {kHotelsFile, 3, equalTo("5")}},
      {"HP", {kHotelsFile, 4, priceBetween(50, 100)}},
      {"RK", {kRestaurantsFile, 3, equalTo("Tradicional")}},
      {"RP", {kRestaurantsFile, 4, priceBetween(10, 20)}},
      {"CH", {kHotelReviewsFile, 0, nullptr}},
      {"CR", {kRestaurantReviewsFile, 0, nullptr}},
  };
  return table;
}

void runWalk(benchmark::State& state, const std::string& name, bool onVector) {
  const Walk& walk = walks().at(name);
  const Sample& data = sample(walk.list, state.range(0));
  // Reviews of the place the first review names; places of Lisboa.
  std::string city = walk.offset == 0 ? data.vector[0] : "Lisboa";
  std::string placeName = data.vector[1];
  Discard discard;
  std::ostream out(&discard);
  for (auto _ : state) {
    bool printed;
    if (walk.offset == 0) {
      printed = onVector
                    ? vectorPairBlocks(data.vector, city, placeName, out)
                    : printPairBlocks(data.chain.head, city, placeName, out);
    } else {
      printed = onVector
                    ? vectorCandidates(data.vector, city,
                                       static_cast<std::size_t>(walk.offset),
                                       walk.hit, out)
                    : printCandidates(data.chain.head, city, walk.offset,
                                      walk.hit, out);
    }
    benchmark::DoNotOptimize(printed);
  }
  perValue(state, data.vector.size());
}

void registerWalks() {
  for (const auto& [name, walk] : walks()) {
    for (bool onVector : {false, true}) {
      std::string label = name + (onVector ? "/vector" : "/walk");
      benchmark::RegisterBenchmark(
          label.c_str(),
          [name = name, onVector](benchmark::State& s) {
            runWalk(s, name, onVector);
          })
          ->RangeMultiplier(10)
          ->Range(10'000, 1'000'000);
    }
  }
}

// The walks the duplicate and existence checks once were, against their
// vector baseline; the checks themselves now answer from an index.
void BM_ContainsValueWalk(benchmark::State& state) {
  const Sample& data = sample(kAccountsFile, state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(walkContainsValue("nobody", data.chain.head));
  }
  perValue(state, data.vector.size());
}

void BM_ContainsValueVector(benchmark::State& state) {
  const Sample& data = sample(kAccountsFile, state.range(0));
  for (auto _ : state) {
    bool found = false;
    for (const std::string& value : data.vector) {
      if (value == "nobody") {
        found = true;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  perValue(state, data.vector.size());
}

void BM_ContainsPairWalk(benchmark::State& state) {
  const Sample& data = sample(kHotelsFile, state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        walkContainsPair("Lisboa", "nowhere", data.chain.head));
  }
  perValue(state, data.vector.size());
}

// A hotel list of `values` values made directly, without the data set's
// other lists: 10^7 values would not fit beside them. Watched, as the
// program's global lists are.
StringList& hotelList(long values) {
  static std::map<long, StringList> lists;
  StringList& list = lists[values];
  if (list.head == nullptr) {
    ListArena::current().indexes.watch(&list);
    appendPlainHotels(list, values);
  }
  return list;
}

// Building a list's index on up to range(1) threads, which the checks do
// once walking the list no longer pays.
void BM_IndexBuild(benchmark::State& state) {
  StringList& list = hotelList(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::unique_ptr<ChainIndex> index =
        ChainIndex::build(list.head, ChainIndexes::randomSeed(),
                          static_cast<int>(state.range(1)), {true, true});
    bytes = index->bytes();
    benchmark::DoNotOptimize(index.get());
  }
  perValue(state, static_cast<std::size_t>(state.range(0)));
  state.counters["bytes_per_value"] =
      static_cast<double>(bytes) / static_cast<double>(state.range(0));
}

// One AH once the index is built: the duplicate check, the new record and
// its hand-over to the list.
void BM_AddHotel(benchmark::State& state) {
  StringList& list = hotelList(state.range(0));
  ListArena::current().indexes.buildNow(list.head);
  long added = 0;
  for (auto _ : state) {
    std::string name = "Novo " + std::to_string(added++);
    benchmark::DoNotOptimize(containsPair("Faro", name, list.head));
    StringList own;
    own.append("Faro");
    own.append(name);
    own.append("Junto ao mar");
    own.append("4");
    own.append("90");
    list.splice(own.head);
  }
}

// Twenty AH checks, as a batch of AH makes them, on 400,000 hotel values
// in an arena whose builds all take one seed the values were made for
// (range(0) 1), or on names not so chosen (0): the rebuilds and then the
// walk, against the index. Each pass starts from a fresh arena.
void BM_TwentyChecksColliding(benchmark::State& state) {
  constexpr std::uint64_t kSeed = 12345;
  static const std::vector<std::string> values[2] = {
      collidingHotels(80'000, kSeed, false),
      collidingHotels(80'000, kSeed, true)};
  const std::vector<std::string>& chosen = values[state.range(0)];
  for (auto _ : state) {
    ListArena arena([] { return kSeed; });
    StringList list;
    arena.indexes.watch(&list);
    for (const std::string& value : chosen) list.append(value);
    for (int i = 0; i < 20; ++i) {
      benchmark::DoNotOptimize(
          containsPair("Faro", "Novo " + std::to_string(i), list.head));
    }
    ChainIndexes::Stats stats = arena.indexes.stats(list.head);
    state.counters["builds"] = stats.builds;
    state.counters["probes"] = static_cast<double>(stats.probes);
  }
}

// The hotels sample and the data files of a scratch folder that saves it.
struct HotelFiles {
  explicit HotelFiles(long values)
      : data(sample(kHotelsFile, values)), files(folders) {
    folders.openData(folder.path());
    heads[kHotelsFile] = data.chain.head;
  }
  // A save's phases, without a journal: these saves carry no commands.
  void save() {
    FileReplacement replacement(folders);
    if (files.checkUnchanged().ok() &&
        files.saveAll(heads, false, replacement).empty() &&
        files.checkUnchanged(replacement).ok() && replacement.check().ok() &&
        replacement.place().empty()) {
      replacement.syncFolders();
    }
  }
  const Sample& data;
  TempFolder folder;
  FolderSet folders;
  DataFiles files;
  DataHeads heads{};
};

// Every load keeps its nodes, so the number of runs is bounded.
void BM_Load(benchmark::State& state) {
  HotelFiles hotels(state.range(0));
  hotels.save();
  for (auto _ : state) {
    StringList list;
    hotels.files.loadList(kHotelsFile, list);
    benchmark::DoNotOptimize(list.head);
  }
  perValue(state, hotels.data.vector.size());
}

void BM_Save(benchmark::State& state) {
  HotelFiles hotels(state.range(0));
  for (auto _ : state) hotels.save();
  perValue(state, hotels.data.vector.size());
}

}  // namespace

BENCHMARK(BM_Load)->Arg(10'000)->Iterations(200);
BENCHMARK(BM_Load)->Arg(100'000)->Iterations(20);
BENCHMARK(BM_Load)->Arg(1'000'000)->Iterations(5);
BENCHMARK(BM_Save)->RangeMultiplier(10)->Range(10'000, 1'000'000);
BENCHMARK(BM_ContainsValueWalk)->RangeMultiplier(10)->Range(10'000, 1'000'000);
BENCHMARK(BM_ContainsValueVector)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000);
BENCHMARK(BM_ContainsPairWalk)->RangeMultiplier(10)->Range(10'000, 1'000'000);
BENCHMARK(BM_IndexBuild)
    ->Args({10'000, 1})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_IndexBuild)
    ->Args({10'000'000, 1})
    ->Args({10'000'000, 8})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AddHotel)->Arg(10'000)->Arg(10'000'000)->Iterations(20'000);
BENCHMARK(BM_TwentyChecksColliding)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  ListArena arena;  // every list of the benchmarks
  registerWalks();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
