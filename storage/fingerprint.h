// What a file's content is: its size and an unseeded 128-bit XXH3 hash of
// its bytes, the same in every run, so that a journal's marks can tell two
// states of a file apart (doc/storage.md, "Entries and marks"); and the
// 64-bit hash journals of version 0 were written with, to read them back.

#ifndef REVIEWS_STORAGE_FINGERPRINT_H_
#define REVIEWS_STORAGE_FINGERPRINT_H_

#include <xxhash.h>

#include <cstdint>
#include <string_view>

struct Fingerprint {
  uint64_t size = 0;
  uint64_t high = 0;
  uint64_t low = 0;  // a legacy fingerprint's whole hash

  bool operator==(const Fingerprint&) const = default;
};

// Hashes bytes given in pieces of any size, so that a save can hash a file
// as it writes it: the result depends only on the bytes, never on where the
// pieces were cut.
class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void update(std::string_view bytes);
  Fingerprint finish() const;

 private:
  XXH3_state_t* state_;  // the library's own, kept opaque
  uint64_t size_ = 0;
};

Fingerprint fingerprintOf(std::string_view bytes);

// The fingerprint of the earlier journal format: a size and a 64-bit hash.
Fingerprint legacyFingerprintOf(std::string_view bytes);

// The checksum of one journal entry: 64-bit XXH3, unseeded.
uint64_t checksumOf(std::string_view bytes);

#endif  // REVIEWS_STORAGE_FINGERPRINT_H_
