#include "records/walks.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "core/chain_search.h"
#include "core/list_arena.h"
#include "testing/refused_memory.h"
#include "testing/session.h"

namespace {

std::string candidates(std::string_view lines, std::string_view city,
                       int offset, std::string_view wanted) {
  StringList list = listOfLines(lines);
  std::ostringstream out;
  auto equals = [wanted](std::string_view value) { return value == wanted; };
  bool printed = printCandidates(list.head, city, offset, equals, out);
  EXPECT_EQ(printed, !out.str().empty());
  return out.str();
}

std::string blocks(std::string_view lines, std::string_view first,
                   std::string_view second) {
  StringList list = listOfLines(lines);
  std::ostringstream out;
  bool printed = printPairBlocks(list.head, first, second, out);
  EXPECT_EQ(printed, !out.str().empty());
  return out.str();
}

// `text` as loaded, read again in pieces of `piece` bytes as a run reads a
// leased file again (0: no other way to it); a read that `fails` stops
// after its first piece.
LoadedLines readInPieces(std::string_view text, std::size_t piece, bool fails) {
  LoadedLines lines{text, nullptr};
  if (piece > 0) {
    lines.readAgain = [text, piece, fails](std::size_t from,
                                           const auto& visit) {
      for (std::size_t at = from; at < text.size(); at += piece) {
        bool more = visit(text.substr(at, piece));
        if (fails) return false;
        if (!more) break;
      }
      return true;
    };
  }
  return lines;
}

// A file's bytes, the values handed over after them, and a pair sought
// in both.
struct PairCase {
  std::string_view lines;  // the bytes, every line ending in a LF
  std::string_view after;  // the values handed over, one per line
  std::string_view first;
  std::string_view second;
};

// One way a walk may come to a file's bytes, and what it is, for a test's
// message.
struct Reading {
  LoadedLines lines;
  std::string what;
};

// `text` as loaded alone, then read again in pieces of each of `pieces`
// bytes, and by a read again of each that fails after its first piece.
std::vector<Reading> readings(std::string_view text,
                              std::initializer_list<std::size_t> pieces) {
  std::vector<Reading> ways;
  for (std::size_t piece : pieces) {
    for (bool fails : {false, true}) {
      if (piece == 0 && fails) continue;
      ways.push_back({readInPieces(text, piece, fails),
                      "in pieces of " + std::to_string(piece) +
                          (fails ? ", the read failing" : "")});
    }
  }
  return ways;
}

// Output written into room taken beforehand, so that printing asks for no
// memory: what does not fit is lost, as from a stream gone bad.
class ReservedOutput : public std::streambuf {
 public:
  explicit ReservedOutput(std::size_t room) { text_.reserve(room); }
  const std::string& text() const { return text_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
    if (text_.size() == text_.capacity()) return traits_type::eof();
    text_.push_back(traits_type::to_char_type(c));
    return c;
  }
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    std::size_t size = static_cast<std::size_t>(count);
    if (size > text_.capacity() - text_.size()) return 0;
    text_.append(bytes, size);
    return count;
  }

 private:
  std::string text_;
};

}  // namespace

TEST(WalksTest, CandidatesNearTheEndNeverReadPastTheLastNode) {
  // The last record lacks its price: the hit prints the four values there.
  EXPECT_EQ(candidates("C\nn\nd\n5\n", "C", 3, "5"), "C\nn\nd\n5\n");
  // No compared node: no hit, and the walk ends.
  EXPECT_EQ(candidates("x\ny\nC\nn\n", "C", 3, "n"), "");
  EXPECT_EQ(candidates("", "C", 3, ""), "");
  // A candidate that starts inside a record runs into the next one.
  EXPECT_EQ(candidates("P\nn\nC\n1\n2\nQ\nm\nC\nx\n", "C", 3, "Q"),
            "C\n1\n2\nQ\nm\n");
}

TEST(WalksTest, CandidatesGoOnAfterTheComparedNode) {
  // The C at position 3 is compared, never tested as a candidate itself.
  EXPECT_EQ(candidates("C\na\nb\nC\nz\nb\nC\nq\n", "C", 3, "C"),
            "C\na\nb\nC\nz\n");
}

