#include "MacVendorLoader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <filesystem>
#include <thread>
#include <vector>

using namespace vireloc::common;

namespace {

// Registries in ieee-data's exact form (CRLF, a header, quoted fields, an
// address over two lines). oui.csv also holds one malformed record of each
// kind, names to be cleaned, a prefix listed twice and two old blocks
// registered with the local bit set (AA-00-00, 02-60-8C); mam.csv and oui36.csv
// hold prefixes inside oui.csv's 00-11-22 and 70-B3-D5.
const std::filesystem::path DataDir = VIRELOC_TEST_DATA;

std::vector<std::filesystem::path> FixtureFiles()
{
  return {DataDir / "oui36.csv", DataDir / "mam.csv", DataDir / "oui.csv"};
}

const TMacVendors& Fixture()
{
  static const TMacVendors Registry = TMacVendors::Load(FixtureFiles());
  return Registry;
}

} // namespace

TEST(MacVendors, LongestPrefixWinsAndScopeDecides)
{
  const struct {
    TMacOctets Mac;
    EMacScope Scope;
    const char* Vendor;
  } Cases[] = {
      // 36, 28 and 24 bits overlapping under 00-11-22 and 70-B3-D5.
      {{0x00, 0x11, 0x22, 0x3A, 0xB0, 0x01}, EMacScope::Universal, "Tiny Maker"},
      {{0x00, 0x11, 0x22, 0x3A, 0xBF, 0xFF}, EMacScope::Universal, "Tiny Maker"},
      {{0x00, 0x11, 0x22, 0x3A, 0xC0, 0x00}, EMacScope::Universal, "Private"},
      {{0x00, 0x11, 0x22, 0x3F, 0xFF, 0xFF}, EMacScope::Universal, "Private"},
      {{0x00, 0x11, 0x22, 0x40, 0x00, 0x00}, EMacScope::Universal, "Acme Networks, Inc."},
      {{0x00, 0x11, 0x22, 0x2F, 0xFF, 0xFF}, EMacScope::Universal, "Acme Networks, Inc."},
      {{0x70, 0xB3, 0xD5, 0x12, 0x34, 0x56}, EMacScope::Universal, "Small Maker SARL"},
      {{0x70, 0xB3, 0xD5, 0x1F, 0x00, 0x00}, EMacScope::Universal, "Middle Maker GmbH"},
      {{0x70, 0xB3, 0xD5, 0x20, 0x00, 0x00}, EMacScope::Universal, "IEEE Registration Authority"},
      // Unknown prefixes, also right beside known ones.
      {{0x00, 0x99, 0x88, 0x77, 0x66, 0x55}, EMacScope::Universal, ""},
      {{0x00, 0x11, 0x21, 0xFF, 0xFF, 0xFF}, EMacScope::Universal, ""},
      {{0x00, 0x11, 0x23, 0x00, 0x00, 0x00}, EMacScope::Universal, ""},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, EMacScope::Universal, ""},
      // Locally administered: no maker, even where the prefix without the bit is registered (00-11-22),
      // but the blocks registered with the bit set name theirs.
      {{0x02, 0x11, 0x22, 0x3A, 0xB0, 0x01}, EMacScope::Local, ""},
      {{0x02, 0x56, 0x4C, 0xFF, 0x00, 0xC8}, EMacScope::Local, ""},
      {{0xAA, 0x00, 0x00, 0x12, 0x34, 0x56}, EMacScope::Local, "DIGITAL EQUIPMENT CORPORATION"},
      {{0x02, 0x60, 0x8C, 0x00, 0x00, 0x01}, EMacScope::Local, "3COM CORPORATION"},
      {{0x00, 0x60, 0x8C, 0x00, 0x00, 0x01}, EMacScope::Universal, ""},
      {{0xAA, 0x00, 0x01, 0x00, 0x00, 0x00}, EMacScope::Local, ""},
      // Group: looked up without the group bit (IPv4 multicast is IANA's); local and group is group.
      {{0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB}, EMacScope::Group, "ICANN, IANA Department"},
      {{0x01, 0x11, 0x22, 0x3A, 0xB0, 0x00}, EMacScope::Group, "Tiny Maker"},
      {{0x33, 0x33, 0x00, 0x00, 0x00, 0x01}, EMacScope::Group, ""},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, EMacScope::Broadcast, ""},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, EMacScope::Group, ""},
  };
  for (const auto& C : Cases) {
    const std::string Mac = ::testing::PrintToString(C.Mac);
    EXPECT_EQ(ScopeOf(C.Mac), C.Scope) << Mac;
    EXPECT_EQ(Fixture().VendorOf(C.Mac), C.Vendor) << Mac;
  }
}

