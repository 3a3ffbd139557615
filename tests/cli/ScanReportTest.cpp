/*
 * Goes from scan results to printed text in two steps: BuildRows sorts and completes the results
 * into rows, and FormatRows writes rows as CSV, TSV, JSON or a table. The two are tested apart,
 * the second on rows written by hand, so that it can be given names a scan would rarely bring:
 * quotes, line breaks, control characters and bytes that are not UTF-8. The last test covers the
 * short French messages about duration, progress and ARP access. Expected texts are compared
 * whole, so a change in spacing, quoting or column order shows up here.
 */
#include "ScanMessages.h"
#include "ScanReport.h"
#include "Utf8.h"

#include <gtest/gtest.h>

using namespace vireloc;
using namespace vireloc::cli;

namespace {

TIPv4 Ip(const char* Text) { return *ParseIPv4(Text); }

// For valid literals only, as the optional is dereferenced unchecked.
TMacBytes Mac(const char* Text) { return *ParseMac(Text); }

// Stands in for the table of makers: BuildRows takes the lookup as a function, so no vendor file
// is needed. Only MACs beginning with 00-11-22 have a maker; for others the empty string means
// unknown.
std::string Maker(const TMacBytes& Mac)
{
  return MacBytesToString(Mac).rfind("00-11-22", 0) == 0 ? "Acme Networks, Inc." : "";
}

} // namespace

TEST(ScanReport, RowsSortedByAddressWithConflictsAndSharedMacs)
{
  // Deliberately out of order. Three addresses share one MAC, .3 has a second MAC in conflict, and
  // .9 gave no MAC, which is what makes it silent.
  const std::vector<TScanResult> Results{
      {Ip("10.0.0.9"), std::nullopt, "", {}},
      {Ip("10.0.0.20"), Mac("00-11-22-00-00-20"), "b", {}},
      {Ip("10.0.0.3"), Mac("00-11-22-00-00-20"), "a", {Mac("00-1B-21-00-00-03")}},
      {Ip("10.0.0.100"), Mac("AA-00-00-00-00-01"), "", {}},
      {Ip("10.0.0.21"), Mac("00-11-22-00-00-20"), "c", {}},
  };
  // With false the silent .9 is left out, so five results give four rows.
  const auto Rows = BuildRows(Results, false, Maker);
  ASSERT_EQ(Rows.size(), 4U);
  EXPECT_EQ(Rows[0].Address, Ip("10.0.0.3"));
  EXPECT_EQ(Rows[0].Conflicts, std::vector<std::string>{"00-1B-21-00-00-03"});
  // The other addresses with the same MAC, sorted and without the row's own address.
  EXPECT_EQ(Rows[0].SameMac, (std::vector<TIPv4>{Ip("10.0.0.20"), Ip("10.0.0.21")}));
  EXPECT_EQ(Rows[0].Maker, "Acme Networks, Inc.");
  EXPECT_EQ(Rows[1].Address, Ip("10.0.0.20"));
  EXPECT_EQ(Rows[1].SameMac, (std::vector<TIPv4>{Ip("10.0.0.3"), Ip("10.0.0.21")}));
  EXPECT_EQ(Rows[3].Address, Ip("10.0.0.100")); // numeric order, not text order
  EXPECT_TRUE(Rows[3].SameMac.empty());
  EXPECT_EQ(Rows[3].Maker, "");

  // With true the silent address takes its place in the order, between .3 and .20, with an empty
  // MAC and maker.
  const auto AllRows = BuildRows(Results, true, Maker);
  ASSERT_EQ(AllRows.size(), 5U);
  EXPECT_EQ(AllRows[1].Address, Ip("10.0.0.9"));
  EXPECT_EQ(AllRows[1].Mac, "");
  EXPECT_EQ(AllRows[1].Maker, "");
}