TEST(WalksTest, PairBlocksStepOneNodeAtATimeAndStopAtTheEnd) {
  EXPECT_EQ(blocks("C\nN\n1\nc\nC\nN\n2\nC\n", "C", "N"),
            "C\nN\n1\nc\nC\nN\n2\nC\n");
  EXPECT_EQ(blocks("x\ny\nC\nN\n", "C", "N"), "C\nN\n");
  EXPECT_EQ(blocks("N\nC\n", "C", "N"), "");
  EXPECT_EQ(blocks("", "C", "N"), "");
}

// A listing over a run of lines searches the run's bytes: it must print
// what the walk node by node prints, wherever the values lie in the run,
// at its edges, across its end into nodes handed over later, and from a
// start inside it.
TEST(WalksTest, ARunOfLinesListsAsItsNodesDo) {
  struct Case {
    std::string_view lines;        // the run
    std::string_view after;        // values handed over after it, one per line
    std::string_view first;        // the city, or a pair's first value
    std::string_view second;       // a pair's second value; the wanted value
    int offset;                    // 0 for a pair walk
    int skip = 0;                  // nodes the walk starts after
    std::string_view before = "";  // a chain of nodes that leads to the run
  } cases[] = {
      {"C\nn\nd\n5\n9\nx\nC\nm\ne\n5\n", "", "C", "5", 3},
      {"a\nC\nn\nd\n5\n9\n", "", "C", "5", 3},
      // The last candidate's values run on into the nodes handed over.
      {"x\nC\nn\n", "d\n5\n9\nC\nq\nr\n5\n", "C", "5", 3},
      {"x\ny\n", "C\nn\nd\n5\n", "C", "5", 3},
      // A value that holds the city, or that the city holds, is no match.
      {"CC\nC\nn\nd\n5\nxC\nC\nn\nd\n5\n", "", "C", "5", 3},
      {"Porto\nPortomar\nn\nd\n5\n", "", "Porto", "n", 1},
      // An empty city matches empty values only.
      {"\nn\nd\n5\na\n\nb\n", "", "", "d", 2},
      {"C\nn\nd\n5\nC\nm\ne\n5\n", "", "C", "5", 3, 1},
      {"C\nn\nd\n5\nC\nm\ne\n5\n", "", "C", "5", 3, 4},
      // Pairs: inside, at the start, across the run's end, after it.
      {"x\nC\nN\n1\nc\nC\nN\n", "2\n", "C", "N", 0},
      {"C\nN\n1\n", "", "C", "N", 0},
      {"a\nb\nC\n", "N\n1\nC\nN\n", "C", "N", 0},
      {"C\nN\nN\nC\nC\nN\n", "", "C", "N", 0, 1},
      {"N\nC\n", "", "C", "N", 0},
      {"\n\n\nN\n", "", "", "", 0},
      // Empty values keep no place in the text, at its start or its end.
      {"\nx\n\nC\nn\nd\n5\n\n", "C\na\nb\n5\n", "C", "5", 3},
      {"C\nN\n\n", "C\nN\n", "", "C", 0},
      // A walk that comes to the run from other nodes.
      {"n\nd\n5\nC\nm\ne\n5\n", "", "C", "5", 3, 0, "C\n"},
      {"N\n1\nC\nN\n", "", "C", "N", 0, 1, "x\nC\n"},
      // A value with a line end in it lies on no line.
      {"C\nN\n", "", "C\nN", "N", 0},
  };
  auto walk = [](const Case& c, const StringNode* head) {
    std::ostringstream out;
    head = advance(head, c.skip);
    std::string_view wanted = c.second;
    if (c.offset == 0) {
      printPairBlocks(head, c.first, c.second, out);
    } else {
      printCandidates(
          head, c.first, c.offset,
          [wanted](std::string_view value) { return value == wanted; }, out);
    }
    return out.str();
  };
  for (const Case& c : cases) {
    ListArena arena;
    StringList list = listOfLines(c.before);
    StringList run = listOfLines(c.lines);
    const StringNode* runLast = run.last;
    std::size_t values = valuesOf(run.head).size();
    for (const std::string& value : linesOf(c.after)) run.append(value);
    list.splice(run.head);
    std::string nodeByNode = walk(c, list.head);
    arena.lineRuns.add(run.head, values);
    ASSERT_EQ(arena.lineRuns.find(run.head)->last, runLast);
    EXPECT_EQ(arena.lineRuns.find(runLast->next()), nullptr);
    EXPECT_EQ(walk(c, list.head), nodeByNode)
        << c.lines << "|" << c.after << " for " << c.first;
  }
}

