#include "app/typed_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Runs with the character type of `name`, then gives the old one back.
class LocaleScope {
 public:
  explicit LocaleScope(const char* name)
      : old_(std::setlocale(LC_CTYPE, nullptr)) {
    set_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ~LocaleScope() { std::setlocale(LC_CTYPE, old_.c_str()); }
  bool set() const { return set_; }

 private:
  std::string old_;
  bool set_ = false;
};

}  // namespace

TEST(TypedTextTest, EveryByteComesBackUnderUtf8) {
  LocaleScope utf8("C.UTF-8");
  ASSERT_TRUE(utf8.set());
  struct Case {
    std::string bytes;
    std::size_t characters;
  } cases[] = {
      {"jos\xc3\xa9", 4},  // UTF-8
      {"Caf\xc3\xa9 \xc3\xa0 Baixa", 12},
      {"jos\xe9", 4},  // Latin-1: one escape
      {"\xe9"
       "a",
       2},                       // a lead byte, then ASCII
      {"\xc3", 1},               // cut off at the end
      {"\xed\xb3\xa9", 3},       // an encoded surrogate
      {"\xf0\x9f\x98\x80!", 2},  // four bytes, then one
      {std::string("a\0b", 3), 3},
      {"\x80\xff\xfe", 3},
  };
  for (const Case& c : cases) {
    std::wstring text = decodeTyped(c.bytes);
    EXPECT_EQ(text.size(), c.characters) << c.bytes;
    EXPECT_EQ(encodeTyped(text), c.bytes) << c.bytes;
  }
  // Typed a byte at a time, the same.
  TypedDecoder decoder;
  std::wstring typed;
  for (unsigned char byte : std::string("\xc3\xa7\xe3o")) {
    decoder.add(byte, typed);
  }
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(encodeTyped(typed), "\xc3\xa7\xe3o");
}

TEST(TypedTextTest, OnlyAFullSingleByteSetRoundTrips) {
  {
    LocaleScope plain("C");
    ASSERT_TRUE(plain.set());
    EXPECT_FALSE(everyByteRoundTrips());  // bytes above 0x7F do not decode
  }
  LocaleScope utf8("C.UTF-8");
  EXPECT_FALSE(everyByteRoundTrips());  // lead bytes alone do not either
}
