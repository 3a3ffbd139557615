/*
 * Checks which code points count as Latin-1 and which as control characters, then the search for
 * controls in whole strings. In both tests 0x80 to 0x9F are ordinary characters.
 */
#include "Latin1Text.h"

#include <gtest/gtest.h>

#include <string>

using namespace vireloc::common;

TEST(Latin1Text, ClassifiesCodePointsAtEveryBoundary)
{
  struct TCase {
    char32_t Code;
    bool Latin1, Control;
  };
  const TCase Cases[] = {
      {0x00, true, true},      {0x09, true, true},    {0x0A, true, true},     {0x1F, true, true},
      {0x20, true, false},     {0x7E, true, false},   {0x7F, true, true},     {0x80, true, false},
      {0x85, true, false},     {0x9F, true, false},   {0xA0, true, false},    {0xE9, true, false},
      {0xFF, true, false},     {0x100, false, false}, {0x2028, false, false}, {0xD800, false, false},
      {0x1F600, false, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(static_cast<unsigned>(C.Code));
    EXPECT_EQ(IsLatin1Code(C.Code), C.Latin1);
    EXPECT_EQ(IsControlCode(C.Code), C.Control);
  }
}

TEST(Latin1Text, FindsControlBytesInLatin1Text)
{
  EXPECT_FALSE(HasControlCode(""));
  // Where char is signed, 0xE9 is negative: compared with 0x20 unconverted, it would pass for a
  // control.
  EXPECT_FALSE(HasControlCode("serveur \xE9t\xE9 \xA0\xFF"));
  EXPECT_TRUE(HasControlCode("a\r\nb"));
  EXPECT_FALSE(HasControlCode("nom\x85suite \x80\x89\x9F")); // the Windows code page's signs, no line break
  // The length keeps the zero byte; without it the string would end at "a".
  EXPECT_TRUE(HasControlCode(std::string("a\0b", 3)));
  EXPECT_TRUE(HasControlCode("fin\x7F"));
}