// A run longer than what one search takes at once is searched a stretch
// at a time: finds on every side of where the stretches meet, and
// candidates whose values run on across it, print as node by node.
TEST(WalksTest, ARunLongerThanOneSearchListsAsItsNodesDo) {
  std::string lines;
  for (int i = 0; lines.size() < (std::size_t{9} << 20); ++i) {
    std::string name = "name " + std::to_string(i) + std::string(i % 37, 'n');
    lines += (i % 3 == 0 ? "Lisboa\n" : "Porto\n") + name + "\nd\n" +
             std::to_string(i % 5) + "\n" + std::to_string(i % 300) + "\n";
    if (i % 11 == 0) lines += "Lisboa\n";  // a record out of step
  }
  ListArena arena;
  StringList list = listOfLines(lines);
  auto listed = [&list] {
    std::ostringstream out;
    printCandidates(
        list.head, "Lisboa", 3, [](std::string_view v) { return v == "4"; },
        out);
    printPairBlocks(list.head, "Lisboa", "d", out);
    return out.str();
  };
  std::string nodeByNode = listed();
  arena.lineRuns.add(list.head, valuesOf(list.head).size());
  EXPECT_EQ(listed(), nodeByNode);
}

// Bytes changed under a run after its parse (a lease the kernel took back
// while the run was stopped) may hold more line ends than the run has
// nodes: a listing still prints only its own list's nodes, as a walk node
// by node over those bytes does.
TEST(WalksTest, BytesChangedUnderARunNeverLeadOutOfIt) {
  ListArena arena;
  std::string_view loaded = "P\nLisboa\nn\nd\n5\n10\n";
  StringList list = listOfLines(loaded);
  StringList other = listOfLines("OTHER1\nOTHER2\nOTHER3\nOTHER4\n5\n");
  // The nodes a count of lines past the run would lead to.
  ASSERT_EQ(other.head, list.last + 1);
  std::size_t values = valuesOf(list.head).size();
  std::string changed = "P\n\n\n\n\n\nLisboa\n";
  changed.resize(loaded.size(), 'z');
  std::copy(changed.begin(), changed.end(),
            const_cast<char*>(list.head->value().data()));
  auto listed = [&list] {
    std::ostringstream out;
    printCandidates(
        list.head, "Lisboa", 3, [](std::string_view) { return true; }, out);
    return out.str();
  };
  std::string nodeByNode = listed();
  arena.lineRuns.add(list.head, values);
  std::string searched = listed();
  EXPECT_EQ(searched, nodeByNode);
  EXPECT_EQ(searched.find("OTHER"), std::string::npos);
}

