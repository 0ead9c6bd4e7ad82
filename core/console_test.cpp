#include "core/console.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "testing/session.h"

namespace {

std::vector<std::string> readAllLines(const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  Console console(in, out);
  std::vector<std::string> lines;
  std::string line;
  while (console.readLine(line) == ReadEnd::kAnswer) lines.push_back(line);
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
    EXPECT_EQ(console.ask("Cidade: ", answer), ReadEnd::kAnswer);
    EXPECT_EQ(answer, "Lisboa");
    return Outcome::kDone;
  });
  EXPECT_EQ(result.out, "Cidade: ");
  EXPECT_EQ(result.unread, "rest");
}

TEST(ConsoleTest, ReadWholeNumberReadsLikeAFormattedRead) {
  struct Case {
    std::string input;
    ReadEnd end;
    std::optional<int32_t> value;  // nothing: the answer is no number
    std::string unread;
  } cases[] = {
      {"42\n", ReadEnd::kAnswer, 42, "\n"},
      {" \n\t-17 rest\n", ReadEnd::kAnswer, -17, " rest\n"},
      {"+5x\n", ReadEnd::kAnswer, 5, "x\n"},
      {"7", ReadEnd::kAnswer, 7, ""},
      {"2147483647\n", ReadEnd::kAnswer, 2147483647, "\n"},
      {"-2147483648\n", ReadEnd::kAnswer, -2147483647 - 1, "\n"},
      {"000000000000000000000000000012\n", ReadEnd::kAnswer, 12, "\n"},
      {"50 100\n", ReadEnd::kAnswer, 50, " 100\n"},
      // Not whole numbers in range: the rest of the line goes too.
      {"2147483648\nnext\n", ReadEnd::kAnswer, std::nullopt, "next\n"},
      {"-2147483649\nnext\n", ReadEnd::kAnswer, std::nullopt, "next\n"},
      {"123456789012345678901234567890 x\nnext\n", ReadEnd::kAnswer,
       std::nullopt, "next\n"},
      {"abc def\nnext\n", ReadEnd::kAnswer, std::nullopt, "next\n"},
      {"-\nnext\n", ReadEnd::kAnswer, std::nullopt, "next\n"},
      {"- 5\nnext\n", ReadEnd::kAnswer, std::nullopt, "next\n"},
      {"+-5\n", ReadEnd::kAnswer, std::nullopt, ""},
      {std::string("\0"
                   "5\n",
                   3),
       ReadEnd::kAnswer, std::nullopt, ""},
      {"abc", ReadEnd::kAnswer, std::nullopt, ""},
      // End of input before a number.
      {"", ReadEnd::kEnded, std::nullopt, ""},
      {"  \n\n", ReadEnd::kEnded, std::nullopt, ""},
      {"-", ReadEnd::kEnded, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::optional<int32_t> value;
    ReadEnd end = ReadEnd::kAnswer;
    OperationResult result = runOperation(c.input, [&](Console& console) {
      end = console.readWholeNumber(value);
      return Outcome::kDone;
    });
    EXPECT_EQ(end, c.end) << c.input;
    EXPECT_EQ(value, c.value) << c.input;
    EXPECT_EQ(result.unread, c.unread) << c.input;
  }
}
