// Bytes written as hex digits, for frames and messages as captured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vireloc::testsupport {

// "01 ff 0a…" (blanks ignored) as bytes.
inline std::vector<std::uint8_t> Hex(const std::string& Text)
{
  std::vector<std::uint8_t> Bytes;
  std::string Digits;
  for (char C : Text)
    if (C != ' ')
      Digits += C;
  for (std::size_t I = 0; I + 1 < Digits.size(); I += 2)
    Bytes.push_back(static_cast<std::uint8_t>(std::stoi(Digits.substr(I, 2), nullptr, 16)));
  return Bytes;
}

} // namespace vireloc::testsupport