// Reviews searched in a file's bytes, then in the nodes handed over after
// them, must print what the walk over the same values as nodes prints:
// finds at the first line, inside, at the last pair of lines, across the
// seam into the nodes and in them, overlapping, with empty values.
TEST(WalksTest, PairBlocksInLinesThenNodesListAsNodesDo) {
  // A comment far longer than a piece, inside a block and between blocks:
  // read a byte at a time, it costs its bytes, not their square.
  std::string longLine(100000, 'c');
  std::string longLines = concat({"x\nC\nN\n1\n", longLine, "\nC\nN\n2\n",
                                  longLine, "\n", longLine, "\nC\nN\n"});
  const PairCase cases[] = {
      {"C\nN\n1\nc\nx\nC\nN\n2\nd\n", "", "C", "N"},
      {"x\nC\nN\n", "", "C", "N"},
      {"x\nC\nN\n", "1\nc\nC\nN\n2\n", "C", "N"},
      {"x\ny\nC\n", "N\n1\nc\n", "C", "N"},
      {"C\n", "N\n", "C", "N"},
      {"C\nN\n", "", "C", "N"},
      {"N\nC\n", "x\n", "C", "N"},
      {"x\n", "C\nN\n1\n", "C", "N"},
      {"C\nC\nC\n", "C\nC\n", "C", "C"},
      {"\n\n", "\n", "", ""},
      {"\n", "N\n", "", "N"},
      {"xC\nN\nC\nNx\nC\nN\n", "", "C", "N"},
      {"C\nN\n", "", "C\nN", "N"},
      {"a\nb\n", "", "C", "N"},
      {"", "C\nN\n", "C", "N"},
      // Blocks that span pieces, and long lines.
      {"x\ny\nz\nw\nC\nN\n1\nc\nq\nC\nN\nC\nN\n2\n", "d\n", "C", "N"},
      {"Lisboa-longa\nTivoli-longo\n4\nmuito bom\nLisboa-longa\n",
       "Tivoli-longo\n5\n", "Lisboa-longa", "Tivoli-longo"},
      {longLines, "3\nd\n", "C", "N"},
  };
  for (const PairCase& c : cases) {
    ListArena arena;
    StringList nodes = listOfLines(concat({c.lines, c.after}));
    std::ostringstream byNodes;
    bool printed = printPairBlocks(nodes.head, c.first, c.second, byNodes);
    StringList after = listOfLines(c.after);
    for (const Reading& way : readings(c.lines, {0, 1, 2, 3, 5, 64, 1000})) {
      std::ostringstream byLines;
      EXPECT_EQ(printPairBlocks(LinesThenNodes(way.lines, after.head), c.first,
                                c.second, byLines),
                printed)
          << c.lines << "|" << c.after << " " << way.what;
      EXPECT_EQ(byLines.str(), byNodes.str())
          << c.lines << "|" << c.after << " " << way.what;
    }
  }
}

// Places listed from a file's bytes, then from the nodes handed over after
// them, must print what the walk over the same values as nodes prints: a
// record at the first line, one cut by the seam with its compared value on
// either side, one compared in the nodes, cities compared or printed as
// part of another record, records out of step, no compared value at all.
TEST(WalksTest, CandidatesInLinesThenNodesListAsNodesDo) {
  // A description far longer than a piece, in a candidate's record: read a
  // byte at a time, it costs its bytes, not their square.
  std::string longRecord =
      concat({"C\nn\n", std::string(100000, 'd'), "\n4\n9\nC\nm\nd\n4\n8\n"});
  struct Case {
    std::string_view lines;  // the bytes, every line ending in a LF
    std::string_view after;  // the values handed over, one per line
    int offset;
  } cases[] = {
      {"C\nn\nd\n4\n9\nx\nC\nm\nd\n4\n8\n", "", 3},
      {"C\nn\nd\n4\n9\nx\nC\nm\nd\n", "4\n8\nC\nk\ne\n4\n1\n", 3},
      {"C\nn\nd\n4\n", "9\n", 4},
      {"C\nn\nd\n", "5\n9\n", 3},
      {"C\nn\n", "d\n", 3},
      {"C\nC\nC\n4\nC\n4\n4\n", "C\n4\nC\n", 3},
      {"C\nC\nC\n4\nC\n4\n4\n", "C\n4\nC\n", 1},
      {"xC\nC x\nn\nd\n4\n", "", 0},
      {"C\n", "", 0},
      {"y\n", "C\nn\nd\n4\n9\n", 3},
      {"", "C\nn\nd\n4\n9\n", 3},
      {"n\nd\n4\nC\n", "n\n", 2},
      {"x\nC\n", "C\nC\n", 1},
      {longRecord, "", 3},
  };
  for (const Case& c : cases) {
    ListArena arena;
    StringList nodes = listOfLines(concat({c.lines, c.after}));
    StringList after = listOfLines(c.after);
    for (std::string_view wanted : {"4", "C"}) {
      auto equals = [wanted](std::string_view value) {
        return value == wanted;
      };
      std::ostringstream byNodes;
      bool printed =
          printCandidates(nodes.head, "C", c.offset, equals, byNodes);
      for (const Reading& way : readings(c.lines, {0, 1, 2, 3, 7, 64})) {
        std::ostringstream byLines;
        std::string where =
            std::string(c.lines) + "|" + std::string(c.after) + " " + way.what;
        EXPECT_EQ(printCandidates(LinesThenNodes(way.lines, after.head), "C",
                                  c.offset, equals, byLines),
                  printed)
            << where;
        EXPECT_EQ(byLines.str(), byNodes.str()) << where;
      }
    }
  }
}

