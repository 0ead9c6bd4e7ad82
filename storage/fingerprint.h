// What a file's content is: its size and a 128-bit XXH3 hash of its bytes.
// The journal keeps the fingerprints of the data files as they were loaded
// and as a save is about to write them, so that a later run can tell which
// of the two a file now holds. Not a defence against someone who forges
// content on purpose: only against mixing up two states of a file.
//
// The hash is unseeded, since fingerprints are stored and compared across
// runs. Journals of the earlier format hold a 64-bit hash of a function of
// this program's own; legacyFingerprintOf still computes it, for reading
// those journals back.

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
