// Finding lines in text at the speed of reading it: the lines a search
// wants are found by their bytes, with the line ends around them, and a
// large text is searched in pieces on threads of their own.

#ifndef REVIEWS_CORE_LINE_SEARCH_H_
#define REVIEWS_CORE_LINE_SEARCH_H_

#include <cstddef>
#include <string_view>
#include <vector>

// A line found: its place in lines from the start of the text, and in
// bytes.
struct LineFound {
  std::size_t line;
  std::size_t offset;
};

// Every line of `text` (LF-ended lines) after the first at which `lines`
// begins: one or more lines, each with its LF. In order.
std::vector<LineFound> linesBeginning(std::string_view text,
                                      std::string_view lines);

// The same, for the lines whose LF before them lies in the first `upTo`
// bytes of `text` alone, so that a long text can be searched a stretch at
// a time; `lineEnds` is set to how many LF bytes those `upTo` hold.
std::vector<LineFound> linesBeginning(std::string_view text,
                                      std::string_view lines, std::size_t upTo,
                                      std::size_t& lineEnds);

#endif  // REVIEWS_CORE_LINE_SEARCH_H_
