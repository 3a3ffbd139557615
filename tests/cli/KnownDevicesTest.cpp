// --known and --new on the fake network: each row marked with the MAC list's
// name, only the new hosts printed (nothing at all when there are none), bad
// files refused before any probe, and --merge into the same list.
#include "AddressText.h"
#include "CliFakeNetwork.h"
#include "FileFixtures.h"
#include "KnownMacs.h"
#include "MacList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

using namespace vireloc;
using namespace vireloc::cli;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {

// The fake /24's MACs as a person's list: .1 renamed by hand, .7 with a
// small-letter key and a Latin-1 name, .9 listed without a name; .20/.21's
// MAC only on a line without "=", .30's only in another section.
const std::string ListBytes = "; postes connus\r\n"
                              "[MAC]\r\n"
                              "00-11-22-00-00-01=routeur du bureau\r\n"
                              "d8-bb-c1-00-00-07=imprimante caf\xe9\r\n"
                              "02-00-00-00-00-09=\r\n"
                              "pas une entr\xe9"
                              "e\r\n"
                              "AC-12-35-00-00-20\r\n"
                              "[autre]\r\n"
                              "00-0C-29-00-00-30=ailleurs\r\n";

// FakeTsv (ScanCommandTest.cpp) with the two fields of the list at the end.
const std::string KnownRows[] = {
    "10.0.0.1\t00-11-22-00-00-01\tpasserelle.test\tAcme Networks, Inc.\t\t\tdns\trouteur du bureau\tfalse\n",
    "10.0.0.7\tD8-BB-C1-00-00-07\timprimante, \"salle\" 2\tGemalto \"Document Readers\"\t\t\tdns\timprimante "
    "caf\u00e9\tfalse\n",
    "10.0.0.9\t02-00-00-00-00-09\t\tAdresse administr\u00e9e localement (souvent al\u00e9atoire)\t\t\t\t\tfalse\n",
    "10.0.0.20\tAC-12-35-00-00-20\tcaf\u00e9.test\t\u041e\u041e\u041e "
    "\"\u0420\u041e\u041d\u0415\u041a\u0421\"\t\t10.0.0.21\tdns\t\ttrue\n",
    "10.0.0.21\tAC-12-35-00-00-20\tligne1 ligne2 fin\t\u041e\u041e\u041e "
    "\"\u0420\u041e\u041d\u0415\u041a\u0421\"\t\t10.0.0.20\tdns\t\ttrue\n",
    "10.0.0.30\t00-0C-29-00-00-30\tdouble\xEF\xBF\xBD.test\t\t00-1B-21-00-00-30\t\tdns\t\ttrue\n",
};

class KnownDevices : public testsupport::TTempFolderTest {
protected:
  void SetUp() override
  {
    TTempFolderTest::SetUp();
    List = Dir / "mac.ini"; // Dir is made by SetUp: set here, not where declared
    Net = InstallCliFakeNetwork();
    WriteBytes(List, ListBytes);
  }
  std::shared_ptr<platform::TFakeNetwork> Net;
  std::filesystem::path List;
};

} // namespace

TEST_F(KnownDevices, EveryRowGetsTheListsNameAndNewOnlyTheHostsItLacks)
{
  std::string All;
  for (const auto& Row : KnownRows)
    All += Row;
  const auto Marked = RunOnFakeNetwork({"--known", List.string(), "10.0.0.0/24"});
  EXPECT_EQ(Marked.Status, ExitDone) << Marked.Err;
  EXPECT_EQ(Marked.Out, All);
  EXPECT_EQ(Marked.Err, "");

  const auto New = RunOnFakeNetwork({"--known=" + List.string(), "--new", "10.0.0.0/24"});
  EXPECT_EQ(New.Status, ExitDone);
  EXPECT_EQ(New.Out, KnownRows[3] + KnownRows[4] + KnownRows[5]);

  // An address without MAC (--all) is never new.
  const auto Silent = RunOnFakeNetwork({"--known", List.string(), "--all", "10.0.0.0/29"});
  EXPECT_NE(Silent.Out.find("10.0.0.2\t\t\t\t\t\t\t\tfalse\n"), std::string::npos) << Silent.Out;
  const auto SilentNew = RunOnFakeNetwork({"--known", List.string(), "--all", "--new", "10.0.0.0/29"});
  EXPECT_EQ(SilentNew.Out, "");

  EXPECT_EQ(ReadBytes(List), ListBytes); // read, never written
}

