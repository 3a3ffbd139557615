// The rules for the texts that the MAC list file holds: Latin-1, with no
// control character (C0 or DEL). One place for the ini writer, the prompts and the save,
// which apply them to bytes, QString units or code points.
#pragma once

#include <string_view>

namespace vireloc::common {

// Whether the code point has a Latin-1 form (U+0000 to U+00FF).
bool IsLatin1Code(char32_t Code);

// C0 controls and DEL: what breaks an ini line or shows as no character.
// U+0080 to U+009F are not among them: as bytes of the file they are the
// Windows code page's letters and signs (0x80 the euro sign, 0x89 the per
// mille sign), which break no line.
bool IsControlCode(char32_t Code);

// Whether Latin-1 bytes hold a control code.
bool HasControlCode(std::string_view Latin1);

} // namespace vireloc::common
