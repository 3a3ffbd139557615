// The rules for the texts that the MAC list file holds: Latin-1, with no
// control character. One place for the ini writer, the prompts and the save,
// which apply them to bytes, QString units or code points.
#pragma once

#include <string_view>

namespace vireloc::common {

// Whether the code point has a Latin-1 form (U+0000 to U+00FF).
bool IsLatin1Code(char32_t Code);

// C0 controls, DEL and the C1 controls (NEL among them): code points that some
// reader or other may take as a line break, or that no name should hold.
bool IsControlCode(char32_t Code);

// Whether Latin-1 bytes hold a control code.
bool HasControlCode(std::string_view Latin1);

} // namespace vireloc::common
