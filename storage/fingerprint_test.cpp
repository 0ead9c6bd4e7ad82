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
  EXPECT_EQ(ContentHasher().finish(), fingerprintOf(""));
}

TEST(FingerprintTest, ContentsThatDifferHaveDifferentFingerprints) {
  const std::string base(100, 'a');
  EXPECT_NE(fingerprintOf(""), fingerprintOf(std::string(1, '\0')));
  EXPECT_NE(fingerprintOf(base), fingerprintOf(base + "a"));
  for (std::size_t at : {0, 7, 8, 31, 32, 63, 96, 99}) {
    std::string changed = base;
    changed[at] = 'b';
    Fingerprint one = fingerprintOf(changed), other = fingerprintOf(base);
    EXPECT_TRUE(one.high != other.high && one.low != other.low) << at;
  }
  EXPECT_NE(fingerprintOf("ab\ncd\n"), fingerprintOf("cd\nab\n"));
}

// Journals of the earlier format must still match the files they were
// written for: the legacy hash gives exactly what that format stored.
TEST(FingerprintTest, TheLegacyHashIsTheOneEarlierJournalsHold) {
  struct Case {
    std::string_view bytes;
    uint64_t hash;
  } cases[] = {
      {"", 0x81ef2bc7f9a706d3ull},
      {"Faro\nMar\n", 0x8c118d4322f42f61ull},
      {"0123456789abcdef0123456789abcdefXYZ\n", 0xd1434cda4a0636b4ull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(legacyFingerprintOf(c.bytes),
              (Fingerprint{c.bytes.size(), 0, c.hash}))
        << c.bytes;
  }
}
