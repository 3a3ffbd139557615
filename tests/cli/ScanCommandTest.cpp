// The whole command on the fake network: what each command line prints, on
// which stream, and with which exit status.
#include "CliFakeNetwork.h"
#include "ScanThread.h"
#include "ThreadCreationFailures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace vireloc;
using namespace vireloc::cli;

namespace {

// The fake /24 as TSV: sorted, the maker with its comma, the conflict at .30,
// .20 and .21 sharing one MAC, the line break and tab of .21's name as spaces.
const std::string FakeTsv =
    "10.0.0.1\t00-11-22-00-00-01\tpasserelle.test\tAcme Networks, Inc.\t\t\tdns\n"
    "10.0.0.7\tD8-BB-C1-00-00-07\timprimante, \"salle\" 2\tGemalto \"Document Readers\"\t\t\tdns\n"
    "10.0.0.9\t02-00-00-00-00-09\t\tAdresse administr\u00e9e localement (souvent "
    "al\u00e9atoire)\t\t\t\n"
    "10.0.0.20\tAC-12-35-00-00-20\tcaf\u00e9.test\t\u041e\u041e\u041e "
    "\"\u0420\u041e\u041d\u0415\u041a\u0421\"\t\t10.0.0.21\tdns\n"
    "10.0.0.21\tAC-12-35-00-00-20\tligne1 ligne2 fin\t\u041e\u041e\u041e "
    "\"\u0420\u041e\u041d\u0415\u041a\u0421\"\t\t10.0.0.20\tdns\n"
    "10.0.0.30\t00-0C-29-00-00-30\tdouble\xEF\xBF\xBD.test\t\t00-1B-21-00-00-30\t\tdns\n";

// Counts line breaks, not lines: a last line without its '\n' would not be counted. The forms
// counted here end each row with one, so the result is the number of rows, plus one where the form
// has a heading.
std::size_t Lines(const std::string& Text)
{
  return static_cast<std::size_t>(std::count(Text.begin(), Text.end(), '\n'));
}

// SetUp runs before each test, so a test starts from a newly installed fake rather than from the
// requests another test left behind.
class ScanCommand : public ::testing::Test {
protected:
  // The fake stays installed afterwards: nothing in this process may reach a real network.
  void SetUp() override { Net = InstallCliFakeNetwork(); }
  // The fake installed last, kept to ask afterwards which ARP and name requests a run made. A test
  // that installs another one must store it here, or it would go on reading the old one's
  // requests.
  std::shared_ptr<platform::TFakeNetwork> Net;
};

} // namespace

TEST_F(ScanCommand, EveryWayOfNamingTheSubnetGivesTheSameRows)
{
  // This local hides the helper Lines() for the rest of the test, so rows cannot be counted here
  // without renaming one of the two.
  const std::vector<std::vector<std::string>> Lines{
      {"10.0.0.0/24"},
      {"10.0.0.77", "255.255.255.0"},
      {"10.0.0.5"}, // the local network that holds it
      {"-t", "16", "10.0.0.0/24"},
      {"--threads=100000", "-f", "tsv", "10.0.0.0/24"}, // more threads than addresses
  };
  for (const auto& Args : Lines) {
    // Without the two optional flags, neither standard output nor standard error is a terminal:
    // that gives TSV by default and no progress.
    const auto Run = RunOnFakeNetwork(Args);
    EXPECT_EQ(Run.Status, ExitDone) << Args.front() << Run.Err;
    EXPECT_EQ(Run.Out, FakeTsv) << Args.front();
    EXPECT_EQ(Run.Err, "") << Args.front(); // nothing on a standard error that is no terminal
  }
}

TEST_F(ScanCommand, FormatFollowsTheTerminalUnlessChosen)
{
  // The second argument makes standard output a terminal, which turns the default form from TSV
  // into the aligned table.
  const auto OnTerminal = RunOnFakeNetwork({"10.0.0.0/24"}, true);
  EXPECT_EQ(OnTerminal.Out.rfind("Adresse    MAC ", 0), 0U) << OnTerminal.Out;
  // The heading and the six hosts that answer.
  EXPECT_EQ(Lines(OnTerminal.Out), 7U);
  const auto Chosen = RunOnFakeNetwork({"-f", "tsv", "10.0.0.0/24"}, true);
  EXPECT_EQ(Chosen.Out, FakeTsv);
  const auto Csv = RunOnFakeNetwork({"--format=csv", "10.0.0.0/24"}, true);
  EXPECT_EQ(Csv.Out.rfind("address,mac,name,maker,conflicts,same_mac,name_source\r\n", 0), 0U);
  // Not on a terminal, and the short option has its value attached. JSON has no heading: one
  // object per line, so six lines for six hosts.
  const auto Json = RunOnFakeNetwork({"-fjson", "10.0.0.0/24"});
  EXPECT_EQ(Lines(Json.Out), 6U);
  EXPECT_EQ(Json.Out.rfind("{\"address\":\"10.0.0.1\",", 0), 0U);
}

