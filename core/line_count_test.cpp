#include "core/line_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// Every length around the 64-byte blocks and the 255-block rounds, with line
// ends dense, sparse and at both edges.
TEST(LineCountTest, CountsEveryLineEndOfAnyLength) {
  for (std::size_t size : {0, 1, 63, 64, 65, 255 * 64 - 1, 255 * 64,
                           255 * 64 + 1, 3 * 255 * 64 + 17}) {
    for (std::size_t every : {1, 2, 13, 1000}) {
      std::string text(size, 'x');
      for (std::size_t i = 0; i < size; i += every) text[i] = '\n';
      if (size > 0) text.back() = '\n';
      EXPECT_EQ(countLineEnds(text), static_cast<std::size_t>(std::count(
                                         text.begin(), text.end(), '\n')))
          << size << " bytes, a line end every " << every;
    }
  }
}
