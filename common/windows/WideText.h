// The one conversion between the system's UTF-16 and the program's UTF-8 on
// Windows: file names, system messages, command-line arguments and host
// names cross the wide-character API through it, never through a code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vireloc::common {

// What becomes of UTF-16 that is not well formed (a lone surrogate).
enum class EBadUtf16 {
  Refuse, // no text at all
  Replace, // each lone surrogate becomes U+FFFD
};

// Text as UTF-8; nothing when Bad is Refuse and Text holds a lone surrogate.
std::optional<std::string> Utf8FromWide(std::wstring_view Text, EBadUtf16 Bad);

// Text as UTF-16; nothing when Text is not well-formed UTF-8.
std::optional<std::wstring> WideFromUtf8(std::string_view Text);

} // namespace vireloc::common