TEST_F(ScanCommand, NoNamesAsksNoNameAndAllListsTheSilentToo)
{
  const auto NoNames = RunOnFakeNetwork({"--no-names", "10.0.0.0/24"});
  EXPECT_EQ(NoNames.Status, ExitDone);
  // Read before the fake is replaced below: it speaks of the --no-names run alone.
  EXPECT_TRUE(Net->NameRequests().empty());
  // The two tabs in a row are the empty name column; the maker is still looked up, as it comes
  // from the MAC and not from a name request.
  EXPECT_NE(NoNames.Out.find("10.0.0.1\t00-11-22-00-00-01\t\tAcme"), std::string::npos) << NoNames.Out;

  // A new fake starts a new record of requests; with the old one, the count at the end would
  // include the 254 addresses of the first run.
  Net = InstallCliFakeNetwork();
  const auto All = RunOnFakeNetwork({"--all", "10.0.0.0/28"});
  EXPECT_EQ(All.Status, ExitDone);
  EXPECT_EQ(Lines(All.Out), 14U); // .1 to .14: the split's range, as in the window
  // A silent address keeps its row: the address, then six empty columns, hence six tabs.
  EXPECT_NE(All.Out.find("10.0.0.2\t\t\t\t\t\t\n"), std::string::npos);
  EXPECT_NE(All.Out.find("10.0.0.9\t02-00-00-00-00-09"), std::string::npos);
  // One request recorded per address of the /28: 16 addresses less the network and broadcast ones.
  EXPECT_EQ(Net->ArpRequests().size(), 14U);
}

TEST_F(ScanCommand, OnATerminalProgressIsErasedAndTheMechanismSaid)
{
  // Standard output is no terminal but standard error is, as when the rows are redirected to a
  // file: the rows stay TSV while progress goes to the screen.
  const auto Run = RunOnFakeNetwork({"10.0.0.0/24"}, false, true);
  EXPECT_EQ(Run.Status, ExitDone);
  EXPECT_EQ(Run.Out, FakeTsv);
  // Whatever progress lines were drawn, the last thing before the mechanism line erases them.
  const std::string Serving = "ARP : service de test.\n";
  // Has to stop the test: with a shorter text the unsigned subtraction below would wrap round and
  // substr would throw.
  ASSERT_GE(Run.Err.size(), Serving.size());
  EXPECT_EQ(Run.Err.substr(Run.Err.size() - Serving.size()), Serving) << Run.Err;
  const std::string Before = Run.Err.substr(0, Run.Err.size() - Serving.size());
  // A scan may end before any progress was drawn, so an empty text is accepted; only if something
  // was drawn must it have been erased.
  if (!Before.empty()) {
    // Four bytes: carriage return, then the escape sequence that clears from the cursor to the end
    // of the line.
    EXPECT_EQ(Before.substr(Before.size() - 4), "\r\033[K");
    EXPECT_NE(Before.find("/254 adresses, "), std::string::npos) << Before;
  }
  // Progress is redrawn on one line; a line break would leave a piece of it on the screen that the
  // erasing above cannot reach.
  EXPECT_EQ(Before.find('\n'), std::string::npos);
}

TEST_F(ScanCommand, AScanOfMoreThanASlash16IsAnnouncedWithItsDuration)
{
  // A /15 holds 131072 addresses, 131070 without the first and last. The 4 min 23 s below are 263
  // s, which fits two requests per address at 1000 a second: 262.14 s, rounded up. The line is
  // written although standard error is no terminal.
  const auto Big = RunOnFakeNetwork({"-t", "8", "10.0.0.0/15"});
  EXPECT_EQ(Big.Status, ExitDone);
  EXPECT_EQ(Big.Err, "Scan de 131070 adresses : environ 4 min 23 s (au plus 1000 requ\u00eates ARP par seconde et par "
                     "interface).\n");
  EXPECT_EQ(Big.Out, FakeTsv);
  const auto Slash16 = RunOnFakeNetwork({"-t", "8", "10.0.0.0/16"}); // 65534 addresses: said nothing
  EXPECT_EQ(Slash16.Err, "");
}

