/*
 * Checks the NetBIOS node status request and the choice of a computer name from the response.
 * Entry and Response build a message as hex text from readable names, and the cases then alter the
 * flags, the length or single digits of it. Only an active, unique name of type 00 made of
 * printable ASCII may come back; anything else gives nullopt.
 */
#include "NetbiosStatus.h"

#include "Hex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vireloc::platform;
using vireloc::testsupport::Hex;

namespace {

constexpr std::uint16_t Id = 0x4a21;
// The asked name is an asterisk and 15 zero bytes. Each half byte is written as a letter counted
// from A, so 2a becomes CK and a zero byte AA, 32 letters in all.
const std::string Wildcard = "20 434b414141414141414141414141414141414141414141414141414141414141 00";

std::string HexOf(const std::string& Bytes)
{
  std::string Out;
  const char Digits[] = "0123456789abcdef";
  for (const char Byte : Bytes) {
    // Where char is signed, a byte such as c9 would be negative and give an index outside Digits.
    const auto C = static_cast<unsigned char>(Byte);
    (Out += Digits[C >> 4]) += Digits[C & 0xF];
  }
  return Out;
}

// One entry of the name table: 15 bytes of name (padded with blanks), its type, its flags.
std::string Entry(std::string Name, const std::string& Type, const std::string& Flags)
{
  // PC gets 13 blanks; a name above 15 characters would be cut.
  Name.resize(15, ' ');
  return HexOf(Name) + Type + Flags;
}

// A node status response holding Entries and the statistics after them.
std::string Response(const std::vector<std::string>& Entries, const std::string& HeaderFlags = "8400",
                     std::size_t LengthChange = 0)
{
  // The table starts with the number of entries in one byte.
  std::string Data = HexOf(std::string(1, static_cast<char>(Entries.size())));
  for (const std::string& E : Entries)
    Data += E;
  Data += "525400123456" + std::string(80, '0'); // MAC and statistics (46 bytes)
  // LengthChange falsifies only the stated length, never the data itself.
  const std::size_t Size = Hex(Data).size() + LengthChange;
  const std::string Length = HexOf(std::string{static_cast<char>(Size >> 8), static_cast<char>(Size & 0xFF)});
  std::string Out = "4a21" + HeaderFlags + "0000 0001 0000 0000" + Wildcard + "0021 0001 00000000" + Length + Data;
  std::erase(Out, ' '); // so that a case can cut it at a byte's offset times two
  return Out;
}

const std::string Workstation = Entry("POSTE-DUPONT", "00", "0400");
// Has the same type as Workstation; only the top bit of the flags, 8000, marks it as a group.
const std::string Group = Entry("BUREAU", "00", "8400");
const std::string Server = Entry("POSTE-DUPONT", "20", "0400");
const std::string User = Entry("ADMINISTRATEUR", "03", "0400");

TEST(NetbiosStatusTest, RequestAsksTheWildcardName)
{
  EXPECT_EQ(BuildNodeStatusRequest(Id), Hex("4a21 0000 0001 0000 0000 0000" + Wildcard + "0021 0001"));
}

TEST(NetbiosStatusTest, OnlyTheUniqueWorkstationNameIsTaken)
{
  struct TCase {
    const char* What;
    std::string Message;
    std::optional<std::string> Name;
  };
  // One entry makes 1 + 18 + 46 = 65 bytes of data. Taking 47 away, through unsigned wraparound,
  // states 18, one byte too few for the count and the entry. Digit 26 is the first letter of the
  // asked name, so 44 there turns its C into D. Cutting at 120 digits leaves 60 bytes, four of
  // them data. The NUL case passes its length explicitly, since a plain literal would end at the
  // first NUL.
  const TCase Cases[] = {
      {"as Samba's nmbd answers", Response({Workstation, Server, Group}), "POSTE-DUPONT"},
      {"group and user names first", Response({Group, User, Server, Workstation}), "POSTE-DUPONT"},
      {"a name being released is skipped",
       Response({Entry("ANCIEN", "00", "1400"), Entry("CONFLIT", "00", "0c00"), Workstation}), "POSTE-DUPONT"},
      {"15 characters", Response({Entry("ABCDEFGHIJKLMNO", "00", "0400")}), "ABCDEFGHIJKLMNO"},
      {"inner blanks kept", Response({Entry("MON PC", "00", "0400")}), "MON PC"},

      {"group, server and user names only", Response({Group, Server, User}), std::nullopt},
      {"no entry", Response({}), std::nullopt},
      {"blanks only", Response({Entry("", "00", "0400")}), std::nullopt},
      {"a control byte", Response({Entry("POSTE\x1b[2J", "00", "0400")}), std::nullopt},
      {"NUL padding", Response({Entry(std::string("PC\0\0\0\0\0\0\0\0\0\0\0\0\0", 15), "00", "0400")}), std::nullopt},
      {"a byte above ASCII", Response({Entry("CAF\xc9", "00", "0400")}), std::nullopt},
      {"DEL", Response({Entry("PC\x7f", "00", "0400")}), std::nullopt},
      {"a request, not a response", Response({Workstation}, "0000"), std::nullopt},
      {"an error code", Response({Workstation}, "8403"), std::nullopt},
      {"data length past the end", Response({Workstation}, "8400", 1), std::nullopt},
      {"more entries counted than the data holds", Response({Workstation}, "8400", std::size_t(0) - 47), std::nullopt},
      {"another id", "4a22" + Response({Workstation}).substr(4), std::nullopt},
      {"with a question", "4a2184000001" + Response({Workstation}).substr(12), std::nullopt},
      {"another name asked", Response({Workstation}).substr(0, 26) + "44" + Response({Workstation}).substr(28),
       std::nullopt},
      {"cut inside the record", Response({Workstation}).substr(0, 120), std::nullopt},
  };
  // The id stays fixed; the case for another id changes the message's first two bytes.
  for (const TCase& Case : Cases)
    EXPECT_EQ(ParseNodeStatusAnswer(Hex(Case.Message), Id), Case.Name) << Case.What;
}

} // namespace
