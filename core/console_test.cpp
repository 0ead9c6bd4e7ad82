#include "core/console.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "testing/scripted_reader.h"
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
    EXPECT_EQ(console.ask("City: ", answer), ReadEnd::kAnswer);
    EXPECT_EQ(answer, "Lisboa");
    return Outcome::kDone;
  });
  EXPECT_EQ(result.out, "City: ");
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

// Only the LF right after a number goes, and only after the read that left
// it: a blank, a CR or anything else after the number stays, as does what
// a later read left; a line yet to come is never touched.
TEST(ConsoleTest, OnlyTheLineEndANumberLeftIsDropped) {
  struct Case {
    const char* input;
    bool thenLine;  // a line is read after the number
    bool dropped;
    std::string unread;
  } cases[] = {
      {"42\nnext\n", false, true, "next\n"},
      {"42\n\n", false, true, "\n"},
      {"42 \n", false, false, " \n"},
      {"42\r\n", false, false, "\r\n"},
      {"42x\n", false, false, "x\n"},
      {"42", false, false, ""},
      {"abc\nnext\n", false, false, "next\n"},
      {"42\n\nnext\n", true, false, "\nnext\n"},
  };
  for (const Case& c : cases) {
    bool dropped = false;
    OperationResult result = runOperation(c.input, [&](Console& console) {
      std::optional<int32_t> value;
      console.readWholeNumber(value);
      std::string line;
      if (c.thenLine) console.readLine(line);
      dropped = console.dropLineEndAfterNumber();
      return Outcome::kDone;
    });
    EXPECT_EQ(dropped, c.dropped) << c.input;
    EXPECT_EQ(result.unread, c.unread) << c.input;
  }
}

// Through a reader that shows the prompts, each read says how it ended: a
// cancel leaves the input ready for the next read, the end of input stays,
// and a whole number leaves the rest of its line, which the reader is told
// of, to answer the next prompt.
TEST(ConsoleTest, EachReadThroughAReaderSaysHowItEnded) {
  const std::string cancel(ScriptedReader::kCancel);
  struct Read {
    bool number;
    ReadEnd end;
    std::string got;      // the line, the number, or "-" for no number
    std::string pending;  // what the reader was told was left
  };
  struct Case {
    const char* what;
    std::vector<std::string> script;
    std::vector<Read> reads;
  } cases[] = {
      {"a line, then the end",
       {"Faro"},
       {{false, ReadEnd::kAnswer, "Faro", ""},
        {false, ReadEnd::kEnded, "", ""},
        {true, ReadEnd::kEnded, "-", ""}}},
      {"a cancel, then the next line",
       {cancel, "Faro"},
       {{false, ReadEnd::kCancelled, "", ""},
        {false, ReadEnd::kAnswer, "Faro", ""}}},
      {"two bounds on one line",
       {"10 20"},
       {{true, ReadEnd::kAnswer, "10", ""},
        {true, ReadEnd::kAnswer, "20", " 20\n"},
        {false, ReadEnd::kAnswer, "", "\n"}}},
      {"a bound cancelled, then typed",
       {cancel, "5"},
       {{true, ReadEnd::kCancelled, "-", ""},
        {true, ReadEnd::kAnswer, "5", ""}}},
      {"a bound after empty lines",
       {"", "", "7"},
       {{true, ReadEnd::kAnswer, "7", ""}}},
      {"no number: its line goes",
       {"abc 5", "6"},
       {{true, ReadEnd::kAnswer, "-", ""}, {true, ReadEnd::kAnswer, "6", ""}}},
      {"a cancel at the end of a bound's line",
       {"5", cancel, "Faro"},
       {{true, ReadEnd::kAnswer, "5", ""},
        {false, ReadEnd::kAnswer, "", "\n"},
        {false, ReadEnd::kCancelled, "", ""},
        {false, ReadEnd::kAnswer, "Faro", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedReader reader(c.script);
    std::ostringstream out;
    Console console(reader, out);
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      SCOPED_TRACE(i);
      const Read& want = c.reads[i];
      std::string got;
      ReadEnd end;
      if (want.number) {
        std::optional<int32_t> value;
        end = console.askWholeNumber("Min: ", value);
        got = value ? std::to_string(*value) : "-";
      } else {
        end = console.ask("City: ", got);
      }
      EXPECT_EQ(end, want.end);
      EXPECT_EQ(got, want.got);
      ASSERT_EQ(reader.asked().size(), i + 1);
      EXPECT_EQ(reader.asked()[i].pending, want.pending);
    }
    EXPECT_EQ(out.str(), "");  // the reader shows every prompt
  }
}
