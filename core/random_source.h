// Where passwords and a run's identity draw their randomness from: the
// kernel's cryptographic source, or in a test a stand-in that fails. A
// source fills the whole buffer or says why it could not; it never hands
// out fewer bytes.

#ifndef REVIEWS_CORE_RANDOM_SOURCE_H_
#define REVIEWS_CORE_RANDOM_SOURCE_H_

#include <span>

#include "core/status.h"

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual Status fill(std::span<unsigned char> bytes) = 0;
};

// getrandom, and /dev/urandom where that call is refused.
RandomSource& systemRandom();

// The source passwords are drawn from: systemRandom(), unless a
// UsingRandomSource has put another in its place.
RandomSource& passwordSource();

// Draws passwords from `source` for as long as it lives.
class UsingRandomSource {
 public:
  explicit UsingRandomSource(RandomSource& source);
  ~UsingRandomSource();
  UsingRandomSource(const UsingRandomSource&) = delete;
  UsingRandomSource& operator=(const UsingRandomSource&) = delete;

 private:
  RandomSource* previous_;
};

#endif  // REVIEWS_CORE_RANDOM_SOURCE_H_
