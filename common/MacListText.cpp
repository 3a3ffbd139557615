/*
 * Checks the texts of the MAC list, converts them between UTF-8 and Latin-1 and makes them fit for
 * a message. Latin1FromUtf8 and MessageText both walk their input through NextCodePoint, which
 * moves on by at least one byte, so their loops end on malformed input too. They differ there: the
 * conversion refuses the whole text, while MessageText shows the byte escaped and goes on.
 */
#include "MacListText.h"

#include "Latin1Text.h"
#include "Utf8.h"

#include <cstdio>

namespace vireloc::common {
namespace {

// The code point that starts Text at Pos (advancing Pos past it), or none for
// a byte that begins no well-formed UTF-8 sequence (Pos then skips that byte).
std::optional<char32_t> NextCodePoint(std::string_view Text, std::size_t& Pos)
{
  char32_t Code = 0;
  const std::size_t Length = DecodeUtf8(Text.substr(Pos), Code);
  Pos += Length == 0 ? 1 : Length;
  if (Length == 0)
    return std::nullopt;
  return Code;
}

std::string Escaped(unsigned Value)
{
  // "\x1b" and its NUL take 5 of the 8 bytes; snprintf would cut a longer text, not overrun.
  char Buffer[8];
  std::snprintf(Buffer, sizeof Buffer, "\\x%02x", Value);
  return Buffer;
}

bool IsHexDigit(char C) { return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f'); }

} // namespace

bool IsMacText(std::string_view Text)
{
  if (Text.size() != 17)
    return false;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    // Positions 2, 5, 8, 11 and 14.
    const bool Separator = (i % 3) == 2;
    if (Separator ? Text[i] != '-' : !IsHexDigit(Text[i]))
      return false;
  }
  return true;
}

std::optional<std::string> Latin1FromUtf8(std::string_view Utf8)
{
  std::string Out;
  Out.reserve(Utf8.size());
  for (std::size_t Pos = 0; Pos < Utf8.size();) {
    const auto Code = NextCodePoint(Utf8, Pos);
    if (!Code || !IsLatin1Code(*Code))
      return std::nullopt;
    Out += static_cast<char>(*Code);
  }
  return Out;
}

std::string Utf8FromLatin1(std::string_view Latin1)
{
  std::string Out;
  Out.reserve(Latin1.size());
  // Without the cast, 0xE9 would be negative where char is signed and not reach AppendUtf8 as
  // U+00E9.
  for (const char C : Latin1)
    AppendUtf8(Out, static_cast<unsigned char>(C));
  return Out;
}

std::string MessageText(std::string_view Utf8)
{
  std::string Out;
  Out.reserve(Utf8.size());
  for (std::size_t Pos = 0; Pos < Utf8.size();) {
    // NextCodePoint moves Pos; Start still finds the raw byte to escape or the sequence to copy.
    const std::size_t Start = Pos;
    const auto Code = NextCodePoint(Utf8, Pos);
    if (!Code)
      Out += Escaped(static_cast<unsigned char>(Utf8[Start]));
    else if (*Code == U'\n')
      Out += "\\n";
    else if (*Code == U'\r')
      Out += "\\r";
    else if (*Code == U'\t')
      Out += "\\t";
    else if (IsControlCode(*Code))
      Out += Escaped(static_cast<unsigned>(*Code));
    else
      Out.append(Utf8.substr(Start, Pos - Start));
  }
  return Out;
}

} // namespace vireloc::common