TEST(MacVendors, ReadsTheCsvFormAndSkipsMalformedRecords)
{
  const struct {
    TMacOctets Mac;
    const char* Vendor;
  } Cases[] = {
      {{0xA4, 0xE3, 0x1B, 0, 0, 0}, "Nokia"}, // its address runs over two lines
      {{0xD8, 0xBB, 0xC1, 0, 0, 0}, "Gemalto \"Document Readers\""}, // doubled quotes
      {{0xAC, 0x12, 0x34, 0, 0, 0}, "Tab and Spaces Ltd"}, // tabs, Unicode spaces, runs, ends
      {{0xAC, 0x12, 0x35, 0, 0, 0}, "\u041e\u041e\u041e \"\u0420\u041e\u041d\u0415\u041a\u0421\""},
      {{0xAC, 0x12, 0x36, 0, 0, 0}, "Bad \uFFFD Byte Ltd"}, // a byte that is not UTF-8, lower-case hex
      {{0xAC, 0x12, 0x37, 0, 0, 0}, "Acme Networks, Inc."},
      {{0x0C, 0x0B, 0x12, 0, 0, 0}, "Open Address Ltd"}, // its address's quote never closes...
      {{0x0C, 0x0B, 0x13, 0, 0, 0}, "After Open Address Ltd"}, // ...which does not swallow the next record
      // Malformed: unclosed quote in the name, bad hex, short assignment, unknown
      // registry, empty name, blank name, text after a closing quote.
      {{0x0C, 0x0B, 0x0C, 0, 0, 0}, ""},
      {{0x0C, 0x0B, 0x0E, 0, 0, 0}, ""},
      {{0x0C, 0x0B, 0x0F, 0, 0, 0}, ""},
      {{0x0C, 0x0B, 0x10, 0, 0, 0}, ""},
      {{0x0C, 0x0B, 0x11, 0, 0, 0}, ""},
      // Listed twice: the first name stays.
      {{0x00, 0x11, 0x22, 0, 0, 0}, "Acme Networks, Inc."},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(Fixture().VendorOf(C.Mac), C.Vendor) << ::testing::PrintToString(C.Mac);

  const TMacVendorStats& Stats = Fixture().Stats();
  EXPECT_EQ(Stats.FilesRead, 3u);
  EXPECT_EQ(Stats.FilesUnreadable, 0u);
  EXPECT_EQ(Stats.SkippedLines, 7u); // neither the headers nor the address's second line
  EXPECT_EQ(Stats.Entries, 17u); // 13 in oui.csv (001122 once), 2 in each of the others
  EXPECT_EQ(Stats.Names, 17u); // "Acme Networks, Inc." pooled once
}

TEST(MacVendors, UnreadableFilesAddNothing)
{
  const auto Missing = DataDir / "no-such-registry.csv";
  const TMacVendors Some = TMacVendors::Load({Missing, DataDir, "/dev/null", DataDir / "mam.csv"});
  EXPECT_EQ(Some.Stats().FilesUnreadable, 3u); // a missing file, a folder, a device
  EXPECT_EQ(Some.Stats().FilesRead, 1u);
  EXPECT_EQ(Some.VendorOf({0x70, 0xB3, 0xD5, 0x1F, 0, 0}), "Middle Maker GmbH");
  EXPECT_EQ(Some.VendorOf({0x70, 0xB3, 0xD5, 0x20, 0, 0}), "");

  const TMacVendors None = TMacVendors::Load({Missing});
  EXPECT_EQ(None.Stats().Entries, 0u);
  EXPECT_EQ(None.VendorOf({0x00, 0x11, 0x22, 0, 0, 0}), "");
  EXPECT_EQ(TMacVendors().VendorOf({0x00, 0x11, 0x22, 0, 0, 0}), "");
}

TEST(MacVendors, LongFileWithAnOverlongLineAndNoFinalLineFeed)
{
  // Records 00-01-00 ... 00-14-FF, about 150 kB: lines cut by the reader's
  // chunks. One line of 70 kB (longer than a chunk) in the middle; the last
  // line has no line feed.
  const auto File = std::filesystem::path(::testing::TempDir()) /
                    ("vireloc-long-oui-" + std::to_string(std::random_device()()) + ".csv");
  {
    std::ofstream Out(File, std::ios::binary);
    Out << "Registry,Assignment,Organization Name,Organization Address\r\n";
    char Line[80];
    for (unsigned Prefix = 0x100; Prefix <= 0x14FF; ++Prefix) {
      std::snprintf(Line, sizeof Line, "MA-L,%06X,Maker %u,Somewhere %u\r\n", Prefix, Prefix, Prefix);
      Out << Line;
      if (Prefix == 0xA00)
        Out << "MA-L,0C0C0C,Overlong Ltd," << std::string(70000, 'x') << "\r\n";
    }
    Out << "MA-L,0C0C0D,Last Line Ltd,no line feed";
  }
  const TMacVendors Registry = TMacVendors::Load({File});
  std::filesystem::remove(File);
  EXPECT_EQ(Registry.Stats().SkippedLines, 1u);
  EXPECT_EQ(Registry.Stats().Entries, 0x1400u + 1);
  for (unsigned Prefix = 0x100; Prefix <= 0x14FF; ++Prefix) {
    const TMacOctets Mac = {0, static_cast<std::uint8_t>(Prefix >> 8), static_cast<std::uint8_t>(Prefix), 1, 2, 3};
    ASSERT_EQ(Registry.VendorOf(Mac), "Maker " + std::to_string(Prefix)) << Prefix;
  }
  EXPECT_EQ(Registry.VendorOf({0x0C, 0x0C, 0x0C, 0, 0, 0}), "");
  EXPECT_EQ(Registry.VendorOf({0x0C, 0x0C, 0x0D, 0, 0, 0}), "Last Line Ltd");
}

TEST(MacVendors, TooltipTexts)
{
  const struct {
    TMacOctets Mac;
    const char* Vendor;
    const char* Tooltip;
  } Cases[] = {
      {{0x00, 0x11, 0x22, 0, 0, 1}, "Acme", "Fabricant : Acme"},
      {{0x00, 0x11, 0x22, 0, 0, 1}, "", ""},
      {{0x02, 0x11, 0x22, 0, 0, 1}, "", "Adresse administr\u00e9e localement (souvent al\u00e9atoire)"},
      {{0xAA, 0x00, 0x00, 0, 0, 1}, "DEC", "Fabricant : DEC"}, // a registered block: its maker alone
      {{0x01, 0x00, 0x5E, 0, 0, 1}, "IANA", "Adresse de groupe (multicast)\nFabricant : IANA"},
      {{0x33, 0x33, 0x00, 0, 0, 1}, "", "Adresse de groupe (multicast)"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "", "Adresse de diffusion (broadcast)"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(MacTooltip(C.Mac, C.Vendor), C.Tooltip) << ::testing::PrintToString(C.Mac);
  EXPECT_EQ(ScopeText(EMacScope::Universal), "");
}

TEST(MacVendorLoader, ReadsNothingUntilAsked)
{
  std::atomic<int> ReadyCalls = 0;
  {
    TMacVendorLoader Loader(FixtureFiles(), [&ReadyCalls] { ++ReadyCalls; });
  }
  EXPECT_EQ(ReadyCalls, 0); // a started load would have ended, and called back, before the destructor returned

  TMacVendorLoader Loader(FixtureFiles(), [&ReadyCalls] { ++ReadyCalls; });
  Loader.Prefetch();
  EXPECT_EQ(Loader.Registry()->VendorOf({0x00, 0x11, 0x22, 0x3A, 0xB0, 0x01}), "Tiny Maker");
  EXPECT_TRUE(Loader.IsReady());
  EXPECT_EQ(Loader.VendorOf({0x00, 0x11, 0x22, 0x3A, 0xB0, 0x01}), std::optional<std::string>("Tiny Maker"));
  EXPECT_EQ(Loader.VendorOf({0x02, 0x11, 0x22, 0x3A, 0xB0, 0x01}), std::optional<std::string>(""));
  EXPECT_EQ(Loader.VendorOf({0x02, 0x60, 0x8C, 0x3A, 0xB0, 0x01}), std::optional<std::string>("3COM CORPORATION"));
  EXPECT_EQ(Loader.TryRegistry(), Loader.Registry());
}

TEST(MacVendorLoader, ManyAskersOneLoad)
{
  std::atomic<int> ReadyCalls = 0;
  std::vector<std::string> Answers(4);
  {
    TMacVendorLoader Loader(FixtureFiles(), [&ReadyCalls] { ++ReadyCalls; });
    const TMacOctets Mac = {0x70, 0xB3, 0xD5, 0x12, 0x34, 0x56};
    std::vector<std::thread> Askers;
    for (auto& Answer : Answers)
      Askers.emplace_back([&Loader, &Answer, &Mac] {
        std::optional<std::string> Vendor;
        while (!(Vendor = Loader.VendorOf(Mac)))
          std::this_thread::yield();
        Answer = *Vendor;
      });
    for (auto& Asker : Askers)
      Asker.join();
  } // OnReady runs after the registry is published: count the calls once the loader is gone
  for (const auto& Answer : Answers)
    EXPECT_EQ(Answer, "Small Maker SARL");
  EXPECT_EQ(ReadyCalls, 1);
}

TEST(MacVendorLoader, MissingRegistriesAreReadyAndEmpty)
{
  std::atomic<int> ReadyCalls = 0;
  {
    TMacVendorLoader Loader({DataDir / "no-such-registry.csv"}, [&ReadyCalls] { ++ReadyCalls; });
    const auto Registry = Loader.Registry();
    ASSERT_NE(Registry, nullptr);
    EXPECT_EQ(Registry->Stats().Entries, 0u);
    EXPECT_EQ(Loader.VendorOf({0x00, 0x11, 0x22, 0, 0, 0}), std::optional<std::string>(""));
  }
  EXPECT_EQ(ReadyCalls, 1);
}

TEST(MacVendors, InstalledRegistries)
{
  const auto Files = DefaultRegistryFiles();
  for (const auto& File : Files)
    if (!std::filesystem::exists(File))
      GTEST_SKIP() << File << " is not installed (Debian package ieee-data)";
  const TMacVendors Registry = TMacVendors::Load(Files);
  EXPECT_EQ(Registry.Stats().FilesRead, Files.size());
  EXPECT_EQ(Registry.Stats().SkippedLines, 0u);
  EXPECT_GT(Registry.Stats().Entries, 40000u);
  // One prefix of each registry, and the 36-bit ones inside the IEEE's own 24-bit blocks.
  EXPECT_EQ(Registry.VendorOf({0x00, 0x00, 0x0C, 0x12, 0x34, 0x56}), "Cisco Systems, Inc");
  EXPECT_EQ(Registry.VendorOf({0x08, 0x00, 0x27, 0x00, 0x00, 0x01}), "PCS Systemtechnik GmbH");
  EXPECT_EQ(Registry.VendorOf({0x74, 0x1A, 0xE0, 0x90, 0x00, 0x00}), "Private");
  EXPECT_EQ(Registry.VendorOf({0x70, 0xB3, 0xD5, 0xF2, 0xF0, 0x00}), "TELEPLATFORMS");
  EXPECT_EQ(Registry.VendorOf({0x00, 0x50, 0xC2, 0x7D, 0x50, 0x00}), "DEUTA-WERKE GmbH");
  EXPECT_EQ(Registry.VendorOf({0x01, 0x00, 0x5E, 0x7F, 0xFF, 0xFA}), "ICANN, IANA Department");
}
