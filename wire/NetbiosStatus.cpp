/*
 * Builds a node status request and extracts one name from the reply. The two directions share the
 * encoded wildcard name: the request sends it as its question, and the parser demands the same 34
 * bytes as the name of the first answer record. Parsing moves one offset through header, name,
 * record fields and name table, and each step checks the remaining size first because Get16 itself
 * checks no bounds.
 */
#include "NetbiosStatus.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace vireloc::platform {
namespace {

constexpr std::uint16_t TypeNbstat = 0x21;
constexpr std::uint16_t ClassIn = 1;
constexpr std::size_t HeaderSize = 12;
constexpr std::size_t EntrySize = 18; // 15 name bytes, the type, 2 flag bytes

std::uint16_t Get16(std::span<const std::uint8_t> M, std::size_t At)
{
  return static_cast<std::uint16_t>(M[At] << 8 | M[At + 1]);
}

// The wildcard name "*" padded with NULs, in the first-level encoding: one
// label of 32 letters 'A' + nibble.
std::array<std::uint8_t, 34> WildcardName()
{
  std::array<std::uint8_t, 34> Name{};
  Name[0] = 32;
  std::array<std::uint8_t, 16> Plain{};
  Plain[0] = '*';
  for (std::size_t I = 0; I < Plain.size(); ++I) {
    // High nibble first: '*' is 0x2A and becomes "CK", and each NUL becomes "AA".
    Name[1 + 2 * I] = static_cast<std::uint8_t>('A' + (Plain[I] >> 4));
    Name[2 + 2 * I] = static_cast<std::uint8_t>('A' + (Plain[I] & 0xF));
  }
  Name[33] = 0;
  return Name;
}

} // namespace

std::vector<std::uint8_t> BuildNodeStatusRequest(std::uint16_t Id)
{
  std::vector<std::uint8_t> Out{
      static_cast<std::uint8_t>(Id >> 8), static_cast<std::uint8_t>(Id), 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  const auto Name = WildcardName();
  Out.insert(Out.end(), Name.begin(), Name.end());
  Out.insert(Out.end(), {0, TypeNbstat, 0, ClassIn});
  return Out;
}

std::optional<std::string> ParseNodeStatusAnswer(std::span<const std::uint8_t> M, std::uint16_t Id)
{
  if (M.size() < HeaderSize || Get16(M, 0) != Id)
    return std::nullopt;
  const std::uint16_t Flags = Get16(M, 2);
  if ((Flags & 0x8000) == 0 || (Flags & 0x7800) != 0 || (Flags & 0x000F) != 0)
    return std::nullopt; // not a response, another opcode, or an error
  if (Get16(M, 4) != 0 || Get16(M, 6) == 0)
    return std::nullopt;
  // The record's name: the wildcard, in full, as asked.
  std::size_t At = HeaderSize;
  const auto Name = WildcardName();
  if (M.size() >= At + Name.size() && std::equal(Name.begin(), Name.end(), M.begin() + static_cast<std::ptrdiff_t>(At)))
    At += Name.size();
  else
    return std::nullopt;
  // Ten bytes follow the name: type, class, a 4-byte lifetime that is not read, and the data
  // length at offset 8.
  if (At + 10 > M.size() || Get16(M, At) != TypeNbstat || Get16(M, At + 2) != ClassIn)
    return std::nullopt;
  const std::size_t DataSize = Get16(M, At + 8);
  At += 10;
  if (DataSize < 1 || At + DataSize > M.size())
    return std::nullopt;
  const std::size_t Count = M[At];
  // Data beyond the table is allowed and ignored. Two names need 1 + 2 * 18 = 37 bytes; this one
  // check covers every entry read in the loop.
  if (1 + Count * EntrySize > DataSize)
    return std::nullopt;
  for (std::size_t E = 0; E < Count; ++E) {
    const std::size_t Entry = At + 1 + E * EntrySize;
    const std::uint8_t Type = M[Entry + 15];
    const std::uint16_t NameFlags = Get16(M, Entry + 16);
    const bool Group = NameFlags & 0x8000, Releasing = NameFlags & 0x1000, Conflict = NameFlags & 0x0800;
    if (Type != 0x00 || Group || Releasing || Conflict)
      continue;
    std::string Text(reinterpret_cast<const char*>(M.data() + Entry), 15);
    // For 15 blanks the search gives npos, and npos + 1 wraps to 0, so the whole text is erased
    // and the empty test rejects it.
    Text.erase(Text.find_last_not_of(' ') + 1);
    if (Text.empty())
      return std::nullopt;
    // Bytes from 0x80 up fail whether char is signed (below 0x20) or unsigned (above 0x7E). A bad
    // name ends the search; later entries are not tried.
    for (const char C : Text)
      if (C < 0x20 || C > 0x7E)
        return std::nullopt;
    return Text;
  }
  return std::nullopt;
}

} // namespace vireloc::platform
