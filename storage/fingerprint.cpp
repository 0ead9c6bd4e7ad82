/*
 * Fingerprints content whole or piece by piece, both through unseeded 128-bit XXH3, so that the
 * two ways agree. Beside them stand a 64-bit checksum and the earlier format's hash, whose
 * constants and order of steps must stay as they are, or marks already stored would no longer
 * match.
 */
#include "storage/fingerprint.h"

#include <new>

namespace {

// The hash journals of the earlier format were written with. Kept only to
// read them back; nothing new is written with it.
constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kSecond = 0xC2B2AE3D27D4EB4Full;
constexpr std::size_t kLegacyBlock = 32;  // four lanes of eight bytes

// `bits` must be 1 to 63: with 0 the right shift would be by 64, which is undefined.
uint64_t rotate(uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

// Reads eight bytes lowest first whatever the machine's byte order: 01 02 and six zeros give
// 0x0201.
uint64_t loadWord(const unsigned char* bytes) {
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];
  return word;
}

uint64_t avalanche(uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDull;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53ull;
  value ^= value >> 33;
  return value;
}

uint64_t legacyHash(std::string_view bytes) {
  uint64_t lanes[4] = {kMultiplier, kSecond, ~kMultiplier, ~kSecond};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  // Whole blocks feed the lanes, the rest goes in byte by byte below: of 36 bytes, one block and
  // `left` = 4.
  for (; left >= kLegacyBlock; data += kLegacyBlock, left -= kLegacyBlock) {
    for (int lane = 0; lane < 4; ++lane) {
      uint64_t word = loadWord(data + lane * 8);
      lanes[lane] = rotate(lanes[lane] + word * kSecond, 31) * kMultiplier;
    }
  }
  uint64_t hash = bytes.size() * kMultiplier;
  for (uint64_t lane : lanes)
    hash = rotate(hash ^ avalanche(lane), 27) * kSecond;
  for (std::size_t i = 0; i < left; ++i) hash = (hash ^ data[i]) * kMultiplier;
  return avalanche(hash ^ left);
}

}  // namespace

ContentHasher::ContentHasher() : state_(XXH3_createState()) {
  // The destructor does not run after this throw, and there is no state to free.
  if (state_ == nullptr) throw std::bad_alloc();
  XXH3_128bits_reset(state_);
}

ContentHasher::~ContentHasher() { XXH3_freeState(state_); }

void ContentHasher::update(std::string_view bytes) {
  if (bytes.empty()) return;  // an empty view may carry no pointer at all
  size_ += bytes.size();
  XXH3_128bits_update(state_, bytes.data(), bytes.size());
}

// The digest leaves the state unchanged, so more bytes may follow and finish() be called again.
Fingerprint ContentHasher::finish() const {
  XXH128_hash_t hash = XXH3_128bits_digest(state_);
  return {size_, hash.high64, hash.low64};
}

Fingerprint fingerprintOf(std::string_view bytes) {
  XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
  return {bytes.size(), hash.high64, hash.low64};
}

Fingerprint legacyFingerprintOf(std::string_view bytes) {
  return {bytes.size(), 0, legacyHash(bytes)};
}

uint64_t checksumOf(std::string_view bytes) {
  return XXH3_64bits(bytes.data(), bytes.size());
}
