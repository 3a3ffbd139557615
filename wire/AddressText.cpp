/*
 * Turns IPv4 and hardware addresses into text and reads them back. Formatting cannot fail, while
 * each parser takes one strict form and gives nothing for any other text, so what the formatters
 * write, the parsers read back to the same value.
 */
#include "AddressText.h"

#include "MacListText.h"

#include <cstdio>

namespace vireloc {

std::string ShortIPToString(TIPv4 Address)
{
  char Buffer[16];
  std::snprintf(Buffer, sizeof Buffer, "%u.%u.%u.%u", static_cast<unsigned>((Address >> 24) & 0xFFu),
                static_cast<unsigned>((Address >> 16) & 0xFFu), static_cast<unsigned>((Address >> 8) & 0xFFu),
                static_cast<unsigned>(Address & 0xFFu));
  return Buffer;
}

std::array<char, 17> MacChars(const TMacBytes& Bytes)
{
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::array<char, 17> Text;
  // The loop writes only positions 3i and 3i+1, so the dashes at 2, 5, 8, 11 and 14 remain from
  // this fill.
  Text.fill('-');
  for (std::size_t i = 0; i < Bytes.size(); ++i) {
    Text[3 * i] = Digits[Bytes[i] >> 4];
    Text[3 * i + 1] = Digits[Bytes[i] & 0x0F];
  }
  return Text;
}

std::string MacBytesToString(const TMacBytes& Bytes)
{
  const auto Text = MacChars(Bytes);
  return std::string(Text.data(), Text.size());
}

// The form is common's (the MAC list file checks its keys by it, below this
// library); the digits' values are read here alone.
bool IsMacValid(std::string_view Text) { return common::IsMacText(Text); }

std::optional<TMacBytes> ParseMac(std::string_view Text)
{
  if (!IsMacValid(Text))
    return std::nullopt;
  // Holds only for hex digits, which the form check above ensures. Setting bit 0x20 folds capitals
  // to lower case: 'C' becomes 'c', 2 + 10 = 12.
  const auto Value = [](char C) { return static_cast<std::uint8_t>(C <= '9' ? C - '0' : (C | 0x20) - 'a' + 10); };
  TMacBytes Bytes;
  for (std::size_t i = 0; i < Bytes.size(); ++i)
    Bytes[i] = static_cast<std::uint8_t>(Value(Text[3 * i]) << 4 | Value(Text[3 * i + 1]));
  return Bytes;
}

std::optional<TIPv4> ParseIPv4(std::string_view Text)
{
  TIPv4 Address = 0;
  std::size_t Pos = 0;
  for (int Octet = 0; Octet < 4; ++Octet) {
    if (Octet > 0) {
      if (Pos >= Text.size() || Text[Pos] != '.')
        return std::nullopt;
      ++Pos;
    }
    unsigned Value = 0;
    std::size_t Digits = 0;
    // A fourth digit is read only to be refused below; stopping there also keeps Value at 9999 or
    // less, so it cannot overflow. Leading zeros stay decimal: "010" is 10.
    while (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9' && Digits < 4) {
      Value = Value * 10 + static_cast<unsigned>(Text[Pos] - '0');
      ++Pos;
      ++Digits;
    }
    if (Digits == 0 || Digits > 3 || Value > 255)
      return std::nullopt;
    Address = (Address << 8) | Value;
  }
  if (Pos != Text.size())
    return std::nullopt;
  return Address;
}

} // namespace vireloc
