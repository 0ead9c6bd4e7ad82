#include "storage/fingerprint.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kSecond = 0xC2B2AE3D27D4EB4Full;

uint64_t rotate(uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

uint64_t loadWord(const unsigned char* bytes) {
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];
  return word;
}

// Spreads every bit of `value` over the whole word.
uint64_t avalanche(uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDull;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53ull;
  value ^= value >> 33;
  return value;
}

}  // namespace

ContentHasher::ContentHasher()
    : lanes_{kMultiplier, kSecond, ~kMultiplier, ~kSecond} {}

void ContentHasher::mixBlock(const unsigned char* block) {
  for (std::size_t lane = 0; lane < lanes_.size(); ++lane) {
    uint64_t word = loadWord(block + lane * 8);
    lanes_[lane] = rotate(lanes_[lane] + word * kSecond, 31) * kMultiplier;
  }
}

void ContentHasher::update(std::string_view bytes) {
  if (bytes.empty()) return;  // an empty view may carry no pointer at all
  size_ += bytes.size();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  if (pendingSize_ > 0) {
    std::size_t take = std::min(left, kBlock - pendingSize_);
    std::memcpy(pending_ + pendingSize_, data, take);
    pendingSize_ += take;
    data += take;
    left -= take;
    if (pendingSize_ < kBlock) return;
    mixBlock(pending_);
    pendingSize_ = 0;
  }
  for (; left >= kBlock; data += kBlock, left -= kBlock) mixBlock(data);
  std::memcpy(pending_, data, left);
  pendingSize_ = left;
}

Fingerprint ContentHasher::finish() const {
  uint64_t hash = size_ * kMultiplier;
  for (uint64_t lane : lanes_) hash = rotate(hash ^ avalanche(lane), 27) * kSecond;
  // The bytes after the last whole block, with their count so that a
  // trailing zero byte still changes the hash.
  for (std::size_t i = 0; i < pendingSize_; ++i) {
    hash = (hash ^ pending_[i]) * kMultiplier;
  }
  return {size_, avalanche(hash ^ pendingSize_)};
}

Fingerprint fingerprintOf(std::string_view bytes) {
  ContentHasher hasher;
  hasher.update(bytes);
  return hasher.finish();
}
