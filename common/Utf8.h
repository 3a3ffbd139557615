// The one UTF-8 decoder: the MAC list's names, the registries' maker names
// and the terminal command's output forms read UTF-8 through it. Pure.
#pragma once

#include <cstddef>
#include <string_view>

namespace vireloc::common {

// The length of the well-formed UTF-8 sequence at the start of Text, its code
// point into Code; 0 for none (an empty text, a bad lead or continuation
// byte, an overlong form, a surrogate, beyond U+10FFFF, a sequence cut short),
// Code then unspecified.
std::size_t DecodeUtf8(std::string_view Text, char32_t& Code);

} // namespace vireloc::common
