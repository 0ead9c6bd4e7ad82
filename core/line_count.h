// Counting the lines of a whole file's text at the speed of reading it, so
// that a run knows before parsing how many values its data holds.

#ifndef REVIEWS_CORE_LINE_COUNT_H_
#define REVIEWS_CORE_LINE_COUNT_H_

#include <cstddef>
#include <string_view>

// How many LF bytes `text` holds.
std::size_t countLineEnds(std::string_view text);

#endif  // REVIEWS_CORE_LINE_COUNT_H_
