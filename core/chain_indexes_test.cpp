#include "core/chain_indexes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/chain_search.h"
#include "core/checked_build.h"
#include "core/list_arena.h"
#include "testing/dataset.h"
#include "testing/session.h"

namespace {

constexpr std::uint64_t kForcedSeed = 0x5EEDu;

// The lines of a hotels file made for `seed` (or of plain names).
std::string hotelsFile(int records, bool crafted, std::uint64_t seed) {
  std::string file;
  for (const std::string& value : collidingHotels(records, seed, crafted)) {
    file += value + "\n";
  }
  return file;
}

struct Checked {
  ChainIndexes::Stats stats;
  int wrong = 0;  // answers that differ from the walk's
};

// Twenty checks as AH makes them, half for names the file holds, on the
// lines of `file` in an arena whose builds all take `seed`.
Checked checkHotels(const std::string& file, std::uint64_t seed) {
  ListArena arena([seed] { return seed; });
  StringList hotels = listOfLines(file);
  arena.indexes.watch(&hotels);
  Checked checked;
  for (int i = 0; i < 20; ++i) {
    std::string name =
        "Hotel " + std::to_string(i % 2 == 0 ? i : 1'000'000 + i);
    if (i % 2 == 0)
      name = valuesOf(hotels.head)[static_cast<std::size_t>(i * 5 + 1)];
    if (containsPair("Cove", name, hotels.head) !=
        walkContainsPair("Cove", name, hotels.head)) {
      ++checked.wrong;
    }
  }
  checked.stats = arena.indexes.stats(hotels.head);
  return checked;
}

TEST(ChainIndexesTest, AFileMadeForTheSeedCostsRebuildsAndThenTheWalk) {
  constexpr int kRecords = 6000;
  Checked crafted =
      checkHotels(hotelsFile(kRecords, true, kForcedSeed), kForcedSeed);
  EXPECT_EQ(crafted.wrong, 0);
  EXPECT_EQ(crafted.stats.builds, 1 + ChainIndexes::kRebuilds);
  EXPECT_TRUE(crafted.stats.walking);
  EXPECT_FALSE(crafted.stats.indexed);
  // Unbounded, the first build alone would probe about kRecords^2 / 2
  // slots; bounded, each build stops once one run passes kMaxRun.
  EXPECT_LT(
      crafted.stats.probes,
      3 * (ChainIndex::kMaxRun * ChainIndex::kMaxRun / 2 + 4 * 5 * kRecords));

  // The same file under another seed, and names not chosen, under this one.
  for (const Checked& plain :
       {checkHotels(hotelsFile(kRecords, true, kForcedSeed), kForcedSeed + 1),
        checkHotels(hotelsFile(kRecords, false, kForcedSeed), kForcedSeed)}) {
    EXPECT_EQ(plain.wrong, 0);
    EXPECT_EQ(plain.stats.builds, 1);
    EXPECT_TRUE(plain.stats.indexed);
    EXPECT_LT(plain.stats.probes, 4 * 2 * 5 * kRecords);
  }
}

TEST(ChainIndexesTest, TwoRunsDrawDifferentSeeds) {
  std::uint64_t seeds[2];
  for (std::uint64_t& seed : seeds) {
    ListArena run;
    StringList list = listOf({"Alton", "Inn"});
    run.indexes.watch(&list);
    run.indexes.buildNow(list.head);
    ASSERT_TRUE(run.indexes.stats(list.head).indexed);
    seed = run.indexes.stats(list.head).seed;
  }
  EXPECT_NE(seeds[0], seeds[1]);
}

// A watched list emptied and filled again is a new chain: its index is
// built for it, never kept from the old one.
TEST(ChainIndexesTest, AListMadeAgainIsNotAnsweredFromItsOldIndex) {
  ListArena arena;
  StringList list = listOf({"Alton", "Inn"});
  arena.indexes.watch(&list);
  arena.indexes.buildNow(list.head);
  EXPECT_TRUE(containsValue("Inn", list.head));
  list.reset();
  list.append("Bury");
  for (int i = 0; i < 2 * ChainIndexes::kWalksBeforeIndex; ++i) {
    EXPECT_FALSE(containsValue("Inn", list.head));
    EXPECT_TRUE(containsPair("Bury", "", list.head) == false);
    EXPECT_TRUE(containsValue("Bury", list.head));
  }
  EXPECT_TRUE(arena.indexes.stats(list.head).indexed);
}

// Checks answered from a file's bytes before its list was parsed count as
// walks of their own kind: the next check of that kind builds its table at
// once, one of the other kind still walks.
TEST(ChainIndexesTest, ChecksMadeElsewhereCountAsWalksOfTheirKind) {
  ListArena arena;
  StringList list = listOf({"Alton", "Inn"});
  arena.indexes.watch(&list);
  arena.indexes.walkedElsewhere(list.head, 0, ChainIndexes::kWalksBeforeIndex);
  EXPECT_TRUE(containsValue("Inn", list.head));
  EXPECT_FALSE(arena.indexes.stats(list.head).indexed);
  EXPECT_TRUE(containsPair("Alton", "Inn", list.head));
  ChainIndexes::Stats stats = arena.indexes.stats(list.head);
  EXPECT_TRUE(stats.indexed);
  EXPECT_TRUE(stats.tables.pairs);
  EXPECT_FALSE(stats.tables.values);
}

// A batch of AH asks about pairs only, and a batch of RG about values
// only: each table is built once checks of its kind have walked the chain
// often enough, over the whole chain as it then is.
TEST(ChainIndexesTest, EachTableIsBuiltOnceItsOwnChecksAskForIt) {
  ListArena arena;
  StringList list = listOf({"Alton", "Inn"});
  arena.indexes.watch(&list);
  for (int i = 0; i <= ChainIndexes::kWalksBeforeIndex; ++i) {
    EXPECT_TRUE(containsPair("Alton", "Inn", list.head));
    StringList more = listOf({"Bury", "Sol " + std::to_string(i)});
    list.splice(more.head);
  }
  ChainIndexes::Stats stats = arena.indexes.stats(list.head);
  EXPECT_TRUE(stats.tables.pairs);
  EXPECT_FALSE(stats.tables.values);
  for (int i = 0; i <= ChainIndexes::kWalksBeforeIndex; ++i) {
    EXPECT_TRUE(containsValue("Sol 0", list.head));
    EXPECT_TRUE(containsValue("Sol " + std::to_string(i), list.head));
    EXPECT_FALSE(containsValue("Sol", list.head));
  }
  stats = arena.indexes.stats(list.head);
  EXPECT_TRUE(stats.tables.pairs);
  EXPECT_TRUE(stats.tables.values);
  EXPECT_EQ(stats.builds, 1);
  EXPECT_TRUE(containsPair("Sol 1", "Bury", list.head));
  EXPECT_FALSE(containsPair("Sol 3", "Bury", list.head));  // the last
  EXPECT_FALSE(containsPair("Bury", "Alton", list.head));
}

TEST(ChainIndexesTest, ACheckOfAChainNoListWatchesIsAProgrammingError) {
  ListArena arena;
  StringList watched = listOf({"Bury"});
  arena.indexes.watch(&watched);
  StringList list = listOf({"Alton"});
  if (REVIEWS_CHECKED_BUILD) {
    EXPECT_DEATH(containsValue("Alton", list.head), "no list watched");
  } else {
    EXPECT_TRUE(containsValue("Alton", list.head));  // walked
  }
}

// Long chains are indexed on several threads, each filing its share of
// the chain into the tables at once; the answers are the walk's all the
// same, also for what is linked after the build.
TEST(ChainIndexesTest, AnIndexBuiltOnSeveralThreadsAnswersAsTheWalk) {
  ListArena arena;
  StringList list;
  constexpr int kValues = 1'100'000;
  for (int i = 0; i < kValues; ++i) {
    list.append(i % 3 == 0 ? "v" + std::to_string(i % 5000)
                           : "w" + std::to_string(i));
  }
  std::unique_ptr<ChainIndex> index =
      ChainIndex::build(list.head, ChainIndexes::randomSeed(), 8, {true, true});
  ASSERT_TRUE(index->complete());
  StringList more = listOf({"new", "v1"});
  list.splice(more.head);
  ASSERT_TRUE(index->linked(more.head));
  std::vector<std::string> values = valuesOf(list.head);
  using Answer = ChainIndex::Answer;
  auto answer = [](bool walked) { return walked ? Answer::kYes : Answer::kNo; };
  for (std::size_t i = 0; i < values.size(); i += 9973) {
    for (const std::string& value : {values[i], values[i] + "x"}) {
      EXPECT_EQ(index->hasValue(value),
                answer(walkContainsValue(value, list.head)))
          << value;
    }
    const std::string& next = values[i + 1 < values.size() ? i + 1 : 0];
    EXPECT_EQ(index->hasPair(values[i], next),
              answer(walkContainsPair(values[i], next, list.head)))
        << values[i] << " / " << next;
  }
  EXPECT_EQ(index->hasPair(values[kValues - 1], "new"), Answer::kYes);
  EXPECT_EQ(index->hasPair("new", "v1"), Answer::kYes);
  EXPECT_EQ(index->hasPair("v1", "new"), Answer::kNo);
}

// A build reads the nodes side by side from a chain's head as they lie and
// lists the places of the rest: a chain whose nodes alternate with another
// list's (more of them than the list's first room takes), one whose run is
// followed by records spliced from elsewhere, and one whose run a parse
// recorded (not walked), followed so too.
TEST(ChainIndexesTest, AnIndexOfNodesNotSideBySideAnswersAsTheWalk) {
  ListArena arena;
  StringList alternating;
  StringList other;
  StringList spliced;
  for (int i = 0; i < 40'000; ++i) {
    alternating.append("a" + std::to_string(i % 7000));
    other.append("b" + std::to_string(i));
  }
  for (int i = 0; i < 1000; ++i) spliced.append("c" + std::to_string(i));
  std::string lines;
  for (int i = 0; i < 5000; ++i) lines += "p" + std::to_string(i % 900) + "\n";
  StringList parsed = listOfLines(lines);
  arena.lineRuns.add(parsed.head, 5000);
  for (int i = 0; i < 3; ++i) {
    for (StringList* list : {&spliced, &parsed}) {
      StringList more = listOf({"d" + std::to_string(i), "c1"});
      list->splice(more.head);
      other.append("e");
    }
  }
  using Answer = ChainIndex::Answer;
  auto answer = [](bool walked) { return walked ? Answer::kYes : Answer::kNo; };
  for (const StringList* list : {&alternating, &spliced, &parsed}) {
    std::unique_ptr<ChainIndex> index = ChainIndex::build(
        list->head, ChainIndexes::randomSeed(), 8, {true, true});
    ASSERT_TRUE(index->complete());
    std::vector<std::string> values = valuesOf(list->head);
    // Every pair of the shorter ones, where their run ends among them.
    std::size_t step = values.size() > 10'000 ? 7 : 1;
    for (std::size_t i = 0; i + 1 < values.size(); i += step) {
      EXPECT_EQ(index->hasValue(values[i]), Answer::kYes) << values[i];
      EXPECT_EQ(index->hasPair(values[i], values[i + 1]), Answer::kYes)
          << values[i] << " / " << values[i + 1];
      EXPECT_EQ(index->hasPair(values[i + 1], values[i]),
                answer(walkContainsPair(values[i + 1], values[i], list->head)))
          << values[i + 1] << " / " << values[i];
    }
    EXPECT_EQ(index->hasValue("b1"), Answer::kNo);
    EXPECT_EQ(index->hasValue("e"), Answer::kNo);
  }
}

}  // namespace
