/*
 * Checks ARP frames as raw bytes, written as spaced hex and turned into bytes by Hex. The tests
 * keep two questions apart: ParseArpFrame decides whether the bytes are a well-formed
 * Ethernet/IPv4 ARP packet, and IsAnswerTo decides whether a parsed packet answers the question
 * the scanner put to one host. A frame can pass the first and fail the second, and the two tables
 * of bad cases are split along that line.
 */
#include "ArpFrame.h"

#include "Hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vireloc;

using namespace vireloc::platform;
using vireloc::testsupport::Hex;

namespace {

constexpr TIPv4 Scanner = 0xC0A800C8; // 192.168.0.200
constexpr TIPv4 Host = 0xC0A80001; // 192.168.0.1
const TMacBytes ScannerMac{0x02, 0x56, 0x4C, 0xFF, 0x00, 0xC8};
const TMacBytes HostMac{0x00, 0x0C, 0x29, 0x3E, 0x5A, 0x7F};

// 192.168.0.1 is at 00:0c:29:3e:5a:7f, told to 192.168.0.200.
const std::string Reply = "02564cff00c8 000c293e5a7f 0806"
                          "0001 0800 06 04 0002 000c293e5a7f c0a80001 02564cff00c8 c0a800c8";

TEST(ArpFrameTest, RequestIsABroadcastWhoHasPaddedToTheEthernetMinimum)
{
  // The Ethernet header takes 14 bytes and the ARP packet 28, so 18 zero bytes follow to reach 60.
  // The target MAC inside the packet is zero because it is what the request asks for, while the
  // Ethernet destination is the broadcast address.
  const auto F = BuildArpRequest(ScannerMac, Scanner, Host);
  const auto Expected = Hex("ffffffffffff 02564cff00c8 0806"
                            "0001 0800 06 04 0001 02564cff00c8 c0a800c8 000000000000 c0a80001"
                            "000000000000000000000000000000000000");
  EXPECT_EQ(std::vector<std::uint8_t>(F.begin(), F.end()), Expected);

  // Our own request reads back, and is not an answer to itself.
  const auto P = ParseArpFrame(F);
  ASSERT_TRUE(P);
  EXPECT_EQ(P->Operation, ArpRequestOp);
  EXPECT_EQ(P->TargetIp, Host);
  // The request fails on two counts: its operation is not a reply, and its sender is Scanner, not
  // Host.
  EXPECT_FALSE(IsAnswerTo(*P, Host, Scanner));
}

TEST(ArpFrameTest, ReplyGivesTheSenderAddresses)
{
  const auto P = ParseArpFrame(Hex(Reply));
  ASSERT_TRUE(P);
  EXPECT_EQ(P->Operation, ArpReplyOp);
  EXPECT_EQ(P->SenderMac, HostMac);
  EXPECT_EQ(P->SenderIp, Host);
  EXPECT_EQ(P->TargetMac, ScannerMac);
  EXPECT_EQ(P->TargetIp, Scanner);
  EXPECT_TRUE(IsAnswerTo(*P, Host, Scanner));
}

TEST(ArpFrameTest, PaddingAndTrailerAfterThePacketAreIgnored)
{
  // Padded to 60 bytes by the sender's driver, then a 4-byte trailer some switches add.
  const auto P = ParseArpFrame(Hex(Reply + "000000000000000000000000000000000000" + "deadbeef"));
  // The frame is 42 + 18 + 4 = 64 bytes, so the parser may demand a minimum length but not an
  // exact one.
  ASSERT_TRUE(P);
  EXPECT_EQ(P->SenderMac, HostMac);
  EXPECT_TRUE(IsAnswerTo(*P, Host, Scanner));
}

TEST(ArpFrameTest, MalformedFramesAreRefused)
{
  struct TCase {
    const char* What;
    std::string Frame;
  };
  // After the three cut frames, each case is a full 42-byte frame that differs from Reply in one
  // field, so a refusal can only come from that field. Cutting two hex digits removes one byte and
  // leaves 41.
  const std::vector<TCase> Cases = {
      {"empty", ""},
      {"one byte short", Reply.substr(0, Reply.size() - 2)},
      {"Ethernet header only", "02564cff00c8 000c293e5a7f 0806"},
      {"IPv4, not ARP", "02564cff00c8 000c293e5a7f 0800"
                        "0001 0800 06 04 0002 000c293e5a7f c0a80001 02564cff00c8 c0a800c8"},
      {"hardware type not Ethernet", "02564cff00c8 000c293e5a7f 0806"
                                     "0006 0800 06 04 0002 000c293e5a7f c0a80001 02564cff00c8 c0a800c8"},
      {"protocol not IPv4", "02564cff00c8 000c293e5a7f 0806"
                            "0001 86dd 06 04 0002 000c293e5a7f c0a80001 02564cff00c8 c0a800c8"},
      {"hardware length 8", "02564cff00c8 000c293e5a7f 0806"
                            "0001 0800 08 04 0002 000c293e5a7f c0a80001 02564cff00c8 c0a800c8"},
      {"protocol length 16", "02564cff00c8 000c293e5a7f 0806"
                             "0001 0800 06 10 0002 000c293e5a7f c0a80001 02564cff00c8 c0a800c8"},
      {"RARP operation", "02564cff00c8 000c293e5a7f 0806"
                         "0001 0800 06 04 0003 000c293e5a7f c0a80001 02564cff00c8 c0a800c8"},
  };
  for (const auto& C : Cases)
    EXPECT_FALSE(ParseArpFrame(Hex(C.Frame))) << C.What;
}

TEST(ArpFrameTest, OnlyAReplyFromTheAskedHostToUsIsAnAnswer)
{
  struct TCase {
    const char* What;
    std::string Frame;
  };
  const std::vector<TCase> Cases = {
      {"reply from an unexpected sender (192.168.0.2)",
       "02564cff00c8 000c293e5a7f 0806 0001 0800 06 04 0002 000c293e5a7f c0a80002 02564cff00c8 c0a800c8"},
      {"reply to another host (192.168.0.9)",
       "02564cff00c8 000c293e5a7f 0806 0001 0800 06 04 0002 000c293e5a7f c0a80001 02564cff00c8 c0a80009"},
      {"gratuitous ARP reply",
       "ffffffffffff 000c293e5a7f 0806 0001 0800 06 04 0002 000c293e5a7f c0a80001 ffffffffffff c0a80001"},
      {"gratuitous ARP request",
       "ffffffffffff 000c293e5a7f 0806 0001 0800 06 04 0001 000c293e5a7f c0a80001 000000000000 c0a80001"},
      {"the host asking us, not answering",
       "ffffffffffff 000c293e5a7f 0806 0001 0800 06 04 0001 000c293e5a7f c0a80001 000000000000 c0a800c8"},
      {"reply with a zero sender MAC",
       "02564cff00c8 000c293e5a7f 0806 0001 0800 06 04 0002 000000000000 c0a80001 02564cff00c8 c0a800c8"},
      {"reply with a broadcast sender MAC",
       "02564cff00c8 000c293e5a7f 0806 0001 0800 06 04 0002 ffffffffffff c0a80001 02564cff00c8 c0a800c8"},
  };
  for (const auto& C : Cases) {
    const auto P = ParseArpFrame(Hex(C.Frame));
    // Parsing has to succeed first: a frame refused by the parser would say nothing about
    // IsAnswerTo, and P could not be dereferenced.
    ASSERT_TRUE(P) << C.What;
    EXPECT_FALSE(IsAnswerTo(*P, Host, Scanner)) << C.What;
  }
}

} // namespace
