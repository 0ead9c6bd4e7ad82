// What is typed at a terminal, as the wide characters the line editor works
// on and back to the very bytes typed. A byte that does not decode becomes
// kEscapedByte + the byte, which encodes back to that byte alone: no byte is
// ever dropped or changed on the way.

#ifndef REVIEWS_APP_TYPED_TEXT_H_
#define REVIEWS_APP_TYPED_TEXT_H_

#include <string>
#include <string_view>

// Lone low surrogates: never the decoding of any valid text.
inline constexpr wchar_t kEscapedByte = 0xDC00;

// Decodes bytes one at a time, as they are typed.
class TypedDecoder {
 public:
  // Takes one byte; appends to `out` the characters it completes.
  void add(unsigned char byte, std::wstring& out);
  // True while the bytes taken so far end inside a character.
  bool pending() const { return !pending_.empty(); }
  // Appends the bytes of an unfinished character, each escaped alone.
  void finish(std::wstring& out);

 private:
  std::string pending_;
};

// The bytes of `text` (every reserved code point as its byte).
std::string encodeTyped(std::wstring_view text);

// `bytes` as characters, as TypedDecoder would give them; bytes that end
// inside a character are escaped.
std::wstring decodeTyped(std::string_view bytes);

// For a locale of one byte per character: true when every byte decodes to
// a character that encodes back to that byte.
bool everyByteRoundTrips();

#endif  // REVIEWS_APP_TYPED_TEXT_H_
