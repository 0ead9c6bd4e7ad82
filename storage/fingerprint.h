// What a file's content is, in 16 bytes: its size and a 64-bit hash of its
// bytes. The journal keeps the fingerprints of the data files as they were
// loaded and as a save is about to write them, so that a later run can tell
// which of the two a file now holds. Not a defence against someone who
// forges content on purpose: only against mixing up two states of a file.

#ifndef REVIEWS_STORAGE_FINGERPRINT_H_
#define REVIEWS_STORAGE_FINGERPRINT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

struct Fingerprint {
  uint64_t size = 0;
  uint64_t hash = 0;

  bool operator==(const Fingerprint&) const = default;
};

// Hashes bytes given in pieces of any size: the result depends only on the
// bytes, never on where the pieces were cut.
class ContentHasher {
 public:
  ContentHasher();

  void update(std::string_view bytes);
  Fingerprint finish() const;

 private:
  static constexpr std::size_t kBlock = 32;  // four lanes of eight bytes

  void mixBlock(const unsigned char* block);

  std::array<uint64_t, 4> lanes_;
  unsigned char pending_[kBlock];
  std::size_t pendingSize_ = 0;
  uint64_t size_ = 0;
};

Fingerprint fingerprintOf(std::string_view bytes);

#endif  // REVIEWS_STORAGE_FINGERPRINT_H_
