/*
 * Gives argument lists, without the program name, to ParseScanOptions and looks at which of two
 * results comes back: a filled TScanOptions or a TUsageError with its message. Most tests are
 * tables run through one loop, so a new form or error is usually one more row. The rest covers
 * what surrounds the parsing: finding the mask of a bare address among local adapters, turning
 * prefixes into masks and back, and the help and version texts. Nothing here touches a network or
 * a real adapter: the system and the adapters are passed in as arguments, so the results do not
 * depend on the machine.
 */
#include "ScanOptions.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vireloc;
using namespace vireloc::cli;

namespace {

// For literals known to be valid only: the result of ParseIPv4 is dereferenced unchecked, and a
// typing error would read an empty optional.
TIPv4 Ip(const char* Text) { return *ParseIPv4(Text); }

// One accepted command line and the options it must give. An empty Mask means that none was given,
// which is not the same as 0, the mask of a /0; an empty Format means that none was chosen, which
// leaves the choice to the terminal.
struct TGood {
  std::vector<std::string> Args;
  TIPv4 Address;
  std::optional<TIPv4> Mask;
  std::int32_t Threads;
  std::optional<EFormat> Format;
  bool Names;
  bool All;
  std::optional<std::string> Merge;
};

} // namespace

TEST(ScanOptions, ReadsTheGnuForms)
{
  const std::optional<TIPv4> Slash24 = Ip("255.255.255.0");
  const TGood Cases[] = {
      {{"192.168.1.0/24"}, Ip("192.168.1.0"), Slash24, 1, std::nullopt, true, false, std::nullopt},
      {{"192.168.1.7", "255.255.255.0"}, Ip("192.168.1.7"), Slash24, 1, std::nullopt, true, false, std::nullopt},
      {{"192.168.1.7"}, Ip("192.168.1.7"), std::nullopt, 1, std::nullopt, true, false, std::nullopt},
      {{"10.0.0.0/0"}, Ip("10.0.0.0"), 0U, 1, std::nullopt, true, false, std::nullopt},
      {{"10.0.0.1/32"}, Ip("10.0.0.1"), 0xFFFFFFFFU, 1, std::nullopt, true, false, std::nullopt},
      {{"-t", "8", "10.0.0.0/8"}, Ip("10.0.0.0"), 0xFF000000U, 8, std::nullopt, true, false, std::nullopt},
      {{"-t8", "-fcsv", "10.0.0.0/8"}, Ip("10.0.0.0"), 0xFF000000U, 8, EFormat::Csv, true, false, std::nullopt},
      {{"--threads=100000", "10.0.0.0/8"},
       Ip("10.0.0.0"),
       0xFF000000U,
       100000,
       std::nullopt,
       true,
       false,
       std::nullopt},
      {{"--threads", "007", "10.0.0.0/8"}, Ip("10.0.0.0"), 0xFF000000U, 7, std::nullopt, true, false, std::nullopt},
      {{"--thr=3", "--form", "json", "10.0.0.0/8"},
       Ip("10.0.0.0"),
       0xFF000000U,
       3,
       EFormat::Json,
       true,
       false,
       std::nullopt},
      {{"10.0.0.0/8", "-f", "table", "--no-names", "--all"},
       Ip("10.0.0.0"),
       0xFF000000U,
       1,
       EFormat::Table,
       false,
       true,
       std::nullopt},
      {{"--format=tsv", "--merge", "mac.ini", "10.0.0.0/8"},
       Ip("10.0.0.0"),
       0xFF000000U,
       1,
       EFormat::Tsv,
       true,
       false,
       "mac.ini"},
      {{"--merge=--all", "10.0.0.0/8"}, Ip("10.0.0.0"), 0xFF000000U, 1, std::nullopt, true, false, "--all"},
      {{"-t", "2", "-t", "5", "10.0.0.0/8"}, Ip("10.0.0.0"), 0xFF000000U, 5, std::nullopt, true, false, std::nullopt},
      {{"--", "10.0.0.0/8"}, Ip("10.0.0.0"), 0xFF000000U, 1, std::nullopt, true, false, std::nullopt},
      {{"--no", "--a", "10.0.0.0/8"}, Ip("10.0.0.0"), 0xFF000000U, 1, std::nullopt, false, true, std::nullopt},
  };
  for (const TGood& C : Cases) {
    // The command line joined with spaces, only to tell in a failure message which row is meant.
    std::string Line;
    for (const auto& A : C.Args)
      Line += A + " ";
    const auto Parsed = ParseScanOptions(C.Args);
    // The message after << is evaluated only when the assertion fails. That matters: on success
    // the variant holds no TUsageError, and std::get would throw.
    ASSERT_TRUE(std::holds_alternative<TScanOptions>(Parsed)) << Line << std::get<TUsageError>(Parsed).Message;
    const auto& O = std::get<TScanOptions>(Parsed);
    EXPECT_FALSE(O.Help || O.Version) << Line;
    EXPECT_EQ(O.Address, C.Address) << Line;
    // Compares optionals, so an absent mask and a mask of 0 are told apart.
    EXPECT_EQ(O.Mask, C.Mask) << Line;
    EXPECT_EQ(O.Threads, C.Threads) << Line;
    EXPECT_EQ(O.Format, C.Format) << Line;
    EXPECT_EQ(O.Names, C.Names) << Line;
    EXPECT_EQ(O.All, C.All) << Line;
    EXPECT_EQ(O.MergeFile, C.Merge) << Line;
  }
}

