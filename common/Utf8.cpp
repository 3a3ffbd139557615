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

namespace vireloc::common {

void AppendUtf8(std::string& Out, char32_t Code)
{
  if (Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
    Code = 0xFFFD;
  if (Code < 0x80) {
    Out += static_cast<char>(Code);
  } else if (Code < 0x800) {
    Out += static_cast<char>(0xC0 | (Code >> 6));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else if (Code < 0x10000) {
    Out += static_cast<char>(0xE0 | (Code >> 12));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Code >> 18));
    Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

std::string ValidUtf8(std::string_view Text)
{
  std::string Out;
  Out.reserve(Text.size());
  for (std::size_t Pos = 0; Pos < Text.size();) {
    char32_t Code = 0;
    const std::size_t Length = DecodeUtf8(Text.substr(Pos), Code);
    if (Length == 0) {
      AppendUtf8(Out, 0xFFFD);
      ++Pos;
    } else {
      Out.append(Text.substr(Pos, Length));
      Pos += Length;
    }
  }
  return Out;
}

} // namespace vireloc::common
