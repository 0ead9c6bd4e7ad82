#include "records/walks.h"

#include <gtest/gtest.h>

#include <sstream>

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
