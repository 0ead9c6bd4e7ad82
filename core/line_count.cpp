#include "core/line_count.h"

#include <algorithm>
#include <cstdint>

std::size_t countLineEnds(std::string_view text) {
  // Byte counters side by side, 64 at a time, summed before any can pass
  // 255: a loop the compiler turns into vector compares, several times as
  // fast as finding each line end in turn.
  constexpr std::size_t kWidth = 64;
  constexpr std::size_t kRounds = 255;
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t left = text.size();
  std::size_t total = 0;
  while (left >= kWidth) {
    std::size_t block = std::min(left / kWidth, kRounds) * kWidth;
    std::uint8_t counts[kWidth] = {};
    for (std::size_t i = 0; i < block; i += kWidth) {
      for (std::size_t j = 0; j < kWidth; ++j) counts[j] += at[i + j] == '\n';
    }
    for (std::uint8_t count : counts) total += count;
    at += block;
    left -= block;
  }
  for (std::size_t i = 0; i < left; ++i) total += at[i] == '\n';
  return total;
}
