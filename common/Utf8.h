// The one UTF-8 decoder and the one encoder: the MAC list's names, the
// registries' maker names and the terminal command's output forms read UTF-8
// through them. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vireloc::common {

// The length of the well-formed UTF-8 sequence at the start of Text, its code
// point into Code; 0 for none (an empty text, a bad lead or continuation
// byte, an overlong form, a surrogate, beyond U+10FFFF, a sequence cut short),
// Code then unspecified.
std::size_t DecodeUtf8(std::string_view Text, char32_t& Code);

// Appends the UTF-8 form of Code (a Unicode scalar value: not a surrogate,
// at most U+10FFFF; any other code appends U+FFFD).
void AppendUtf8(std::string& Out, char32_t Code);

// Text as valid UTF-8: every byte that begins no well-formed sequence becomes
// U+FFFD, everything else stays as it is.
std::string ValidUtf8(std::string_view Text);

} // namespace vireloc::common
