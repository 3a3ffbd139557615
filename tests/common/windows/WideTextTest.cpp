#include "windows/WideText.h"

#include <gtest/gtest.h>

using namespace vireloc::common;

namespace {

TEST(WideTextTest, Utf16ToUtf8AndBack)
{
  struct TCase {
    std::wstring Wide;
    std::optional<std::string> Refused; // EBadUtf16::Refuse
    std::string Replaced; // EBadUtf16::Replace
  };
  const TCase Cases[] = {
      {L"", std::string(), ""},
      {L"box-1", std::string("box-1"), "box-1"},
      {L"caf\u00e9", std::string("caf\xC3\xA9"), "caf\xC3\xA9"},
      {L"\U0001F600", std::string("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80"}, // a surrogate pair
      {std::wstring(L"a") + wchar_t(0xD800) + L"b", std::nullopt,
       "a\xEF\xBF\xBD"
       "b"}, // lone high
      {std::wstring(1, wchar_t(0xDC00)), std::nullopt, "\xEF\xBF\xBD"}, // lone low
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)}, // no end at NUL
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(Utf8FromWide(C.Wide, EBadUtf16::Refuse), C.Refused) << C.Replaced;
    EXPECT_EQ(Utf8FromWide(C.Wide, EBadUtf16::Replace), C.Replaced);
    if (C.Refused) {
      EXPECT_EQ(WideFromUtf8(*C.Refused), C.Wide) << C.Replaced;
    }
  }
}

TEST(WideTextTest, MalformedUtf8IsNoWideText)
{
  for (const char* Bad : {"\xC3", "caf\xE9", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
    EXPECT_EQ(WideFromUtf8(Bad), std::nullopt) << Bad;
}

} // namespace
