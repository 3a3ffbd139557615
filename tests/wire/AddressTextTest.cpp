/*
 * Pins both directions of the address texts: numbers and bytes written as dotted quads and MACs,
 * and the same forms read back or refused. Each case streams its input into the failure message,
 * and the loops go on after a failed EXPECT, so one run shows which inputs are wrong.
 */
#include "AddressText.h"

#include <gtest/gtest.h>

using namespace vireloc;

TEST(ShortIPToString, WritesOctetsUnsignedFirstOctetFirst)
{
  // The first octet is the top byte: 167838211 is 0x0A010203, hence 10.1.2.3. From 2147483648 up
  // the top bit is set, so a signed reading would show here.
  const struct {
    TIPv4 Address;
    const char* Text;
  } Cases[] = {
      {0u, "0.0.0.0"},
      {2147483648u, "128.0.0.0"},
      {2147483649u, "128.0.0.1"},
      {3232235521u, "192.168.0.1"},
      {167838211u, "10.1.2.3"},
      {4294967295u, "255.255.255.255"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(ShortIPToString(C.Address), C.Text) << C.Address;
}

TEST(MacBytesToString, TwoCapitalHexDigitsPerByte)
{
  EXPECT_EQ(MacBytesToString({0, 12, 41, 62, 90, 127}), "00-0C-29-3E-5A-7F");
  EXPECT_EQ(MacBytesToString({255, 255, 255, 255, 255, 255}), "FF-FF-FF-FF-FF-FF");
  EXPECT_EQ(MacBytesToString({10, 0, 0xab, 0xcd, 0xef, 1}), "0A-00-AB-CD-EF-01");
}

TEST(IsMacValid, ChecksTheFormOnly)
{
  const struct {
    const char* Text;
    bool Valid;
  } Cases[] = {
      {"00-0C-29-3E-5A-7F", true},   {"00-0c-29-3e-5a-7f", true},
      {"0a-0B-cC-Dd-eE-fF", true},   {"00-00-00-00-00-00", true},
      {"FF-FF-FF-FF-FF-FF", true},   {"00:0C:29:3E:5A:7F", false},
      {"000C293E5A7F", false},       {"00-0C-29-3E-5A-7G", false},
      {"00-0C-29-3E-5A-7F ", false}, {" 00-0C-29-3E-5A-7F", false},
      {"00-0C-29-3E-5A-7", false},   {"0-0C-29-3E-5A-7F0", false},
      {"00-0C-29-3E-5A-7F-", false}, {"00-0C-29-3E-5A-7\xC9", false},
      {"00 0C-29-3E-5A-7F", false},  {"", false},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(IsMacValid(C.Text), C.Valid) << '"' << C.Text << '"';
    // The check and the parser must agree on each text, so one cannot be loosened without the
    // other.
    EXPECT_EQ(ParseMac(C.Text).has_value(), C.Valid) << '"' << C.Text << '"';
  }
}

TEST(ParseMac, ReadsEachDigitEitherCase)
{
  EXPECT_EQ(ParseMac("00-0C-29-3E-5A-7F"), (TMacBytes{0, 12, 41, 62, 90, 127}));
  EXPECT_EQ(ParseMac("0a-0B-cC-Dd-eE-fF"), (TMacBytes{0x0A, 0x0B, 0xCC, 0xDD, 0xEE, 0xFF}));
  EXPECT_EQ(ParseMac("90-19-F0-af-09-A9"), (TMacBytes{0x90, 0x19, 0xF0, 0xAF, 0x09, 0xA9}));
  // Only texts in capitals come back unchanged, because MacBytesToString writes capitals whatever
  // case was read.
  for (const std::string Text : {"00-00-00-00-00-00", "FF-FF-FF-FF-FF-FF", "12-34-56-78-9A-BC"})
    EXPECT_EQ(MacBytesToString(*ParseMac(Text)), Text);
}

TEST(ParseIPv4, AcceptsOnlyStrictDottedQuads)
{
  EXPECT_EQ(ParseIPv4("192.168.0.1"), 3232235521u);
  EXPECT_EQ(ParseIPv4("0.0.0.0"), 0u);
  EXPECT_EQ(ParseIPv4("255.255.255.255"), 4294967295u);
  // An octet has at most three digits, so "1.2.3.0004" is refused although its value would fit.
  for (const char* Bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", "a.b.c.d", "1..2.3", "1.2.3.0004"})
    EXPECT_FALSE(ParseIPv4(Bad).has_value()) << Bad;
}