// A listing whose memory runs out while it searches must print byte for
// byte what it prints with memory: where there is no room to gather what
// a read again in pieces finds, the bytes loaded are searched as they
// print; where there is none for a run's finds, the nodes are walked. The
// listings hold megabytes, and no request of a megabyte is granted.
TEST(WalksTest, ListingsWithoutMemoryPrintAsWithIt) {
  std::string places;
  std::string reviews;
  for (int i = 0; places.size() < (std::size_t{8} << 20); ++i) {
    std::string name = "name " + std::to_string(i);
    places +=
        concat({"Lisboa\n", name, "\nd\n", i % 7 == 0 ? "3" : "4", "\n9\n"});
    reviews += concat({"Lisboa\nTivoli\n4\n", name, "\n"});
  }
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  auto isFour = [](std::string_view value) { return value == "4"; };
  struct Case {
    const char* what;
    std::function<bool(std::ostream&)> listing;
  };
  // The run walks only the nodes of its own list; the lines read again
  // have none after them.
  ListArena arena;
  StringList run = listOfLines(places);
  arena.lineRuns.add(run.head, valuesOf(run.head).size());
  const Case cases[] = {
      {"places read again in pieces",
       [&](std::ostream& out) {
         return printCandidates(
             LinesThenNodes(readInPieces(places, kPiece, false), nullptr),
             "Lisboa", 3, isFour, out);
       }},
      {"reviews read again in pieces",
       [&](std::ostream& out) {
         return printPairBlocks(
             LinesThenNodes(readInPieces(reviews, kPiece, false), nullptr),
             "Lisboa", "Tivoli", out);
       }},
      {"places in a run of lines",
       [&](std::ostream& out) {
         return printCandidates(run.head, "Lisboa", 3, isFour, out);
       }},
  };
  for (const Case& c : cases) {
    ReservedOutput withMemory(std::size_t{32} << 20);
    std::ostream shownWithMemory(&withMemory);
    EXPECT_TRUE(c.listing(shownWithMemory)) << c.what;
    ASSERT_GT(withMemory.text().size(), std::size_t{2} << 20) << c.what;
    ReservedOutput without(std::size_t{32} << 20);
    std::ostream shownWithout(&without);
    RefusedMemory refused(std::size_t{1} << 20);
    EXPECT_TRUE(c.listing(shownWithout)) << c.what;
    EXPECT_GT(refused.refused(), 0) << c.what;
    EXPECT_TRUE(without.text() == withMemory.text())
        << c.what << ": " << without.text().size() << " bytes against "
        << withMemory.text().size();
  }
}