TEST_F(KnownDevices, NothingNewPrintsNothingAtAllInEveryForm)
{
  // .1 to .13: .1, .7 and .9, all listed.
  for (const char* Format : {"table", "csv", "tsv", "json"}) {
    const auto Run = RunOnFakeNetwork({"--known", List.string(), "--new", "-f", Format, "10.0.0.0/28"}, true);
    EXPECT_EQ(Run.Status, ExitDone) << Format << Run.Err;
    EXPECT_EQ(Run.Out, "") << Format;
  }
  // Without --new the table has its column, a new host saying so.
  const auto Table = RunOnFakeNetwork({"--known", List.string(), "10.0.0.0/24"}, true);
  EXPECT_NE(Table.Out.find("Source du nom  Nom enregistr\u00e9\n"), std::string::npos) << Table.Out;
  EXPECT_NE(Table.Out.find("  routeur du bureau\n"), std::string::npos) << Table.Out;
  EXPECT_NE(Table.Out.find("  (nouveau)\n"), std::string::npos) << Table.Out;
}

TEST_F(KnownDevices, OnATerminalTheListIsCountedAfterTheMechanism)
{
  const auto Run = RunOnFakeNetwork({"--known", List.string(), "--new", "10.0.0.0/28"}, false, true);
  EXPECT_EQ(Run.Status, ExitDone);
  const std::string Want = "ARP : service de test.\nListe MAC \u00ab " + List.string() +
                           " \u00bb : 3 adresses MAC enregistr\u00e9es, 2 lignes ignor\u00e9es dans la section [mac] "
                           "(pas de la forme MAC=nom).\n";
  ASSERT_GE(Run.Err.size(), Want.size()) << Run.Err;
  EXPECT_EQ(Run.Err.substr(Run.Err.size() - Want.size()), Want);
}

TEST_F(KnownDevices, CommandLinesAcceptedAndRefused)
{
  const auto Other = Dir / "autre.ini";
  WriteBytes(Other, "[reseau]\r\nmasque=255.255.255.0\r\n");
  const auto Utf16 = Dir / "utf16.ini";
  WriteBytes(Utf16, std::string("\xFF\xFE[\0m\0a\0c\0]\0", 12));
  const auto Huge = Dir / "huge.ini";
  WriteBytes(Huge, "[mac]\r\n");
  std::filesystem::resize_file(Huge, common::MaxMacListBytes + 1); // sparse: no disk used
  const auto AtLimit = Dir / "limit.ini";
  WriteBytes(AtLimit, "[mac]\r\n" + std::string(common::MaxMacListBytes - 7, ';'));
  const auto Missing = Dir / "absent.ini";
  const auto Quoted = [](const std::filesystem::path& P) { return "\u00ab " + P.string() + " \u00bb "; };

  struct TCase {
    std::vector<std::string> Args;
    int Status;
    std::string Err; // the whole of standard error
  };
  const std::string Usage = "Saisissez \u00ab vireloc-scan --help \u00bb pour plus d'informations.\n";
  const TCase Cases[] = {
      {{"--known", List.string(), "10.0.0.0/28"}, ExitDone, ""},
      {{"--kn=" + List.string(), "--ne", "-fjson", "10.0.0.0/28"}, ExitDone, ""},
      {{"--known", AtLimit.string(), "10.0.0.0/28"}, ExitDone, ""},
      {{"--new", "10.0.0.0/28"},
       ExitUsage,
       "vireloc-scan : l'option \u00ab --new \u00bb demande \u00ab --known FICHIER \u00bb\n" + Usage},
      {{"--known", Missing.string(), "10.0.0.0/28"},
       ExitFailed,
       "vireloc-scan : le fichier " + Quoted(Missing) +
           "n'existe pas (une liste MAC vide s'\u00e9crit [mac] sur une ligne).\n"},
      {{"--known", Dir.string(), "10.0.0.0/28"},
       ExitFailed,
       "vireloc-scan : le fichier " + Quoted(Dir) + "est un dossier, pas une liste MAC.\n"},
      {{"--known", Other.string(), "--merge", Other.string(), "10.0.0.0/28"},
       ExitFailed,
       "vireloc-scan : le fichier " + Quoted(Other) +
           "n'est pas une liste MAC : il n'a pas de section [mac] (une liste MAC vide s'\u00e9crit [mac] sur une "
           "ligne).\n"},
      {{"--known", Utf16.string(), "10.0.0.0/28"},
       ExitFailed,
       "vireloc-scan : le fichier " + Quoted(Utf16) +
           "n'est pas une liste MAC : il contient des octets nuls (texte Unicode ou fichier binaire ; une liste "
           "MAC est en Latin-1).\n"},
      {{"--known", Huge.string(), "10.0.0.0/28"},
       ExitFailed,
       "vireloc-scan : le fichier " + Quoted(Huge) + "n'est pas une liste MAC : il d\u00e9passe 64 Mio.\n"},
  };
  for (const TCase& C : Cases) {
    Net = InstallCliFakeNetwork();
    const auto Run = RunOnFakeNetwork(C.Args);
    EXPECT_EQ(Run.Status, C.Status) << C.Args[1];
    EXPECT_EQ(Run.Err, C.Err) << C.Args[1];
    if (C.Status != ExitDone) {
      EXPECT_EQ(Run.Out, "");
      EXPECT_TRUE(Net->ArpRequests().empty()) << C.Args[1]; // refused before any probe
    }
  }
  EXPECT_EQ(ReadBytes(Other), "[reseau]\r\nmasque=255.255.255.0\r\n");
  EXPECT_FALSE(std::filesystem::exists(Missing));
}