TEST_F(ScanCommand, FailuresAndUsageErrorsHaveTheirStatus)
{
  // Err is the whole text expected on standard error, not a part of it.
  struct TCase {
    std::vector<std::string> Args;
    int Status;
    const char* Err;
  };
  // The first two command lines are well formed and fail when carried out, so they give ExitFailed
  // and one line. The last two are refused while the options are read: ExitUsage, and a second
  // line pointing to --help. The /31 is refused because its two addresses are the first and last,
  // which leaves none to ask.
  const TCase Cases[] = {
      {{"10.9.9.9"},
       ExitFailed,
       "vireloc-scan : aucun r\u00e9seau local ne contient l'adresse 10.9.9.9 ; donnez le "
       "masque (ADRESSE/PR\u00c9FIXE ou ADRESSE MASQUE).\n"},
      {{"10.0.0.1/31"},
       ExitFailed,
       "vireloc-scan : le sous-r\u00e9seau 10.0.0.1/31 ne contient aucune adresse \u00e0 interroger.\n"},
      {{"-t", "100001", "10.0.0.0/24"},
       ExitUsage,
       "vireloc-scan : Nombre de threads trop grand : au plus 100000.\n"
       "Saisissez \u00ab vireloc-scan --help \u00bb pour plus d'informations.\n"},
      {{"--format", "xml", "10.0.0.0/24"},
       ExitUsage,
       "vireloc-scan : format inconnu \u00ab xml \u00bb : table, csv, tsv ou json\n"
       "Saisissez \u00ab vireloc-scan --help \u00bb pour plus d'informations.\n"},
  };
  for (const TCase& C : Cases) {
    const auto Run = RunOnFakeNetwork(C.Args);
    EXPECT_EQ(Run.Status, C.Status) << C.Args.front();
    EXPECT_EQ(Run.Err, C.Err);
    EXPECT_EQ(Run.Out, "");
  }
  // Covers the four runs together: each was refused before a single ARP request went out.
  EXPECT_TRUE(Net->ArpRequests().empty());

  // Help and version are asked for, not errors: they go to standard output with the status of a
  // success.
  const auto Help = RunOnFakeNetwork({"--help"});
  EXPECT_EQ(Help.Status, ExitDone);
  EXPECT_EQ(Help.Out.rfind("Utilisation : vireloc-scan [OPTION]... ADRESSE/PR\u00c9FIXE\n", 0), 0U);
  const auto Version = RunOnFakeNetwork({"--version"});
  EXPECT_EQ(Version.Status, ExitDone);
  EXPECT_EQ(Version.Out.rfind("vireloc-scan (Vireloc) ", 0), 0U);
}

TEST_F(ScanCommand, AThreadThatCannotStartFailsTheScanAfterTheOthersEnded)
{
  // Armed just before the run, and set back to 0 before any check, so that a failure not yet used
  // up cannot hit a thread of a later test.
  testsupport::FailNextThreadCreations(1);
  const auto Run = RunOnFakeNetwork({"-t", "4", "10.0.0.0/24"});
  testsupport::FailNextThreadCreations(0);
  EXPECT_EQ(Run.Status, ExitFailed);
  // No partial list: rows from the threads that did start are not printed, so a reader cannot take
  // them for a complete scan.
  EXPECT_EQ(Run.Out, "");
  EXPECT_EQ(Run.Err.rfind("vireloc-scan : le scan n'a pas pu aller \u00e0 son terme : ", 0), 0U) << Run.Err;
  // By the time the command returns, the threads that did start have ended too.
  EXPECT_EQ(LiveScanThreads(), 0);
}

TEST_F(ScanCommand, AnOutputThatCannotBeWrittenIsAFailure)
{
  std::ostringstream Err;
  std::ostringstream Closed;
  // With badbit set, each insertion into the stream fails and stores nothing, like a closed pipe
  // or a full disk.
  Closed.setstate(std::ios::badbit);
  // Built by hand, since the test needs an output stream of its own that is already broken.
  TScanConsole Console(Closed, Err);
  Console.VendorFiles = CliFakeVendorFiles();
  EXPECT_EQ(RunScanCommand({"10.0.0.0/24"}, Console), ExitFailed);
  EXPECT_EQ(Err.str(),
            "vireloc-scan : les r\u00e9sultats n'ont pas pu \u00eatre \u00e9crits sur la sortie standard.\n");
}

