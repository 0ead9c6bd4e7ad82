// Where a line's value ends, the same for data files and the console: at
// LF, with the CRs right before it (or before the input's end) part of the
// line end, so a value never ends in CR and reads back the same once saved.

#ifndef REVIEWS_CORE_LINE_END_H_
#define REVIEWS_CORE_LINE_END_H_

#include <string_view>

// `line`, already without its LF, without the CRs at its end.
inline std::string_view withoutLineEnd(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Takes the first line off `rest` and returns it without its LF (but with
// any CRs before it); a last line without a line end counts.
inline std::string_view takeLine(std::string_view& rest) {
  std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

#endif  // REVIEWS_CORE_LINE_END_H_