TEST_F(KnownDevices, MergeIntoTheSameListAddsOnlyTheNamedNewHosts)
{
  WriteBytes(List, "[mac]\r\n00-11-22-00-00-01=nom choisi\r\n");
  // .1 listed, .7 new with a name, .9 new without one.
  const auto First = RunOnFakeNetwork({"--known", List.string(), "--merge", List.string(), "--new", "10.0.0.0/28"});
  EXPECT_EQ(First.Status, ExitDone) << First.Err;
  EXPECT_EQ(First.Out.substr(0, 9), "10.0.0.7\t"); // marked against the list before the save
  EXPECT_NE(First.Out.find("10.0.0.9\t"), std::string::npos);
  EXPECT_EQ(ReadBytes(List), "[mac]\r\n00-11-22-00-00-01=nom choisi\r\nD8-BB-C1-00-00-07=imprimante, \"salle\" 2\r\n");

  // The host without a name is reported until someone names it.
  const auto Second = RunOnFakeNetwork({"--known", List.string(), "--merge", List.string(), "--new", "10.0.0.0/28"});
  EXPECT_EQ(
      Second.Out,
      "10.0.0.9\t02-00-00-00-00-09\t\tAdresse administr\u00e9e localement (souvent al\u00e9atoire)\t\t\t\t\ttrue\n");
  WriteBytes(List, ReadBytes(List) + "02-00-00-00-00-09=t\xe9l\xe9phone\r\n");
  const auto Third = RunOnFakeNetwork({"--known", List.string(), "--new", "10.0.0.0/28"});
  EXPECT_EQ(Third.Status, ExitDone);
  EXPECT_EQ(Third.Out, "");
}

namespace {

// The fake network's names, but the first lookup of one address first runs
// Meanwhile: another program at work while the scan runs.
class TNamesWithAnInterlude : public platform::TNameService {
public:
  TNamesWithAnInterlude(std::shared_ptr<platform::TFakeNetwork> N, TIPv4 A, std::function<void()> M)
      : Net(std::move(N)), At(A), Meanwhile(std::move(M))
  {}
  std::string NameOf(TIPv4 Address) override
  {
    if (Address == At)
      std::call_once(Once, Meanwhile);
    return Net->NameOf(Address);
  }

private:
  std::shared_ptr<platform::TFakeNetwork> Net;
  TIPv4 At;
  std::function<void()> Meanwhile;
  std::once_flag Once;
};

} // namespace

// A name saved into the list by another program while the scan runs (after
// the list was read) is kept: the merge adds only what the list lacks when it
// is saved, not what it lacked when it was read.
TEST_F(KnownDevices, MergeKeepsANameSavedMeanwhile)
{
  WriteBytes(List, "[mac]\r\n00-11-22-00-00-01=nom choisi\r\n");
  platform::InstallNameService(std::make_shared<TNamesWithAnInterlude>(Net, *ParseIPv4("10.0.0.7"), [this] {
    common::WriteMacList(List.string(), {{"D8-BB-C1-00-00-07", "saisi pendant le scan"}});
  }));
  const auto Run = RunOnFakeNetwork({"--known", List.string(), "--merge", List.string(), "--new", "10.0.0.0/28"});
  EXPECT_EQ(Run.Status, ExitDone) << Run.Err;
  EXPECT_EQ(Run.Out.substr(0, 9), "10.0.0.7\t"); // new when the list was read
  EXPECT_EQ(ReadBytes(List), "[mac]\r\n00-11-22-00-00-01=nom choisi\r\nD8-BB-C1-00-00-07=saisi pendant le scan\r\n");
}