// The checks of adding and rating, over a file's bytes and the places
// handed over after them, must answer as the same values as nodes do: a
// pair at the first line, inside, across the seam, in the nodes, across
// records; values only part of a line, empty ones, ones holding a LF.
TEST(WalksTest, ChecksInLinesThenNodesAnswerAsNodesDo) {
  const PairCase cases[] = {
      {"C\nN\nd\n4\n9\n", "", "C", "N"},
      {"x\ny\nC\nN\n", "", "C", "N"},
      {"x\ny\nC\n", "N\nd\n", "C", "N"},
      {"x\ny\nC\n", "M\nC\nN\n", "C", "N"},
      {"x\nN\nC\n", "x\n", "C", "N"},
      {"xC\nNx\nCN\n", "", "C", "N"},
      {"C\nNx\n", "", "C", "N"},
      {"a\nbC\n", "N\n", "C", "N"},
      {"\n\n", "", "", ""},
      {"a\n", "\n", "a", ""},
      {"C\nN\n", "", "C\nN", "N"},
      {"C\nN\n", "", "C", "N\n"},
      {"Lisboa-longa\nTivoli-longo\n", "", "Lisboa-longa", "Tivoli-longo"},
      {"1\n2\n3\n4\nLisboa-longa\n", "Tivoli-longo\n", "Lisboa-longa",
       "Tivoli-longo"},
      {"", "C\nN\n", "C", "N"},
      {"", "", "C", "N"},
  };
  for (const PairCase& c : cases) {
    ListArena arena;
    StringList nodes = listOfLines(concat({c.lines, c.after}));
    StringList after = listOfLines(c.after);
    for (const Reading& way : readings(c.lines, {0, 1, 2, 3, 5, 64})) {
      LinesThenNodes list(way.lines, after.head);
      std::string where =
          std::string(c.lines) + "|" + std::string(c.after) + " " + way.what;
      EXPECT_EQ(holdsPair(list, c.first, c.second),
                walkContainsPair(c.first, c.second, nodes.head))
          << where;
      for (std::string_view value : {c.first, c.second}) {
        EXPECT_EQ(holdsValue(list, value), walkContainsValue(value, nodes.head))
            << value << " in " << where;
      }
    }
  }
}

