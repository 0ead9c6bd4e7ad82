#include "storage/fingerprint.h"

#include <gtest/gtest.h>

#include <string>

// The save hashes a file piece by piece as it writes it, the journal's
// reader hashes it whole: both must agree wherever the pieces were cut.
TEST(FingerprintTest, PiecesOfAnySizeGiveTheWholeFingerprint) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7 + i / 13);
  const Fingerprint whole = fingerprintOf(bytes);
  EXPECT_EQ(whole.size, bytes.size());
  for (std::size_t piece : {1, 3, 8, 31, 32, 33, 64, 999}) {
    ContentHasher hasher;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      hasher.update(std::string_view(bytes).substr(at, piece));
    }
    EXPECT_EQ(hasher.finish(), whole) << "pieces of " << piece;
  }
}

TEST(FingerprintTest, ContentsThatDifferHaveDifferentFingerprints) {
  const std::string base(100, 'a');
  EXPECT_NE(fingerprintOf(""), fingerprintOf(std::string(1, '\0')));
  EXPECT_NE(fingerprintOf(base), fingerprintOf(base + "a"));
  // One byte changed, at each place a lane or a block could hide it.
  for (std::size_t at : {0, 7, 8, 31, 32, 63, 96, 99}) {
    std::string changed = base;
    changed[at] = 'b';
    EXPECT_NE(fingerprintOf(changed).hash, fingerprintOf(base).hash) << at;
  }
  // The same bytes in another order.
  EXPECT_NE(fingerprintOf("ab\ncd\n").hash, fingerprintOf("cd\nab\n").hash);
}
