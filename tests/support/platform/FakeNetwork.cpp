/*
 * Answers ARP and name queries from tables of hosts and claimants, and logs the addresses asked.
 * One mutex guards tables and logs, so a scan's threads may call in parallel while the test reads
 * copies of the logs.
 */
#include "platform/FakeNetwork.h"

#include <thread>

namespace vireloc::platform {

void TFakeNetwork::AddHost(TIPv4 Address, TFakeHost Host)
{
  std::lock_guard Guard(Lock);
  Hosts[Address] = std::move(Host);
}

void TFakeNetwork::AddClaimant(TIPv4 Address, const TMacBytes& Mac)
{
  std::lock_guard Guard(Lock);
  Claimants[Address].push_back(Mac);
}

std::vector<TMacBytes> TFakeNetwork::OtherMacs(TIPv4 Address)
{
  std::lock_guard Guard(Lock);
  const auto It = Claimants.find(Address);
  return It == Claimants.end() ? std::vector<TMacBytes>{} : It->second;
}

// The fake's claimants stand for the network itself: they stay.
void TFakeNetwork::ForgetAnswers() {}

// Mac is left as it was when the address is unknown; the request is logged either way.
bool TFakeNetwork::Resolve(TIPv4 Address, TMacBytes& Mac)
{
  std::chrono::milliseconds Delay{0};
  bool Found = false;
  {
    std::lock_guard Guard(Lock);
    ArpAsked.push_back(Address);
    if (auto It = Hosts.find(Address); It != Hosts.end()) {
      Mac = It->second.Mac;
      Delay = It->second.Delay;
      Found = true;
    }
  }
  // Slept without the lock, so that slow hosts overlap: two threads on hosts of 50 ms each take
  // about 50 ms, not 100.
  if (Delay.count() > 0)
    std::this_thread::sleep_for(Delay);
  return Found;
}

std::string TFakeNetwork::NameOf(TIPv4 Address)
{
  std::lock_guard Guard(Lock);
  NamesAsked.push_back(Address);
  auto It = Hosts.find(Address);
  return It == Hosts.end() ? std::string() : It->second.Name;
}

// Not logged as a name request. A host without a name gives None, whatever its Source says.
ENameSource TFakeNetwork::SourceOf(TIPv4 Address)
{
  std::lock_guard Guard(Lock);
  auto It = Hosts.find(Address);
  return It == Hosts.end() || It->second.Name.empty() ? ENameSource::None : It->second.Source;
}

std::vector<TIPv4> TFakeNetwork::ArpRequests() const
{
  std::lock_guard Guard(Lock);
  return ArpAsked;
}

std::vector<TIPv4> TFakeNetwork::NameRequests() const
{
  std::lock_guard Guard(Lock);
  return NamesAsked;
}

} // namespace vireloc::platform
