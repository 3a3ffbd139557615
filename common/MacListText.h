// The text forms of the MAC list file, in one place for the save, its reader
// (--known), the address types and the window: the section's name, the form
// of a MAC text, the conversions between the file's Latin-1 and the
// program's UTF-8, and the form in which a text is shown in a message. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vireloc::common {

// The section that holds the list: one entry per host, key its MAC text.
inline constexpr std::string_view MacSection = "mac";

// True when Text has exactly the form of a MAC text: 17 characters, hex digits
// (either case) at the twelve digit positions and '-' at the five separators.
bool IsMacText(std::string_view Text);

// The Latin-1 bytes of a UTF-8 text; none when it is not UTF-8 or holds a
// character beyond U+00FF.
std::optional<std::string> Latin1FromUtf8(std::string_view Utf8);

// The UTF-8 of Latin-1 bytes (each byte is the code point of its value).
std::string Utf8FromLatin1(std::string_view Latin1);

// Text fit to be shown in a one-line message: control characters escaped as C
// writes them ("\n", "\r", "\t", else "\x1b"), so that a line break in a name
// never shows raw, bytes that are not UTF-8 as "\x" and two hex digits,
// everything else as it is (a backslash among it), so that a name shown is
// the real one.
std::string MessageText(std::string_view Utf8);

} // namespace vireloc::common
