/*
 * Checks the reverse-lookup query byte for byte, and which DNS answers yield a host name. The
 * messages are put together as hex text from a header, a question and an answer record, so that a
 * case can replace one part and keep the others. Every answer is parsed against the same id and
 * address, and the result is either the expected name or nullopt for a refusal. Offsets matter:
 * compression pointers in the cases count from the start of the message, so changing the length of
 * the header or question changes what they point to.
 */
#include "DnsMessage.h"

#include "Hex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace vireloc;
using namespace vireloc::platform;
using vireloc::testsupport::Hex;

namespace {

// The high byte is the first number of the address; the reverse name starts from the low byte, 7.
constexpr TIPv4 Host = 0x0A000107; // 10.0.1.7
constexpr std::uint16_t Id = 0x1234;

// 7.1.0.10.in-addr.arpa PTR IN, at offset 12; the answer's data starts at 51.
const std::string Question = "0137 0131 0130 023130 07696e2d61646472 0461727061 00 000c 0001";
// Id, flags for a response without error, then the counts: one question, one answer, no authority
// or additional records.
const std::string Header = "1234 8400 0001 0001 0000 0000";
// imprimante.local
const std::string Answer = "c00c 000c 0001 0000000a 0012 0a696d7072696d616e7465 056c6f63616c 00";

// Writes the length byte and then Size copies of one character: Label(63) is 3f followed by 63
// times 61. Inside this function Hex is the high digit of that character and hides the helper of
// the same name.
std::string Label(std::size_t Size, char Hex = '6', char Low = '1') // "a" repeated
{
  std::string Out;
  const char Digits[] = "0123456789abcdef";
  Out += Digits[Size >> 4];
  Out += Digits[Size & 0xF];
  for (std::size_t I = 0; I < Size; ++I)
    (Out += Hex) += Low;
  return Out;
}

// An answer record whose data is the name Rdata (hex of its labels, final 00 included).
std::string AnswerWith(const std::string& Rdata)
{
  // Counted in bytes, not digits: 04686f7374 c012 gives 7, written as 0007.
  const std::size_t Size = Hex(Rdata).size();
  const char Digits[] = "0123456789abcdef";
  std::string Length = "00";
  Length += Digits[Size >> 4 & 0xF];
  Length += Digits[Size & 0xF];
  return "c00c 000c 0001 0000000a " + Length + Rdata;
}

TEST(DnsMessageTest, QueryAsksPtrOfTheReverseName)
{
  EXPECT_EQ(ReverseName(Host), "7.1.0.10.in-addr.arpa");
  EXPECT_EQ(BuildPtrQuery(Id, Host), Hex("1234 0000 0001 0000 0000 0000" + Question));
}

TEST(DnsMessageTest, AnswersAreReadOrRefused)
{
  // Three labels of 63 and one of 61 make 250 characters, and the three dots between them bring
  // the name to the 253 that are accepted.
  const std::string Long63 = Label(63), Long61 = Label(61);
  struct TCase {
    const char* What;
    std::string Message;
    // nullopt means that the whole message must be refused.
    std::optional<std::string> Name;
  };
  // Pointers start with c0: c012 is offset 18, the label 10 inside the question, so host becomes
  // host.10.in-addr.arpa. The answer's data is at offset 51, hex 33, so c033 there points to
  // itself, c035 points forward, and c035 c033 runs in a circle. A length byte of 40 or 41 has the
  // top bits 01, which is neither a plain label nor a pointer.
  const TCase Cases[] = {
      {"legacy unicast answer", Header + Question + Answer, "imprimante.local"},
      {"question in other case, class with its top bit",
       Header + "0137 0131 0130 023130 07494e2d41444452 0441525041 00 000c 8001" + Answer, "imprimante.local"},
      {"cache-flush class in the answer",
       Header + Question + "c00c 000c 8001 0000000a 0012 0a696d7072696d616e7465 056c6f63616c 00", "imprimante.local"},
      {"another record first, then the PTR",
       "1234 8400 0001 0002 0000 0000" + Question + "c00c 0001 0001 0000000a 0004 0a000107" + Answer,
       "imprimante.local"},
      {"UTF-8 name", Header + Question + AnswerWith("05636166c3a9 00"), "caf\u00e9"},
      {"253 characters", Header + Question + AnswerWith(Long63 + Long63 + Long63 + Long61 + "00"),
       std::string(63, 'a') + "." + std::string(63, 'a') + "." + std::string(63, 'a') + "." + std::string(61, 'a')},
      {"name compressed back into the question", Header + Question + AnswerWith("04686f7374 c012"),
       "host.10.in-addr.arpa"},

      {"another id", "1235 8400 0001 0001 0000 0000" + Question + Answer, std::nullopt},
      {"a query, not a response", "1234 0000 0001 0001 0000 0000" + Question + Answer, std::nullopt},
      {"an error code", "1234 8403 0001 0001 0000 0000" + Question + Answer, std::nullopt},
      {"another opcode", "1234 a400 0001 0001 0000 0000" + Question + Answer, std::nullopt},
      {"another address asked", Header + "0138 0131 0130 023130 07696e2d61646472 0461727061 00 000c 0001" + Answer,
       std::nullopt},
      {"no question", "1234 8400 0000 0001 0000 0000" + Answer, std::nullopt},
      {"the PTR only among the authorities", "1234 8400 0001 0000 0001 0000" + Question + Answer, std::nullopt},
      {"more answers counted than held", "1234 8400 0001 0002 0000 0000" + Question + Answer, std::nullopt},
      {"additional records counted, none held", "1234 8400 0001 0001 0000 0001" + Question + Answer, std::nullopt},
      {"data length past the end",
       Header + Question + "c00c 000c 0001 0000000a 0013 0a696d7072696d616e7465 056c6f63616c 00", std::nullopt},
      {"data longer than its name", Header + Question + AnswerWith("04686f7374 00 00"), std::nullopt},
      {"cut short", Header + Question + "c00c 000c 0001 0000000a 0012 0a696d7072", std::nullopt},
      {"label of 64", Header + Question + AnswerWith(Label(64) + "00"), std::nullopt},
      {"254 characters", Header + Question + AnswerWith(Long63 + Long63 + Long63 + Label(62) + "00"), std::nullopt},
      {"pointer onto itself", Header + Question + AnswerWith("c033"), std::nullopt},
      {"pointer forward", Header + Question + AnswerWith("c035 00"), std::nullopt},
      {"two pointers in a loop", Header + Question + AnswerWith("c035 c033"), std::nullopt},
      {"reserved label type", Header + Question + AnswerWith("4168 00"), std::nullopt},
      {"empty name", Header + Question + AnswerWith("00"), std::nullopt},
      {"invalid UTF-8", Header + Question + AnswerWith("0461ff6263 00"), std::nullopt},
      {"overlong UTF-8", Header + Question + AnswerWith("0461c0af63 00"), std::nullopt},
      {"C0 control", Header + Question + AnswerWith("03611b63 00"), std::nullopt},
      {"DEL", Header + Question + AnswerWith("03617f63 00"), std::nullopt},
      {"C1 control", Header + Question + AnswerWith("0461c29b63 00"), std::nullopt},
      {"dot inside a label", Header + Question + AnswerWith("03612e63 056c6f63616c 00"), std::nullopt},
      {"header only", Header, std::nullopt},
  };
  // Id and Host stay fixed, so the cases for another id or address change the message instead.
  for (const TCase& Case : Cases)
    EXPECT_EQ(ParsePtrAnswer(Hex(Case.Message), Id, Host), Case.Name) << Case.What;
}

} // namespace
