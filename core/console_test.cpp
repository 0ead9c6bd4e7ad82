#include "core/console.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/session.h"

namespace {

std::vector<std::string> readAllLines(const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  Console console(in, out);
  std::vector<std::string> lines;
  std::string line;
  while (console.readLine(line)) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(ConsoleTest, ReadLineDropsTheLineEndAndOnlyIt) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\nb\n", {"a", "b"}},
      {"last", {"last"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"x\r", {"x"}},
      {"y\r\r\n\r\r", {"y", ""}},
      {"a\rb\n", {"a\rb"}},
      {" padded \n", {" padded "}},
      {std::string("nul\0byte\n", 9), {std::string("nul\0byte", 8)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readAllLines(c.input), c.lines) << c.input;
  }
}

TEST(ConsoleTest, AskPrintsThePromptBeforeReading) {
  OperationResult result = runOperation("Lisboa\nrest", [](Console& console) {
    std::string answer;
    EXPECT_TRUE(console.ask("Cidade: ", answer));
    EXPECT_EQ(answer, "Lisboa");
    return Outcome::kDone;
  });
  EXPECT_EQ(result.out, "Cidade: ");
  EXPECT_EQ(result.unread, "rest");
}

TEST(ConsoleTest, ReadWholeNumberReadsLikeAFormattedRead) {
  struct Case {
    std::string input;
    NumberRead read;
    int32_t value;
    std::string unread;
  } cases[] = {
      {"42\n", NumberRead::kOk, 42, "\n"},
      {" \n\t-17 rest\n", NumberRead::kOk, -17, " rest\n"},
      {"+5x\n", NumberRead::kOk, 5, "x\n"},
      {"7", NumberRead::kOk, 7, ""},
      {"2147483647\n", NumberRead::kOk, 2147483647, "\n"},
      {"-2147483648\n", NumberRead::kOk, -2147483647 - 1, "\n"},
      {"000000000000000000000000000012\n", NumberRead::kOk, 12, "\n"},
      {"50 100\n", NumberRead::kOk, 50, " 100\n"},
      // Not whole numbers in range: the rest of the line goes too.
      {"2147483648\nnext\n", NumberRead::kBad, 0, "next\n"},
      {"-2147483649\nnext\n", NumberRead::kBad, 0, "next\n"},
      {"123456789012345678901234567890 x\nnext\n", NumberRead::kBad, 0,
       "next\n"},
      {"abc def\nnext\n", NumberRead::kBad, 0, "next\n"},
      {"-\nnext\n", NumberRead::kBad, 0, "next\n"},
      {"- 5\nnext\n", NumberRead::kBad, 0, "next\n"},
      {"+-5\n", NumberRead::kBad, 0, ""},
      {std::string("\0"
                   "5\n",
                   3),
       NumberRead::kBad, 0, ""},
      {"abc", NumberRead::kBad, 0, ""},
      // End of input before a number.
      {"", NumberRead::kEnded, 0, ""},
      {"  \n\n", NumberRead::kEnded, 0, ""},
      {"-", NumberRead::kEnded, 0, ""},
  };
  for (const Case& c : cases) {
    int32_t value = 0;
    NumberRead read = NumberRead::kOk;
    OperationResult result = runOperation(c.input, [&](Console& console) {
      read = console.readWholeNumber(value);
      return Outcome::kDone;
    });
    EXPECT_EQ(read, c.read) << c.input;
    if (c.read == NumberRead::kOk) {
      EXPECT_EQ(value, c.value) << c.input;
    }
    EXPECT_EQ(result.unread, c.unread) << c.input;
  }
}