TEST(ScanOptions, DnsOnlyLeavesTheHostsUnasked)
{
  // Tried before and after the address, in full and shortened to "--dns".
  for (const std::vector<std::string>& Args :
       {std::vector<std::string>{"--dns-only", "10.0.0.0/8"}, std::vector<std::string>{"10.0.0.0/8", "--dns"}}) {
    const auto Parsed = ParseScanOptions(Args);
    ASSERT_TRUE(std::holds_alternative<TScanOptions>(Parsed));
    EXPECT_FALSE(std::get<TScanOptions>(Parsed).AskHosts);
    // Names are still looked up: this option drops the questions to the hosts themselves, whereas
    // --no-names drops names altogether.
    EXPECT_TRUE(std::get<TScanOptions>(Parsed).Names);
  }
  // Hosts are asked unless the option says otherwise.
  EXPECT_TRUE(std::get<TScanOptions>(ParseScanOptions({"10.0.0.0/8"})).AskHosts);
}

TEST(ScanOptions, WaitLateIsAskedForOnly)
{
  EXPECT_FALSE(std::get<TScanOptions>(ParseScanOptions({"10.0.0.0/8"})).WaitLate);
  // "--w" is enough as long as no other long option begins with w; adding one would make it
  // ambiguous, as "--n" is between --no-names and --new.
  for (const char* Option : {"--wait-late", "--wait", "--w"}) {
    const auto Parsed = ParseScanOptions({Option, "10.0.0.0/8"});
    ASSERT_TRUE(std::holds_alternative<TScanOptions>(Parsed)) << Option;
    EXPECT_TRUE(std::get<TScanOptions>(Parsed).WaitLate) << Option;
  }
}

