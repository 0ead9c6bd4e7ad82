#include "accounts/user.h"
#include "core/random_source.h"

namespace {

constexpr std::size_t kPasswordLength = 6;
constexpr unsigned kLettersDrawn = 20;  // A to T
// The largest multiple of twenty a byte can hold. Bytes from here on are
// thrown away, so that every letter is drawn equally often.
constexpr unsigned kFairBytes = 240;

}  // namespace

// A password without real randomness would be worse than none, so a source
// that fails gives no password at all.
std::string User::generatePassword(Status& failure) {
  std::string letters;
  while (letters.size() < kPasswordLength) {
    unsigned char bytes[16];
    if (Status drawn = passwordSource().fill(bytes); drawn.failed()) {
      failure = Status("generate", "a password", drawn.error, drawn.reason);
      return "";
    }
    for (unsigned char byte : bytes) {
      if (byte < kFairBytes && letters.size() < kPasswordLength) {
        letters += gerarLetras[byte % kLettersDrawn];
      }
    }
  }
  return letters;
}
