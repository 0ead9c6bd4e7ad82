/*
 * Converts between bytes and wide characters under the current LC_CTYPE locale. TypedDecoder holds
 * back bytes until they form a character or fail to; decodeTyped drives it over a whole string,
 * and encodeTyped reverses the result, escapes included.
 */
#include "app/typed_text.h"

#include <climits>
#include <cwchar>

namespace {

constexpr std::size_t kIncomplete = static_cast<std::size_t>(-2);
constexpr std::size_t kInvalid = static_cast<std::size_t>(-1);

bool isEscapedByte(wchar_t c) {
  return c >= kEscapedByte + 0x80 && c <= kEscapedByte + 0xFF;
}

wchar_t escaped(char byte) {
  // Through unsigned char, so that a negative char cannot lower the sum: 0xE9 gives 0xDCE9.
  return static_cast<wchar_t>(kEscapedByte + static_cast<unsigned char>(byte));
}

}  // namespace

void TypedDecoder::add(unsigned char byte, std::wstring& out) {
  pending_ += static_cast<char>(byte);
  while (!pending_.empty()) {
    // Fresh each time, because pending_ is decoded again from its first byte.
    std::mbstate_t state{};
    wchar_t c = 0;
    std::size_t used =
        std::mbrtowc(&c, pending_.data(), pending_.size(), &state);
    if (used == kIncomplete) return;
    // A decoded character in the escape range is refused too, or encodeTyped would shrink its
    // bytes to one. After 0xE9, an 'a' makes the sequence invalid: 0xDCE9 goes out, then 'a'
    // decodes alone.
    if (used == kInvalid || isEscapedByte(c)) {
      // The first byte stands alone; what follows it may start a character.
      out += escaped(pending_.front());
      pending_.erase(0, 1);
      continue;
    }
    out += c;
    pending_.erase(0, used == 0 ? 1 : used);  // 0: the NUL byte
  }
}

void TypedDecoder::finish(std::wstring& out) {
  for (char byte : pending_) out += escaped(byte);
  pending_.clear();
}

std::string encodeTyped(std::wstring_view text) {
  std::string bytes;
  std::mbstate_t state{};
  char buffer[MB_LEN_MAX];
  for (wchar_t c : text) {
    if (isEscapedByte(c)) {
      bytes += static_cast<char>(c - kEscapedByte);
      continue;
    }
    std::size_t made = std::wcrtomb(buffer, c, &state);
    // A failed wcrtomb leaves the state unspecified, hence the reset.
    if (made == kInvalid) {
      // Never the decoding of a byte: there is nothing typed to give back.
      state = std::mbstate_t{};
      continue;
    }
    bytes.append(buffer, made);
  }
  return bytes;
}

std::wstring decodeTyped(std::string_view bytes) {
  TypedDecoder decoder;
  std::wstring text;
  for (char byte : bytes) decoder.add(static_cast<unsigned char>(byte), text);
  decoder.finish(text);
  return text;
}

bool everyByteRoundTrips() {
  for (int b = 0; b <= UCHAR_MAX; ++b) {
    char byte = static_cast<char>(b);
    std::mbstate_t state{};
    wchar_t c = 0;
    std::size_t used = std::mbrtowc(&c, &byte, 1, &state);
    // Byte 0 gives 0 here and passes.
    if (used == kInvalid || used == kIncomplete) return false;
    char back[MB_LEN_MAX];
    std::mbstate_t encoding{};
    if (std::wcrtomb(back, c, &encoding) != 1 || back[0] != byte) return false;
  }
  return true;
}