TEST(ScanOptions, RefusesWithOneLineSayingWhy)
{
  // Each text is a part the message must contain, not the whole of it. Some rows are there for a
  // limit: 2000000000000 does not fit in 32 bits and must give the same "too large" as 100001, not
  // a wrapped number; "-3" after "-t" is its value, not an option; after "--", "-t" is an operand
  // and so a bad address. In the second row the mask is already given by "/24", which makes the
  // next operand one too many.
  const std::pair<std::vector<std::string>, const char*> Cases[] = {
      {{}, "adresse manquante"},
      {{"10.0.0.0/24", "255.255.255.0"}, "argument en trop \u00ab 255.255.255.0 \u00bb"},
      {{"10.0.0.1", "255.255.255.0", "x"}, "argument en trop \u00ab x \u00bb"},
      {{"10.0.0.256/24"}, "adresse IPv4 invalide \u00ab 10.0.0.256 \u00bb"},
      {{"example.org"}, "adresse IPv4 invalide"},
      {{"10.0.0.0/33"}, "pr\u00e9fixe invalide \u00ab 33 \u00bb"},
      {{"10.0.0.0/"}, "pr\u00e9fixe invalide"},
      {{"10.0.0.0/-1"}, "pr\u00e9fixe invalide"},
      {{"10.0.0.0", "255.0.255.0"}, "masque non contigu"},
      {{"10.0.0.0", "24"}, "masque invalide \u00ab 24 \u00bb"},
      {{"-t", "0", "10.0.0.0/24"}, "il faut au moins 1 thread"},
      {{"-t", "100001", "10.0.0.0/24"}, "Nombre de threads trop grand : au plus 100000."},
      {{"-t", "2000000000000", "10.0.0.0/24"}, "Nombre de threads trop grand : au plus 100000."},
      {{"-t", "-3", "10.0.0.0/24"}, "nombre de threads invalide \u00ab -3 \u00bb"},
      {{"-t", "4x", "10.0.0.0/24"}, "nombre de threads invalide \u00ab 4x \u00bb"},
      {{"10.0.0.0/24", "-t"}, "l'option \u00ab -t \u00bb demande un argument"},
      {{"10.0.0.0/24", "--merge"}, "l'option \u00ab --merge \u00bb demande un argument"},
      {{"--merge=", "10.0.0.0/24"}, "le fichier de --merge est vide"},
      {{"-f", "xml", "10.0.0.0/24"}, "format inconnu \u00ab xml \u00bb : table, csv, tsv ou json"},
      {{"--all=yes", "10.0.0.0/24"}, "l'option \u00ab --all \u00bb n'accepte pas d'argument"},
      {{"--colour", "10.0.0.0/24"}, "option inconnue \u00ab --colour \u00bb"},
      {{"-x", "10.0.0.0/24"}, "option invalide \u00ab -x \u00bb"},
      {{"--", "-t", "10.0.0.0/24"}, "adresse IPv4 invalide \u00ab -t \u00bb"},
      {{"--new", "10.0.0.0/24"}, "l'option \u00ab --new \u00bb demande \u00ab --known FICHIER \u00bb"},
      {{"--new", "--merge", "mac.ini", "10.0.0.0/24"}, "demande \u00ab --known FICHIER \u00bb"},
      {{"--known=", "10.0.0.0/24"}, "le fichier de --known est vide"},
      {{"--n", "10.0.0.0/24"}, "option ambigu\u00eb \u00ab --n \u00bb (--no-names, --new)"},
  };
  for (const auto& [Args, Want] : Cases) {
    const auto Parsed = ParseScanOptions(Args);
    // The usual slip this catches is a wrong value quietly accepted: the variant would then hold
    // TScanOptions.
    ASSERT_TRUE(std::holds_alternative<TUsageError>(Parsed)) << Want;
    const std::string& Message = std::get<TUsageError>(Parsed).Message;
    EXPECT_NE(Message.find(Want), std::string::npos) << Message;
    // The message comes without a line break; the program name in front and the line about --help
    // are added when the command prints it.
    EXPECT_EQ(Message.find('\n'), std::string::npos) << Message;
  }
}

