#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "accounts/user.h"

namespace {

constexpr std::size_t kPasswordLength = 6;
constexpr unsigned kLettersDrawn = 20;  // A to T
// The largest multiple of twenty a byte can hold. Bytes from here on are
// thrown away, so that every letter is drawn equally often.
constexpr unsigned kFairBytes = 240;

// Fills `bytes` from the kernel's cryptographic source. A password without
// real randomness would be worse than no password, so failing that the
// program stops.
void fillRandom(unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t got = getrandom(bytes, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::ifstream source("/dev/urandom", std::ios::binary);
      if (source.read(reinterpret_cast<char*>(bytes),
                      static_cast<std::streamsize>(size))) {
        return;
      }
      std::cerr << "reviews: no random source: " << std::strerror(errno)
                << '\n';
      std::abort();
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
}

}  // namespace

std::string User::generatePassword() {
  std::string letters;
  while (letters.size() < kPasswordLength) {
    unsigned char bytes[16];
    fillRandom(bytes, sizeof bytes);
    for (unsigned char byte : bytes) {
      if (byte < kFairBytes && letters.size() < kPasswordLength) {
        letters += gerarLetras[byte % kLettersDrawn];
      }
    }
  }
  return letters;
}
