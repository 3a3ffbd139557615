/*
 * Classifies code points for Latin-1 text; HasControlCode puts each byte through IsControlCode, so
 * both keep one definition of a control.
 */
#include "Latin1Text.h"

#include <algorithm>

namespace vireloc::common {

bool IsLatin1Code(char32_t Code) { return Code <= 0xFF; }

bool IsControlCode(char32_t Code) { return Code < 0x20 || Code == 0x7F; }

bool HasControlCode(std::string_view Latin1)
{
  return std::any_of(Latin1.begin(), Latin1.end(), [](char C) { return IsControlCode(static_cast<unsigned char>(C)); });
}

} // namespace vireloc::common