TEST(ScanOptions, KnownTakesAFileAndNewNeedsIt)
{
  // In the second list --new comes before the file it depends on, so the dependency can only be
  // judged once the whole line is read. "--kn" is --known shortened.
  for (const std::vector<std::string>& Args : {std::vector<std::string>{"--known", "mac.ini", "--new", "10.0.0.0/24"},
                                               std::vector<std::string>{"--new", "10.0.0.0/24", "--kn=mac.ini"}}) {
    const auto Parsed = ParseScanOptions(Args);
    ASSERT_TRUE(std::holds_alternative<TScanOptions>(Parsed)) << std::get<TUsageError>(Parsed).Message;
    EXPECT_EQ(std::get<TScanOptions>(Parsed).KnownFile, "mac.ini");
    EXPECT_TRUE(std::get<TScanOptions>(Parsed).NewOnly);
  }
  // Without the options there is no file, rather than an empty name, which "--known=" is refused
  // for.
  const auto Plain = ParseScanOptions({"10.0.0.0/24"});
  EXPECT_EQ(std::get<TScanOptions>(Plain).KnownFile, std::nullopt);
  EXPECT_FALSE(std::get<TScanOptions>(Plain).NewOnly);
}

TEST(ScanOptions, HelpAndVersionWinOverEverythingElse)
{
  // An error before the option must not win: "-t 0" and the unknown "--colour" would each be
  // refused on their own, yet help is still given.
  for (const auto& Args : std::vector<std::vector<std::string>>{
           {"-h"}, {"--help"}, {"--he"}, {"-t", "0", "--help"}, {"--colour", "-h"}, {"-th"}}) {
    const auto Parsed = ParseScanOptions(Args);
    // The exception in the list: "-th" reads as "-t" with the value "h", a bad number of threads,
    // so it is an error and not a request for help.
    if (Args == std::vector<std::string>{"-th"}) { // "h" is -t's value there
      EXPECT_TRUE(std::holds_alternative<TUsageError>(Parsed));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<TScanOptions>(Parsed)) << Args.back();
    EXPECT_TRUE(std::get<TScanOptions>(Parsed).Help);
  }
  // Here the error comes after the option instead of before it: "xml" is no known format, and the
  // version is given all the same.
  const auto Parsed = ParseScanOptions({"--version", "-f", "xml"});
  ASSERT_TRUE(std::holds_alternative<TScanOptions>(Parsed));
  EXPECT_TRUE(std::get<TScanOptions>(Parsed).Version);
  EXPECT_EQ(VersionText().rfind("vireloc-scan (Vireloc) ", 0), 0U);
}

TEST(ScanOptions, BareAddressTakesTheFirstLocalNetworkThatHoldsIt)
{
  const std::vector<platform::TLocalAdapter> Adapters{
      {"lo", {{"127.0.0.1", "255.0.0.0"}}},
      {"eth0", {{"192.168.1.10", "255.255.255.0"}, {"10.1.0.5", "255.255.0.0"}}},
      {"eth1", {{"10.1.2.1", "255.255.255.0"}}},
  };
  EXPECT_EQ(ConnectedMask(Ip("192.168.1.200"), Adapters), Ip("255.255.255.0"));
  EXPECT_EQ(ConnectedMask(Ip("10.1.2.3"), Adapters), Ip("255.255.0.0")); // eth0's /16 comes first
  // The loopback network counts like any other.
  EXPECT_EQ(ConnectedMask(Ip("127.8.8.8"), Adapters), Ip("255.0.0.0"));
  // No mask is guessed when no network holds the address; the command turns this into its request
  // to give the mask.
  EXPECT_EQ(ConnectedMask(Ip("192.168.2.1"), Adapters), std::nullopt);
  EXPECT_EQ(ConnectedMask(Ip("192.168.2.1"), {}), std::nullopt);
}

TEST(ScanOptions, PrefixesAndMasks)
{
  // Both ends are tested by themselves because a shift by the full 32 bits is undefined in C++, so
  // a mask made by shifting needs care there.
  EXPECT_EQ(PrefixMask(0), 0U);
  EXPECT_EQ(PrefixMask(1), 0x80000000U);
  // 20 bits are two full bytes and four bits of the third: 11110000 is 240.
  EXPECT_EQ(PrefixMask(20), Ip("255.255.240.0"));
  EXPECT_EQ(PrefixMask(32), 0xFFFFFFFFU);
  // There and back for each of the 33 prefixes.
  for (int P = 0; P <= 32; ++P)
    EXPECT_EQ(MaskPrefix(PrefixMask(P)), P);
  // A mask must be ones followed by zeros. This one has a hole in it and the next starts with
  // zeros, so neither has a prefix length.
  EXPECT_EQ(MaskPrefix(Ip("255.255.0.255")), std::nullopt);
  EXPECT_EQ(MaskPrefix(Ip("0.0.0.255")), std::nullopt);
}