TEST(ScanReport, EachFormQuotesOrEscapesWhatItMust)
{
  // Rows are taken as they are: .1 and .2 have the same MAC, yet the second names no shared
  // address, since that is worked out in BuildRows and not while formatting.
  std::vector<THostRow> Rows{
      {Ip("10.0.0.1"),
       "00-11-22-00-00-01",
       "a,\"b\"",
       "Acme Networks, Inc.",
       {"00-1B-21-00-00-01", "00-1B-21-00-00-02"},
       {Ip("10.0.0.2"), Ip("10.0.0.3")}},
      {Ip("10.0.0.2"), "00-11-22-00-00-01", "l1\nl2\tx\\", "", {}, {}},
      {Ip("10.0.0.4"), "", "", "", {}, {}},
      {Ip("10.0.0.5"), "02-00-00-00-00-05", "caf\u00e9\xff", "", {}, {}},
      // C1 controls as UTF-8 (U+009B is a CSI to some terminals), and a stray byte 0x9B, which is no
      // UTF-8: U+FFFD in every form, as 0xFF is.
      {Ip("10.0.0.6"), "02-00-00-00-00-06", "\u009b2J\u0085\x9bm\u00a0", "", {}, {}},
  };
  // Set afterwards because the braces above stop before this field. The rows left alone have no
  // source: empty in CSV and TSV, null in JSON.
  Rows[0].NameSource = platform::ENameSource::Mdns;
  Rows[1].NameSource = platform::ENameSource::Netbios;
  struct TCase {
    EFormat Format;
    std::string Want;
  };
  // What each form does with the awkward names. CSV quotes a field holding a comma, a quote or a
  // line break, doubles the quotes inside and keeps the break. TSV and the table have no quoting,
  // so control characters become spaces, U+0085 and U+009B included. JSON escapes quotes,
  // backslashes, line breaks and tabs, and writes null for an empty value. Lists are joined by a
  // space in CSV and by a comma in TSV, so neither collides with its own separator. The table
  // leaves no spaces at the end of a line.
  const TCase Cases[] = {
      {EFormat::Csv, "address,mac,name,maker,conflicts,same_mac,name_source\r\n"
                     "10.0.0.1,00-11-22-00-00-01,\"a,\"\"b\"\"\",\"Acme Networks, Inc.\","
                     "00-1B-21-00-00-01 00-1B-21-00-00-02,10.0.0.2 10.0.0.3,mdns\r\n"
                     "10.0.0.2,00-11-22-00-00-01,\"l1\nl2\tx\\\",,,,netbios\r\n"
                     "10.0.0.4,,,,,,\r\n"
                     "10.0.0.5,02-00-00-00-00-05,caf\u00e9\ufffd,,,,\r\n"
                     "10.0.0.6,02-00-00-00-00-06,\u009b2J\u0085\ufffdm\u00a0,,,,\r\n"},
      {EFormat::Tsv, "10.0.0.1\t00-11-22-00-00-01\ta,\"b\"\tAcme Networks, Inc.\t"
                     "00-1B-21-00-00-01,00-1B-21-00-00-02\t10.0.0.2,10.0.0.3\tmdns\n"
                     "10.0.0.2\t00-11-22-00-00-01\tl1 l2 x\\\t\t\t\tnetbios\n"
                     "10.0.0.4\t\t\t\t\t\t\n"
                     "10.0.0.5\t02-00-00-00-00-05\tcaf\u00e9\ufffd\t\t\t\t\n"
                     "10.0.0.6\t02-00-00-00-00-06\t 2J \ufffdm\u00a0\t\t\t\t\n"},
      {EFormat::Json,
       "{\"address\":\"10.0.0.1\",\"mac\":\"00-11-22-00-00-01\",\"name\":\"a,\\\"b\\\"\",\"maker\":\"Acme Networks, "
       "Inc.\",\"conflicts\":[\"00-1B-21-00-00-01\",\"00-1B-21-00-00-02\"],\"same_mac\":[\"10.0.0.2\",\"10.0.0.3\"],"
       "\"name_source\":\"mdns\"}\n"
       "{\"address\":\"10.0.0.2\",\"mac\":\"00-11-22-00-00-01\",\"name\":\"l1\\u000al2\\u0009x\\\\\",\"maker\":null,"
       "\"conflicts\":[],\"same_mac\":[],\"name_source\":\"netbios\"}\n"
       "{\"address\":\"10.0.0.4\",\"mac\":null,\"name\":null,\"maker\":null,\"conflicts\":[],\"same_mac\":[],"
       "\"name_source\":null}\n"
       "{\"address\":\"10.0.0.5\",\"mac\":\"02-00-00-00-00-05\",\"name\":\"caf\u00e9\ufffd\",\"maker\":null,"
       "\"conflicts\":[],\"same_mac\":[],\"name_source\":null}\n"
       "{\"address\":\"10.0.0.6\",\"mac\":\"02-00-00-00-00-06\",\"name\":\"\u009b2J\u0085\ufffdm\u00a0\","
       "\"maker\":null,\"conflicts\":[],\"same_mac\":[],\"name_source\":null}\n"},
      // Aligned on characters, not bytes: "café" and "Répond" count 4 and 6.
      {EFormat::Table,
       "Adresse   MAC                Nom       Fabricant            Conflit d'adresse                     "
       "R\u00e9pond aussi pour   Source du nom\n"
       "10.0.0.1  00-11-22-00-00-01  a,\"b\"     Acme Networks, Inc.  00-1B-21-00-00-01, 00-1B-21-00-00-02  "
       "10.0.0.2, 10.0.0.3  mdns\n"
       "10.0.0.2  00-11-22-00-00-01  l1 l2 x\\                                                                   "
       "              netbios\n"
       "10.0.0.4\n"
       "10.0.0.5  02-00-00-00-00-05  caf\u00e9\ufffd\n"
       "10.0.0.6  02-00-00-00-00-06   2J \ufffdm\u00a0\n"},
  };
  for (const TCase& C : Cases) {
    const std::string Got = FormatRows(Rows, C.Format);
    EXPECT_EQ(Got, C.Want) << static_cast<int>(C.Format);
    // Checks the expectation itself as well: cleaning the output once more must change nothing, so
    // no stray byte got through in any form.
    EXPECT_EQ(vireloc::common::ValidUtf8(Got), Got) << static_cast<int>(C.Format);
  }
  // With no rows CSV still has its heading, while JSON, one object per row, gives nothing at all.
  EXPECT_EQ(FormatRows({}, EFormat::Csv), "address,mac,name,maker,conflicts,same_mac,name_source\r\n");
  EXPECT_EQ(FormatRows({}, EFormat::Json), "");
}