TEST(WalksTest, PriceValueReadsLikeAtoiAndSaturates) {
  struct Case {
    std::string text;
    int32_t value;
  } cases[] = {
      {"120", 120},
      {"75.50", 75},
      {"15 euros", 15},
      {"€20", 0},
      {"Preco", 0},
      {"", 0},
      {"  \t42", 42},
      {"+7", 7},
      {"-13abc", -13},
      {"- 5", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"99999999999999999999999999", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-99999999999999999999999999", -2147483647 - 1},
      {std::string("1\0"
                   "2",
                   3),
       1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(priceValue(c.text), c.value) << c.text;
  }
}

// A file of more than a stretch is searched on threads, a stretch each:
// finds, records and blocks on either side of where one stretch ends and
// the next starts, or cut by it, must list as the nodes do. The records sit
// where the stretches meet, moved a byte at a time across that place.
TEST(WalksTest, WalksOverStretchesListAsNodesDo) {
  const std::string cluster = "C\nN\n4\nC\n9\nC\nN\nC\nN\n4\n4\nC\n";
  const std::string filler = "filler value, filler value\n";
  constexpr std::size_t kStretches = 2;
  constexpr std::size_t kHalf = std::size_t{1} << 20;  // a stretch at least
  std::string before;
  while (before.size() + cluster.size() < kHalf) before += filler;
  std::string after = before;
  for (std::size_t shift = 0; shift <= cluster.size() + 2; ++shift) {
    // The stretches meet at half the bytes with a LF put before them: the
    // same place in each, while the cluster moves from after it to it.
    std::string lines = concat({std::string(shift, 'p'), "\n", before, cluster,
                                std::string(cluster.size() + 2 - shift, 'q'),
                                "\n", after, "C\nN\n"});
    ASSERT_GE(lines.size() + 1, kStretches * kHalf);
    ListArena arena;
    StringList nodes = listOfLines(concat({lines, "4\n9\n"}));
    StringList handed = listOfLines("4\n9\n");
    for (const Reading& way : readings(lines, {0, 1000, 65536})) {
      LinesThenNodes list(way.lines, handed.head);
      std::string where =
          "shifted by " + std::to_string(shift) + " " + way.what;
      for (int offset : {1, 2, 3}) {
        auto four = [](std::string_view value) { return value == "4"; };
        std::ostringstream byNodes, byLines;
        EXPECT_EQ(printCandidates(list, "C", offset, four, byLines),
                  printCandidates(nodes.head, "C", offset, four, byNodes))
            << where;
        EXPECT_EQ(byLines.str(), byNodes.str()) << where;
      }
      std::ostringstream byNodes, byLines;
      EXPECT_EQ(printPairBlocks(list, "C", "N", byLines),
                printPairBlocks(nodes.head, "C", "N", byNodes))
          << where;
      EXPECT_EQ(byLines.str(), byNodes.str()) << where;
      for (auto [first, second] :
           {std::pair{"9", "C"}, {"4", "4"}, {"N", "4"}, {"C", "9"}}) {
        EXPECT_TRUE(holdsPair(list, first, second)) << where;
      }
      EXPECT_FALSE(holdsPair(list, "9", "N")) << where;
      EXPECT_TRUE(holdsValue(list, "9")) << where;
      EXPECT_TRUE(holdsValue(list, "filler value, filler value")) << where;
      EXPECT_FALSE(holdsValue(list, "zz")) << where;
    }
  }
}

// A read again that says it did not read the bytes loaded (the lease went
// while it read) may have handed over another's bytes: the walks answer
// from the bytes loaded, at every size a search splits its work at (none,
// its first look alone, stretches on threads).
TEST(WalksTest, BytesReadAgainCountOnlyWhereTheReadHeld) {
  const std::string record = "Faro\nname\nd\n4\n9\n";
  for (std::size_t size :
       {std::size_t{100} << 10, std::size_t{600} << 10, std::size_t{3} << 20}) {
    std::string loaded;
    while (loaded.size() < size) loaded += record;
    // Another's bytes: a place and a pair at the start, in the middle and
    // at the end that the loaded bytes never held.
    std::string changed = loaded;
    const std::string planted = "Z\nY\n4\n4\n4\n";
    for (std::size_t at :
         {std::size_t{0}, loaded.size() / 2 / record.size() * record.size(),
          loaded.size() - record.size()}) {
      changed.replace(at, planted.size(), planted);
    }
    ASSERT_EQ(changed.size(), loaded.size());
    LoadedLines lines{
        loaded, [&changed](std::size_t from, const auto& visit) {
          for (std::size_t at = from; at < changed.size(); at += 4096) {
            if (!visit(std::string_view(changed).substr(at, 4096))) break;
          }
          return false;
        }};
    LinesThenNodes list(lines, nullptr);
    std::string where = std::to_string(size) + " bytes";
    EXPECT_FALSE(holdsValue(list, "Z")) << where;
    EXPECT_FALSE(holdsPair(list, "Z", "Y")) << where;
    EXPECT_TRUE(holdsPair(list, "Faro", "name")) << where;
    ListArena arena;
    StringList nodes = listOfLines(loaded);
    auto four = [](std::string_view value) { return value == "4"; };
    std::ostringstream byNodes, byLines;
    EXPECT_EQ(printCandidates(list, "Z", 2, four, byLines),
              printCandidates(nodes.head, "Z", 2, four, byNodes))
        << where;
    EXPECT_EQ(printPairBlocks(list, "Z", "Y", byLines),
              printPairBlocks(nodes.head, "Z", "Y", byNodes))
        << where;
    EXPECT_EQ(byLines.str(), byNodes.str()) << where;
  }
}

// A listing of a city most of whose places do not qualify keeps only what
// it prints: the candidates turned down on the way cost no room. The last
// stretch is searched on this thread, where room is refused.
TEST(WalksTest, CandidatesTurnedDownCostNoRoom) {
  std::string places;
  for (int i = 0; places.size() < (std::size_t{6} << 20); ++i) {
    places += concat({"Lisboa\nname ", std::to_string(i), "\nd\n",
                      i % 10000 == 0 ? "4" : "3", "\n9\n"});
  }
  LinesThenNodes list(readInPieces(places, std::size_t{64} << 10, false),
                      nullptr);
  auto four = [](std::string_view value) { return value == "4"; };
  std::ostringstream withMemory;
  EXPECT_TRUE(printCandidates(list, "Lisboa", 3, four, withMemory));
  std::ostringstream without;
  RefusedMemory refused(std::size_t{64} << 10);
  EXPECT_TRUE(printCandidates(list, "Lisboa", 3, four, without));
  EXPECT_EQ(refused.refused(), 0);
  EXPECT_EQ(without.str(), withMemory.str());
}
