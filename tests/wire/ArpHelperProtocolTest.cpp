/*
 * Pins the byte layout of the messages between the ARP helper and the engine, and what their
 * parsers turn down. The first test compares encoded messages with fixed hex texts, the second
 * sends values through encoder and parser, and the third feeds both parsers damaged messages. The
 * layout test is needed beside the round trip, which would still pass if encoder and parser shared
 * the same mistake, such as a swapped byte order.
 */
#include "ArpHelperProtocol.h"

#include "Hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vireloc::platform;
using vireloc::testsupport::Hex;

namespace {

// Copies the message into a vector so that it compares directly with the result of Hex.
std::vector<std::uint8_t> Bytes(const THelperMessage& M) { return {M.begin(), M.end()}; }

// Interface 4, 192.168.0.1, 00-0C-29-3E-5A-7F.
const std::string Request = "02 000000 00000004 c0a80001 000000000000 0000";
// Twenty bytes: type, three bytes that are zero here, interface, address, MAC and two zero bytes.
// Numbers go high byte first, so interface 4 is 00000004.
const std::string Reply = "03 000000 00000004 c0a80001 000c293e5a7f 0000";
// The second byte carries the reason, 03 for TargetNotAllowed; the MAC stays zero.
const std::string Refusal = "04 03 0000 00000004 c0a80001 000000000000 0000";
// Here the second byte is the version, 1, and the third the status, 0 for ready.
const std::string Hello = "01 01 00 00 00000000 00000000 000000000000 0000";

TEST(ArpHelperProtocolTest, MessagesHaveTheirFixedLayout)
{
  EXPECT_EQ(Bytes(EncodeHelperRequest({4, 0xC0A80001})), Hex(Request));
  EXPECT_EQ(Bytes(EncodeHelperReport(THelperReply{4, 0xC0A80001, {0x00, 0x0C, 0x29, 0x3E, 0x5A, 0x7F}})), Hex(Reply));
  EXPECT_EQ(Bytes(EncodeHelperReport(THelperRefusal{4, 0xC0A80001, EHelperRefusal::TargetNotAllowed})), Hex(Refusal));
  EXPECT_EQ(Bytes(EncodeHelperReport(THelperHello{})), Hex(Hello));
}

TEST(ArpHelperProtocolTest, EveryMessageReadsBackAsWritten)
{
  // One more, 80000000, is among the refused messages below.
  const THelperRequest Q{0x7FFFFFFF, 0xFFFFFFFF}; // the largest interface index, any address
  EXPECT_EQ(ParseHelperRequest(EncodeHelperRequest(Q)), Q);
  const std::vector<THelperReport> Reports = {
      THelperHello{1, EHelperStatus::Ready},
      THelperHello{7, EHelperStatus::SandboxFailed}, // another version is read; the caller refuses it
      THelperHello{1, EHelperStatus::NoPacketSocket},
      THelperHello{1, EHelperStatus::Busy},
      THelperHello{1, EHelperStatus::ClaimFailed},
      THelperHello{1, EHelperStatus::TablesFailed},
      THelperReply{1, 0x0A4D0005, {0x06, 0, 0, 0, 0, 0x06}},
      THelperRefusal{12, 0xCB007107, EHelperRefusal::UnknownInterface},
      THelperRefusal{12, 0, EHelperRefusal::QueueFull},
  };
  // The variant index printed on failure tells which kind of report did not survive.
  for (const auto& R : Reports)
    EXPECT_EQ(ParseHelperReport(EncodeHelperReport(R)), R) << R.index();
}

TEST(ArpHelperProtocolTest, MalformedMessagesAreRefused)
{
  struct TCase {
    const char* What;
    std::string Message;
    bool AsRequest; // parsed as the helper reads requests, else as the engine reads reports
  };
  // Most cases change one thing in a valid message. Cutting two hex digits drops one byte, and
  // replacing the first two changes only the type. Unused fields must be zero, so a request with a
  // MAC or a hello with an interface is refused.
  const std::vector<TCase> Cases = {
      {"empty", "", true},
      {"short request", Request.substr(0, Request.size() - 2), true},
      {"long request", Request + "00", true},
      {"a report where a request belongs", Reply, true},
      {"unknown type", "05" + Request.substr(2), true},
      {"type zero", "00" + Request.substr(2), true},
      {"request with a code", "02 01 0000 00000004 c0a80001 000000000000 0000", true},
      {"request with a MAC", "02 000000 00000004 c0a80001 000c293e5a7f 0000", true},
      {"request with a trailing byte set", "02 000000 00000004 c0a80001 000000000000 0001", true},
      {"interface zero", "02 000000 00000000 c0a80001 000000000000 0000", true},
      {"interface above 2^31-1", "02 000000 80000000 c0a80001 000000000000 0000", true},
      {"short report", Reply.substr(0, Reply.size() - 2), false},
      {"long report", Reply + "00", false},
      {"a request where a report belongs", Request, false},
      {"unknown report type", "ff" + Reply.substr(2), false},
      {"reply with a code", "03 01 0000 00000004 c0a80001 000c293e5a7f 0000", false},
      {"reply with a trailing byte set", "03 000000 00000004 c0a80001 000c293e5a7f 0100", false},
      {"reply on interface zero", "03 000000 00000000 c0a80001 000c293e5a7f 0000", false},
      {"refusal reason zero", "04 00 0000 00000004 c0a80001 000000000000 0000", false},
      {"refusal reason unknown", "04 05 0000 00000004 c0a80001 000000000000 0000", false},
      {"refusal with a MAC", "04 03 0000 00000004 c0a80001 000c293e5a7f 0000", false},
      {"hello status unknown", "01 01 06 00 00000000 00000000 000000000000 0000", false},
      {"hello with an interface", "01 01 00 00 00000004 00000000 000000000000 0000", false},
  };
  for (const TCase& C : Cases) {
    // Both parsers report a refusal as a result that tests false.
    const auto M = Hex(C.Message);
    if (C.AsRequest)
      EXPECT_FALSE(ParseHelperRequest(M)) << C.What;
    else
      EXPECT_FALSE(ParseHelperReport(M)) << C.What;
  }
}

} // namespace