TEST(ScanMessages, DurationsForecastsAndProgress)
{
  // At most two units are shown, and a zero second unit is dropped: 3600 is "1 h". The remainder
  // is cut off, not rounded: 16778 s are 4 h 39 min 38 s and give "4 h 39 min".
  const std::pair<std::uint64_t, const char*> Durations[] = {
      {0, "0 s"},    {59, "59 s"},          {60, "1 min"},  {131, "2 min 11 s"},
      {3600, "1 h"}, {16778, "4 h 39 min"}, {86400, "1 j"}, {4294968, "49 j 17 h"},
  };
  for (const auto& [Seconds, Want] : Durations)
    EXPECT_EQ(DurationText(Seconds), Want) << Seconds;
  // The addresses of a /8 less two. The time fits two requests each at 1000 a second: about 33554
  // s, which is 9 h 19 min and some seconds.
  EXPECT_EQ(ForecastText(16777214),
            "Scan de 16777214 adresses : environ 9 h 19 min (au plus 1000 requ\u00eates ARP par seconde et par "
            "interface).\n");
  // One host takes the singular, and the decimal sign is a comma. 0.25 is exact in binary and lies
  // halfway between two tenths; it goes to the even one, 0,2.
  EXPECT_EQ(ProgressText({12, 254, 1, 0.25}), "12/254 adresses, 1 h\u00f4te, 0,2 s");
  EXPECT_EQ(ProgressText({254, 254, 57, 3.06}), "254/254 adresses, 57 h\u00f4tes, 3,1 s");
  // The helper's path is put into the command, so that the advice can be copied and run as it is.
  EXPECT_NE(ServingText(platform::EArpServing::NeighbourTable, "/x/helper").find("setcap cap_net_raw+ep /x/helper"),
            std::string::npos);
}
