// A random source that never answers, as a kernel without one: for the
// tests of what a run does when it cannot draw a password or an identity.

#ifndef REVIEWS_TESTING_NO_RANDOMNESS_H_
#define REVIEWS_TESTING_NO_RANDOMNESS_H_

#include <cerrno>
#include <span>

#include "core/random_source.h"
#include "core/status.h"

class NoRandomness : public RandomSource {
 public:
  explicit NoRandomness(int error = ENOSYS) : error_(error) {}
  Status fill(std::span<unsigned char>) override {
    ++calls;
    return Status("draw", "random bytes", error_);
  }
  int calls = 0;

 private:
  int error_;
};

#endif  // REVIEWS_TESTING_NO_RANDOMNESS_H_
