// A network made of a table, for tests: address -> (MAC, name, delay). Serves
// as both platform services. Counts the requests it was asked, so tests can
// check which probes were made. In the testing library, which the product never
// links; in the namespace of the layer it stands in for.
#pragma once

#include "platform/NetServices.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace vireloc::platform {

struct TFakeHost {
  TMacBytes Mac{};
  std::string Name; // empty: no name known
  std::chrono::milliseconds Delay{0}; // time the ARP answer takes
  ENameSource Source = ENameSource::Dns; // where its name comes from
};

class TFakeNetwork final : public TArpService, public TNameService {
public:
  void AddHost(TIPv4 Address, TFakeHost Host);

  bool Resolve(TIPv4 Address, TMacBytes& Mac) override;
  std::string NameOf(TIPv4 Address) override;
  ENameSource SourceOf(TIPv4 Address) override;
  // Another host that answers for Address too (an address conflict), in
  // every scan: ForgetAnswers keeps the claimants.
  void AddClaimant(TIPv4 Address, const TMacBytes& Mac);
  std::vector<TMacBytes> OtherMacs(TIPv4 Address) override;
  void ForgetAnswers() override;

  // Addresses asked, in the order asked (across threads).
  std::vector<TIPv4> ArpRequests() const;
  std::vector<TIPv4> NameRequests() const;

private:
  mutable std::mutex Lock;
  std::map<TIPv4, TFakeHost> Hosts;
  std::map<TIPv4, std::vector<TMacBytes>> Claimants;
  std::vector<TIPv4> ArpAsked, NamesAsked;
};

} // namespace vireloc::platform
