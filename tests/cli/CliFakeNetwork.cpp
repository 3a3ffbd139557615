#include "CliFakeNetwork.h"

#include "platform/ArpServing.h"

namespace vireloc::cli {

namespace {

// For valid literals only: the parse result is dereferenced without a check.
TIPv4 Ip(const char* Text) { return *ParseIPv4(Text); }

} // namespace

std::shared_ptr<platform::TFakeNetwork> InstallCliFakeNetwork()
{
  auto Net = std::make_shared<platform::TFakeNetwork>();
  Net->AddHost(Ip("10.0.0.1"), {{0x00, 0x11, 0x22, 0x00, 0x00, 0x01}, "passerelle.test", {}});
  Net->AddHost(Ip("10.0.0.7"), {{0xD8, 0xBB, 0xC1, 0x00, 0x00, 0x07}, "imprimante, \"salle\" 2", {}});
  Net->AddHost(Ip("10.0.0.9"), {{0x02, 0x00, 0x00, 0x00, 0x00, 0x09}, "", {}});
  Net->AddHost(Ip("10.0.0.20"), {{0xAC, 0x12, 0x35, 0x00, 0x00, 0x20}, "caf\u00e9.test", {}});
  Net->AddHost(Ip("10.0.0.21"), {{0xAC, 0x12, 0x35, 0x00, 0x00, 0x20}, "ligne1\nligne2\tfin", {}});
  Net->AddHost(Ip("10.0.0.30"),
               {{0x00, 0x0C, 0x29, 0x00, 0x00, 0x30}, "double\xE9.test", {}}); // Latin-1 from a hosts file: not UTF-8
  Net->AddClaimant(Ip("10.0.0.30"), {0x00, 0x1B, 0x21, 0x00, 0x00, 0x30});
  platform::InstallArpService(Net);
  platform::InstallNameService(Net);
  platform::SetArpServing(platform::EArpServing::Fake);
  return Net;
}

std::vector<platform::TLocalAdapter> CliFakeAdapters() { return {{"eth0", {{"10.0.0.200", "255.255.255.0"}}}}; }

std::vector<std::filesystem::path> CliFakeVendorFiles() { return {VIRELOC_TEST_VENDORS}; }

TCliRun RunOnFakeNetwork(const std::vector<std::string>& Args, bool OutIsTerminal, bool ErrIsTerminal)
{
  std::ostringstream Out;
  std::ostringstream Err;
  TScanConsole Console(Out, Err);
  // String streams are no terminals, so the caller states which stream should be treated as one.
  Console.OutIsTerminal = OutIsTerminal;
  Console.ErrIsTerminal = ErrIsTerminal;
  Console.Adapters = [] { return std::optional(CliFakeAdapters()); };
  Console.VendorFiles = CliFakeVendorFiles();
  Console.HelperPath = "/usr/libexec/vireloc/vireloc-arp-helper";
  Console.ProgressInterval = std::chrono::milliseconds(1);
  TCliRun Run;
  Run.Status = RunScanCommand(Args, Console);
  Run.Out = Out.str();
  Run.Err = Err.str();
  return Run;
}

} // namespace vireloc::cli
