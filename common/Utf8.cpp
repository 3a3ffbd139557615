/*
 * Decodes one sequence: the lead byte sets the length and the smallest code point allowed, each
 * continuation byte adds six bits, and the result is range-checked last.
 */
#include "Utf8.h"

namespace vireloc::common {

std::size_t DecodeUtf8(std::string_view Text, char32_t& Code)
{
  if (Text.empty())
    return 0;
  const auto Lead = static_cast<unsigned char>(Text[0]);
  std::size_t Length;
  char32_t Least;
  if (Lead < 0x80) {
    Code = Lead;
    return 1;
  } else if (Lead >= 0xC2 && Lead <= 0xDF) {
    Length = 2, Code = Lead & 0x1Fu, Least = 0x80;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Length = 3, Code = Lead & 0x0Fu, Least = 0x800;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4, Code = Lead & 0x07u, Least = 0x10000;
  } else {
    return 0;
  }
  if (Text.size() < Length)
    return 0;
  for (std::size_t I = 1; I < Length; ++I) {
    const auto Byte = static_cast<unsigned char>(Text[I]);
    if ((Byte & 0xC0u) != 0x80u)
      return 0;
    Code = Code << 6 | (Byte & 0x3Fu);
  }
  // E0 80 AF passes the byte checks but yields 0x2F, below Least (0x800), so it is refused as
  // overlong.
  if (Code < Least || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
    return 0;
  return Length;
}

} // namespace vireloc::common