TEST_F(ScanCommand, MergeSavesAsTheWindowDoes)
{
  // The process number keeps two test processes running at once out of each other's directory.
  const auto Dir = std::filesystem::temp_directory_path() / ("vireloc-cli-merge-" + std::to_string(::getpid()));
  std::filesystem::create_directories(Dir);
  const auto File = Dir / "mac.ini";
  // Binary mode, so that "\r\n" and Latin-1 bytes are compared as they stand in the file.
  const auto Read = [&File] {
    std::ifstream In(File, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
  };
  {
    // The inner block closes the stream, and so writes the file out, before the command reads it.
    // The section [autre] must survive the merge, and the old name of .1 must give way to the new
    // one.
    std::ofstream Out(File, std::ios::binary);
    Out << "[autre]\ncle=valeur\n[mac]\n00-11-22-00-00-01=ancien nom\n";
  }
  // .1 and .7 have names, .9 none (skipped); "é" is written in the file's Latin-1.
  const auto Run = RunOnFakeNetwork({"--merge", File.string(), "10.0.0.0/28"});
  EXPECT_EQ(Run.Status, ExitDone) << Run.Err;
  EXPECT_EQ(Run.Err, "");
  // Kept beyond these checks: the second merge is measured against this exact text.
  const std::string Saved = Read();
  EXPECT_NE(Saved.find("[autre]"), std::string::npos) << Saved;
  EXPECT_NE(Saved.find("00-11-22-00-00-01=passerelle.test"), std::string::npos) << Saved;
  EXPECT_NE(Saved.find("D8-BB-C1-00-00-07=imprimante, \"salle\" 2"), std::string::npos) << Saved;
  EXPECT_EQ(Saved.find("02-00-00-00-00-09"), std::string::npos) << Saved;
  EXPECT_EQ(Saved.find("ancien nom"), std::string::npos) << Saved;

  // .21's name holds a line break and .30's is not UTF-8: those two rows are
  // left out and named on standard error, the run fails, the other rows are
  // saved (.20's name in Latin-1) and the rows were still printed.
  const auto Partly = RunOnFakeNetwork({"--merge=" + File.string(), "10.0.0.0/24"});
  EXPECT_EQ(Partly.Status, ExitFailed);
  EXPECT_EQ(Partly.Out, FakeTsv);
  // The message shows the name as received, with its control characters and stray byte written as
  // escapes, so that each refused row stays on one line.
  EXPECT_EQ(Partly.Err, "vireloc-scan : La liste a été enregistrée dans " + File.string() +
                            ", sauf 2 lignes :\n"
                            "- le nom « ligne1\\nligne2\\tfin » de l'adresse Mac AC-12-35-00-00-20 contient un saut de "
                            "ligne ou un autre caractère de contrôle.\n"
                            "- le nom « double\\xe9.test » de l'adresse Mac 00-0C-29-00-00-30 contient des caractères "
                            "que le fichier ne peut pas contenir (hors Latin-1).\n");
  // In Latin-1 "é" is the single byte E9, where UTF-8 takes two. The added line ends in "\r\n"
  // even though the file was first written with '\n'.
  const std::string Added = "AC-12-35-00-00-20=caf\xE9.test\r\n";
  std::string Now = Read();
  ASSERT_NE(Now.find(Added), std::string::npos) << Now;
  // Taking the added line out again must give back the earlier file byte for byte, so the second
  // merge changed nothing else. The assertion above has to come first: erase would throw on npos.
  EXPECT_EQ(Now.erase(Now.find(Added), Added.size()), Saved);

  // A list that cannot be written: said in French, the file as it was.
  const auto Unwritable = RunOnFakeNetwork({"--merge", (Dir / "absent" / "mac.ini").string(), "10.0.0.0/28"});
  EXPECT_EQ(Unwritable.Status, ExitFailed);
  EXPECT_EQ(Unwritable.Err, "vireloc-scan : La liste n'a pas pu être enregistrée dans le fichier " +
                                (Dir / "absent" / "mac.ini").string() + " ; il n'a pas été modifié.\n");
  std::filesystem::remove_all(Dir);
}
