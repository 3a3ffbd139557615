#include "ScanCommand.h"

#include "KnownDevices.h"
#include "MacList.h"
#include "MacVendorLoader.h"
#include "ScanDriver.h"
#include "ScanMessages.h"
#include "ScanOptions.h"
#include "ScanReport.h"
#include "ScanRun.h"
#include "platform/ArpServing.h"
#include "platform/NetServices.h"

#include <exception>
#include <memory>

namespace vireloc::cli {

namespace {

const char* const Program = "vireloc-scan";

// A name service that knows no name, for --no-names: the probes skip nothing
// else, and no lookup leaves the machine.
class TNoNames final : public platform::TNameService {
public:
  std::string NameOf(TIPv4) override { return {}; }
};

std::string Target(TIPv4 Address, TIPv4 Mask)
{
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on a literal
  // added before a temporary string.
  const auto Prefix = MaskPrefix(Mask);
  std::string Text = ShortIPToString(Address);
  Text += Prefix ? '/' : ' ';
  Text += Prefix ? std::to_string(*Prefix) : ShortIPToString(Mask);
  return Text;
}

int Fail(TScanConsole& Console, const std::string& Message)
{
  Console.Err << Program << " : " << Message << '\n' << std::flush;
  return ExitFailed;
}

// The maker's text of a MAC, as the window's tooltip gives it: the registered
// maker, else what the address's scope says (locally administered, group).
std::string MakerText(const common::TMacVendors* Registry, const TMacBytes& Bytes)
{
  if (Registry) {
    const auto Vendor = Registry->VendorOf(Bytes);
    if (!Vendor.empty())
      return std::string(Vendor);
  }
  return std::string(common::ScopeText(common::ScopeOf(Bytes)));
}

// The window's save of the MAC list: the same call, lock and rules.
common::TMacListSaved MergeMacList(const std::string& File, const std::vector<THostRow>& Rows,
                                   common::EIniExisting Named)
{
  std::vector<common::TMacPair> Pairs;
  Pairs.reserve(Rows.size());
  for (const THostRow& Row : Rows)
    Pairs.push_back({Row.Mac, Row.Name});
  return common::WriteMacList(File, Pairs, Named);
}

} // namespace

int RunScanCommand(const std::vector<std::string>& Args, TScanConsole& Console)
{
  auto Parsed = ParseScanOptions(Args, Console.System);
  if (const auto* Error = std::get_if<TUsageError>(&Parsed)) {
    Console.Err << Program << " : " << Error->Message << "\nSaisissez « " << Program
                << " --help » pour plus d'informations.\n"
                << std::flush;
    return ExitUsage;
  }
  TScanOptions& Options = std::get<TScanOptions>(Parsed);
  if (Options.Help || Options.Version) {
    Console.Out << (Options.Help ? HelpText(Console.System) : VersionText()) << std::flush;
    return Console.Out ? ExitDone : ExitFailed;
  }

  // The MAC list is read before the scan, so that a bad file costs no scan,
  // and so that with --merge into the same file the rows are marked against
  // the list as it was before this run's save.
  std::optional<common::TKnownMacs> Known;
  if (Options.KnownFile) {
    try {
      Known = common::ReadKnownMacs(*Options.KnownFile);
    } catch (const std::exception& Error) { // TMacListError, or memory running out
      return Fail(Console, Error.what());
    }
  }

  if (!Options.Mask) {
    const auto Adapters = Console.Adapters ? Console.Adapters() : std::nullopt;
    if (!Adapters)
      return Fail(Console, "la liste des réseaux locaux n'a pas pu être lue ; donnez le masque "
                           "(ADRESSE/PRÉFIXE ou ADRESSE MASQUE).");
    Options.Mask = ConnectedMask(Options.Address, *Adapters);
    if (!Options.Mask)
      return Fail(Console, "aucun réseau local ne contient l'adresse " + ShortIPToString(Options.Address) +
                               " ; donnez le masque (ADRESSE/PRÉFIXE ou ADRESSE MASQUE).");
  }
  const TIPv4 Mask = *Options.Mask;
  const std::uint64_t Total = TScanDriver::ScanTotal(Options.Address, Mask);
  if (Total == 0)
    return Fail(Console,
                "le sous-réseau " + Target(Options.Address, Mask) + " ne contient aucune adresse à interroger.");
  if (Total > AnnouncedScanSize)
    Console.Err << ForecastText(Total) << std::flush;

  // The makers are read while the scan runs.
  common::TMacVendorLoader Vendors(Console.VendorFiles ? *Console.VendorFiles : common::DefaultRegistryFiles());
  Vendors.Prefetch();
  if (!Options.Names)
    platform::InstallNameService(std::make_shared<TNoNames>());
  else if (!Options.AskHosts)
    platform::InstallNameService(platform::MakeSystemNameService(false));

  if (Options.WaitLate)
    platform::ArpService().ExpectLate(true);

  bool ProgressShown = false;
  const auto ShowProgress = [&](const TScanProgress& Progress) {
    Console.Err << "\r\033[K" << ProgressText(Progress) << std::flush;
    ProgressShown = true;
  };
  TScanRun Run;
  try {
    Run = RunScan(Options.Address, Mask, Options.Threads, Options.All,
                  Console.ErrIsTerminal ? std::function<void(const TScanProgress&)>(ShowProgress) : nullptr,
                  Console.ProgressInterval);
  } catch (const std::exception& Error) {
    if (ProgressShown)
      Console.Err << "\r\033[K";
    return Fail(Console, std::string("le scan n'a pas pu aller à son terme : ") + Error.what());
  }
  if (ProgressShown)
    Console.Err << "\r\033[K" << std::flush;
  if (Console.ErrIsTerminal)
    Console.Err << ServingText(platform::ArpServing(), Console.HelperPath)
                << (Known ? KnownListText(*Options.KnownFile, *Known) : std::string()) << std::flush;

  const auto Registry = Vendors.Registry();
  auto Rows =
      BuildRows(Run.Results, Options.All, [&Registry](const TMacBytes& Mac) { return MakerText(Registry.get(), Mac); });
  if (Known)
    MarkKnown(Rows, *Known);
  const EFormat Format = Options.Format ? *Options.Format : (Console.OutIsTerminal ? EFormat::Table : EFormat::Tsv);
  if (!Options.NewOnly)
    Console.Out << FormatRows(Rows, Format, Known.has_value()) << std::flush;
  else if (const auto New = NewRows(Rows); !New.empty()) // none: no output at all, so cron mails nothing
    Console.Out << FormatRows(New, Format, true) << std::flush;
  if (!Console.Out)
    return Fail(Console, "les résultats n'ont pas pu être écrits sur la sortie standard.");

  if (Options.MergeFile) {
    try {
      // With a MAC list, only the hosts it lacks: a name it holds, perhaps
      // typed by hand, is never replaced by the resolver's, nor one that
      // another program saved into it while this run scanned.
      const auto Saved = MergeMacList(*Options.MergeFile, Known ? NewRows(Rows) : Rows,
                                      Known ? common::EIniExisting::Keep : common::EIniExisting::Replace);
      // Rows the list cannot hold are left out, the others saved: the run
      // names them and fails, as for a save that failed.
      if (!Saved.LeftOut.empty())
        return Fail(Console, Saved.TerminalMessage);
    } catch (const common::TMacListError& Error) {
      return Fail(Console, Error.TerminalText());
    } catch (const std::exception& Error) { // memory running out
      return Fail(Console, Error.what());
    }
  }
  return ExitDone;
}

} // namespace vireloc::cli
