// The ARP mechanisms under test, each on its own, counted so that a test can
// tell whether an address reached the wire at all.
#pragma once

#include "platform/linux/NeighbourTableArp.h"
#include "platform/linux/PacketSocketArp.h"
#include "platform/linux/SystemArp.h"

#include <atomic>
#include <memory>
#include <ostream>

namespace vireloc::lab {

enum class EMechanism { Raw, Neighbour };

inline std::ostream& operator<<(std::ostream& Out, EMechanism M)
{
  return Out << (M == EMechanism::Raw ? "Raw" : "Neighbour");
}

class TCountingMechanism final : public platform::TArpMechanism {
public:
  explicit TCountingMechanism(std::unique_ptr<platform::TArpMechanism> M) : Inner(std::move(M)) {}
  bool Ask(const platform::TArpTarget& Target, TMacBytes& Mac) override
  {
    ++Asked;
    return Inner->Ask(Target, Mac);
  }
  std::atomic<int> Asked{0};

private:
  std::unique_ptr<platform::TArpMechanism> Inner;
};

// Installs an ARP service over mechanism M (and the system's name service);
// returns the counter of the addresses handed to the mechanism.
inline TCountingMechanism* InstallMechanism(EMechanism M)
{
  std::unique_ptr<platform::TArpMechanism> Inner;
  if (M == EMechanism::Raw)
    Inner = std::make_unique<platform::TPacketSocketArp>();
  else
    Inner = std::make_unique<platform::TNeighbourTableArp>();
  auto Counting = std::make_unique<TCountingMechanism>(std::move(Inner));
  TCountingMechanism* Counter = Counting.get();
  platform::InstallArpService(std::make_shared<platform::TLinuxArpService>(std::move(Counting)));
  platform::InstallNameService(platform::MakeSystemNameService());
  return Counter;
}

} // namespace vireloc::lab
