#include "core/line_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Line by line: the reference the search is held to, as line and offset.
std::vector<std::size_t> lineByLine(std::string_view text,
                                    std::string_view lines) {
  std::vector<std::size_t> found;
  std::size_t line = 0;
  for (std::size_t at = 0; at < text.size(); ++line) {
    if (line > 0 && text.substr(at, lines.size()) == lines) {
      found.push_back(line);
      found.push_back(at);
    }
    at = text.find('\n', at) + 1;
  }
  return found;
}

std::vector<std::size_t> searched(std::string_view text,
                                  std::string_view lines) {
  std::vector<std::size_t> found;
  for (LineFound each : linesBeginning(text, lines)) {
    found.push_back(each.line);
    found.push_back(each.offset);
  }
  return found;
}

}  // namespace

// A text large enough to be searched in pieces, with finds on every side
// of where the pieces meet, ones that overlap, and empty values.
TEST(LineSearchTest, FindsWhatALineByLineSearchFinds) {
  std::string text;
  for (int i = 0; text.size() < (std::size_t{3} << 20); ++i) {
    text += "a\nb\n\nab\na\n";
    if (i % 7 == 0) text += "a\na\na\n";
  }
  std::string small = "a\nb\n\nab\na\n";
  for (std::string_view lines :
       {"a\n", "\n", "a\nb\n", "b\n\n", "a\na\n", "ab\n", "b\n", "x\n"}) {
    EXPECT_EQ(searched(text, lines), lineByLine(text, lines)) << lines;
    EXPECT_EQ(searched(small, lines), lineByLine(small, lines)) << lines;
  }
  EXPECT_TRUE(linesBeginning("", "a\n").empty());
  EXPECT_TRUE(linesBeginning("a\n", "a\n").empty());  // the first line is not
}
