#include "AddressText.h"

#include <gtest/gtest.h>

using namespace vireloc;

TEST(ShortIPToString, WritesOctetsUnsignedFirstOctetFirst)
{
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
  for (const auto& C : Cases)
    EXPECT_EQ(IsMacValid(C.Text), C.Valid) << '"' << C.Text << '"';
}

TEST(ParseIPv4, AcceptsOnlyStrictDottedQuads)
{
  EXPECT_EQ(ParseIPv4("192.168.0.1"), 3232235521u);
  EXPECT_EQ(ParseIPv4("0.0.0.0"), 0u);
  EXPECT_EQ(ParseIPv4("255.255.255.255"), 4294967295u);
  for (const char* Bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", "a.b.c.d", "1..2.3", "1.2.3.0004"})
    EXPECT_FALSE(ParseIPv4(Bad).has_value()) << Bad;
}