TEST(ScanOptions, SlashQuestionMarkAsksForTheHelpOnWindowsOnly)
{
  // System is handed to the parser instead of being taken from the build, so both behaviours are
  // tested on either system.
  struct TCase {
    std::vector<std::string> Args;
    ESystem System;
    bool Help;
  };
  const TCase Cases[] = {
      {{"/?"}, ESystem::Windows, true},
      {{"-t", "0", "/?"}, ESystem::Windows, true}, // wins over an error, as --help does
      {{"/?"}, ESystem::Linux, false}, // an operand there: not an address
      {{"--", "/?"}, ESystem::Windows, false}, // after "--", an operand
  };
  for (const TCase& C : Cases) {
    const auto Parsed = ParseScanOptions(C.Args, C.System);
    if (C.Help) {
      ASSERT_TRUE(std::holds_alternative<TScanOptions>(Parsed)) << C.Args.front();
      EXPECT_TRUE(std::get<TScanOptions>(Parsed).Help);
    } else {
      // Where it is not a request for help, "/?" is read as an address and refused as one.
      EXPECT_TRUE(std::holds_alternative<TUsageError>(Parsed)) << C.Args.front();
    }
  }
}

// Each system's help names only what exists there, and fits an 80-column
// console (characters, not UTF-8 bytes).
TEST(ScanOptions, HelpSpeaksOfItsOwnSystemAndFitsEightyColumns)
{
  // Words the help of that system must contain, and words that belong to the other one and must
  // not appear.
  struct TCase {
    ESystem System;
    std::vector<std::string> Has;
    std::vector<std::string> HasNot;
  };
  const TCase Cases[] = {
      {ESystem::Linux, {"cron", "/etc/vireloc/mac.ini", "vireloc-scan(1)"}, {"/?", "%USERPROFILE%", "PowerShell"}},
      {ESystem::Windows,
       {"/?", "%USERPROFILE%\\mac.ini", "PowerShell", "tâche planifiée"},
       {"cron", "/etc/", "vireloc-scan(1)"}},
  };
  for (const TCase& C : Cases) {
    const std::string Help = HelpText(C.System);
    EXPECT_EQ(Help.rfind("Utilisation : vireloc-scan [OPTION]... ADRESSE/PRÉFIXE\n", 0), 0U);
    for (const std::string& Word : C.Has)
      EXPECT_NE(Help.find(Word), std::string::npos) << Word;
    for (const std::string& Word : C.HasNot)
      EXPECT_EQ(Help.find(Word), std::string::npos) << Word;
    // Start is where the current line begins and End is its line break. Each turn moves Start to
    // just after End; the loop stops when no line break is left.
    std::size_t Start = 0;
    for (std::size_t End = Help.find('\n'); End != std::string::npos; Start = End + 1, End = Help.find('\n', Start)) {
      const std::string Line = Help.substr(Start, End - Start);
      // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "É", two bytes, counts
      // as one column. The mask keeps only the top two bits, which gives the same answer whether
      // char is signed or not.
      const auto Columns = std::count_if(Line.begin(), Line.end(), [](char B) { return (B & 0xC0) != 0x80; });
      EXPECT_LE(Columns, 80) << Line;
    }
    // After the loop Start is just past the last line break. For "ab\ncd\n" it goes 0, 3, 6, the
    // size of the text; anything left after the last break would make it smaller.
    EXPECT_EQ(Start, Help.size()) << "the help ends with a line break";
  }
}
