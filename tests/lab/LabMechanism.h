// The ARP mechanisms under test, each on its own, counted so that a test can
// tell whether an address reached the wire at all.
#pragma once

#include "LabHelper.h"
#include "LabTruth.h"
#include "platform/arp/ArpMechanism.h"
#include "platform/NetServices.h"
#include "platform/linux/HelperArp.h"
#include "platform/linux/KernelNeighbourTable.h"
#include "platform/linux/PacketSocketArp.h"
#include "platform/linux/SystemArp.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <ostream>
#include <stdexcept>
#include <string>

namespace vireloc::lab {

enum class EMechanism { Raw, Neighbour, Helper };

inline std::ostream& operator<<(std::ostream& Out, EMechanism M)
{
  return Out << (M == EMechanism::Raw ? "Raw" : M == EMechanism::Helper ? "Helper" : "Neighbour");
}

// The build tree's helper, one for the test process: one user's helpers send
// one at a time on a network (the helper's send claim), and installed
// services are never destroyed, so every test's service serves through this
// one (started again should it have ended).
class TSharedHelperMechanism final : public platform::TArpMechanism {
public:
  TSharedHelperMechanism()
  {
    static std::mutex StartLock;
    static std::unique_ptr<platform::THelperArp> Helper;
    std::lock_guard Guard(StartLock);
    if (!Helper || Helper->Ended()) {
      Helper.reset(); // frees the claim before the next one takes it
      Helper = platform::THelperArp::Start(BuildTreeArpHelper());
    }
    Inner = Helper.get();
  }
  bool Valid() const { return Inner != nullptr; }
  bool Ask(const platform::TArpTarget& Target, TMacBytes& Mac) override { return Inner->Ask(Target, Mac); }
  std::unique_ptr<platform::TArpHold> StartAhead(const platform::TArpTarget& Target) override
  {
    return Inner->StartAhead(Target);
  }
  std::size_t AheadLimit() const override { return Inner->AheadLimit(); }
  void SetAnswerSink(platform::TArpAnswerSink Sink) override { Inner->SetAnswerSink(std::move(Sink)); }
  std::unique_ptr<platform::TArpHold> StartOnceMore(const platform::TArpTarget& Target,
                                                    std::chrono::milliseconds Patience) override
  {
    return Inner->StartOnceMore(Target, Patience);
  }
  std::chrono::milliseconds LateWindow() const override { return Inner->LateWindow(); }

private:
  platform::THelperArp* Inner = nullptr;
};

class TCountingMechanism final : public platform::TArpMechanism {
public:
  explicit TCountingMechanism(std::unique_ptr<platform::TArpMechanism> M) : Inner(std::move(M)) {}
  bool Ask(const platform::TArpTarget& Target, TMacBytes& Mac) override
  {
    Note(Target);
    return Inner->Ask(Target, Mac);
  }
  std::unique_ptr<platform::TArpHold> StartAhead(const platform::TArpTarget& Target) override
  {
    Note(Target);
    return Inner->StartAhead(Target);
  }
  // Every address handed to the mechanism.
  std::set<TIPv4> Targets()
  {
    std::lock_guard Guard(Lock);
    return Seen;
  }
  std::size_t AheadLimit() const override { return Inner->AheadLimit(); }
  void SetAnswerSink(platform::TArpAnswerSink Sink) override { Inner->SetAnswerSink(std::move(Sink)); }
  std::unique_ptr<platform::TArpHold> StartOnceMore(const platform::TArpTarget& Target,
                                                    std::chrono::milliseconds Patience) override
  {
    return Inner->StartOnceMore(Target, Patience);
  }
  std::chrono::milliseconds LateWindow() const override { return Inner->LateWindow(); }
  std::atomic<int> Asked{0}; // addresses handed to the mechanism, asked or started ahead

private:
  void Note(const platform::TArpTarget& Target)
  {
    ++Asked;
    std::lock_guard Guard(Lock);
    Seen.insert(Target.Address);
  }
  std::unique_ptr<platform::TArpMechanism> Inner;
  std::mutex Lock;
  std::set<TIPv4> Seen;
};

// Empties the scanner's neighbour table on the small lab's link, so that the
// neighbour-table mechanism really resolves instead of reading what an earlier
// test left. Lab tests of that mechanism hold a CTest resource lock for this.
inline void ForgetNeighbours()
{
  const std::string If = Lab().Value("SCANNER_IF");
  if (If.empty() || If.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
    throw std::runtime_error("unexpected SCANNER_IF in lab.env");
  if (std::system(("ip -4 neigh flush dev " + If).c_str()) != 0)
    throw std::runtime_error("ip neigh flush failed");
}

// Installs an ARP service over mechanism M, working ahead of the scan threads
// or not (and the system's name service); returns the counter of the
// addresses handed to the mechanism.
inline TCountingMechanism* InstallMechanism(EMechanism M, bool ReadAhead = true)
{
  if (M == EMechanism::Neighbour)
    ForgetNeighbours();
  std::unique_ptr<platform::TArpMechanism> Inner;
  if (M == EMechanism::Raw)
    Inner = std::make_unique<platform::TPacketSocketArp>();
  else if (M == EMechanism::Helper) {
    auto Shared = std::make_unique<TSharedHelperMechanism>();
    if (Shared->Valid())
      Inner = std::move(Shared);
  } else
    Inner = platform::MakeKernelNeighbourTableArp();
  if (!Inner)
    throw std::runtime_error("the ARP helper did not start");
  auto Counting = std::make_unique<TCountingMechanism>(std::move(Inner));
  TCountingMechanism* Counter = Counting.get();
  platform::InstallArpService(std::make_shared<platform::TLinuxArpService>(std::move(Counting), ReadAhead));
  platform::InstallNameService(platform::MakeSystemNameService());
  return Counter;
}

} // namespace vireloc::lab
