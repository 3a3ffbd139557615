/*
 * Checks the UTF-8 helpers against tables of byte strings and code points. The first test pins
 * down what DecodeUtf8 accepts; the second relies on it to read back what AppendUtf8 wrote, then
 * checks how ValidUtf8 repairs mixed text.
 */
#include "Utf8.h"

#include <gtest/gtest.h>

#include <string>

using vireloc::common::DecodeUtf8;

TEST(DecodeUtf8, TakesWellFormedSequencesOnly)
{
  // Only the first sequence counts: C3 A9 followed by x gives length 2 and (0x03 << 6) | 0x29 =
  // 0xE9.
  const struct {
    std::string Text;
    std::size_t Length; // 0: not UTF-8
    char32_t Code;
  } Cases[] = {
      {"a", 1, U'a'},
      {"\x7F", 1, 0x7F},
      {"\xC3\xA9x", 2, 0xE9},
      {"\xE2\x82\xAC", 3, 0x20AC},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"", 0, 0},
      {"\x80", 0, 0}, // a continuation byte alone
      {"\xC0\xAF", 0, 0}, // overlong forms
      {"\xE0\x80\xAF", 0, 0},
      {"\xF0\x80\x80\xAF", 0, 0},
      {"\xED\xA0\x80", 0, 0}, // a surrogate
      {"\xF4\x90\x80\x80", 0, 0}, // beyond U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xE2\x82", 0, 0}, // cut short
      {"\xC3(", 0, 0}, // a bad continuation byte
  };
  for (const auto& C : Cases) {
    char32_t Code = 0;
    EXPECT_EQ(DecodeUtf8(C.Text, Code), C.Length) << testing::PrintToString(C.Text);
    // After a refusal the value left in Code is not checked, so callers must test the length
    // first.
    if (C.Length > 0) {
      EXPECT_EQ(Code, C.Code) << testing::PrintToString(C.Text);
    }
  }
}

TEST(Utf8, EncodesWhatItDecodesAndReplacesTheRest)
{
  using namespace vireloc::common;
  // Both sides of each change in encoded length: 0x7F/0x80, 0x7FF/0x800, 0xFFFF/0x10000.
  for (const char32_t Code :
       {char32_t{0}, U'a', char32_t{0x7F}, char32_t{0x80}, char32_t{0xE9}, char32_t{0x7FF}, char32_t{0x800},
        char32_t{0xFFFD}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string Text;
    AppendUtf8(Text, Code);
    char32_t Back = 0;
    EXPECT_EQ(DecodeUtf8(Text, Back), Text.size()) << static_cast<unsigned>(Code);
    EXPECT_EQ(Back, Code);
  }
  // Both ends of the surrogate range, and one past the last code point.
  for (const char32_t NoScalar : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string Text;
    AppendUtf8(Text, NoScalar);
    EXPECT_EQ(Text, "\xEF\xBF\xBD");
  }
  // One U+FFFD per stray byte, well-formed sequences kept.
  EXPECT_EQ(ValidUtf8("caf\xE9 \xC3\xA9\xE2\x82 \xF0\x9F\x98\x80\xFF"),
            "caf\xEF\xBF\xBD \xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD \xF0\x9F\x98\x80\xEF\xBF\xBD");
  EXPECT_EQ(ValidUtf8(""), "");
}
