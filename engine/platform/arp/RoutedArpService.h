// The ARP service over one mechanism, on every platform: the platform's router
// decides whether an address can be asked on the wire at all, the host's own
// addresses are answered from their interface, and the rest goes to the
// mechanism, asked ahead of the scan threads when it can work ahead. Every
// answer the mechanism saw is recorded for the address-conflict warnings.
#pragma once

#include "platform/NetServices.h"
#include "platform/arp/ArpAnswers.h"
#include "platform/arp/ArpMechanism.h"

#include <cstdint>
#include <memory>

namespace vireloc::platform {

class TArpReadAhead;

// Where each address can be asked, from the platform's routing and link tables. Thread-safe.
class TArpRouter {
public:
  virtual ~TArpRouter() = default;
  virtual TArpRoute Classify(TIPv4 Address) = 0;
};

class TRoutedArpService : public TArpService {
public:
  // ReadAhead: whether announced ranges are asked ahead of their scan thread.
  // Off, every address is asked only when its thread gets to it.
  TRoutedArpService(std::unique_ptr<TArpRouter> Routes, std::unique_ptr<TArpMechanism> Mechanism,
                    bool ReadAhead = true);
  ~TRoutedArpService() override;
  TRoutedArpService(const TRoutedArpService&) = delete;
  TRoutedArpService& operator=(const TRoutedArpService&) = delete;
  // Unreachable: false at once; Own: the interface's MAC; OnLink: the mechanism's answer.
  bool Resolve(TIPv4 Address, TMacBytes& Mac) override;
  void BeginRange(TIPv4 First, std::uint32_t Count) override;
  void EndRange(TIPv4 First, std::uint32_t Count) override;
  // Every answer the mechanism saw, Resolve's first.
  std::vector<TMacBytes> OtherMacs(TIPv4 Address) override { return Answers->Others(Address); }
  void ForgetAnswers() override { Answers->Clear(); }
  // The mechanism's late answers, as its sink told them.
  std::chrono::milliseconds LateWindow() const override { return Mechanism->LateWindow(); }
  std::optional<TMacBytes> LateAnswer(TIPv4 Address) override { return Answers->First(Address); }
  void WalkEnded() override { Answers->WalkEnded(); }
  void AwaitLate(std::chrono::steady_clock::time_point Until) override { Answers->AwaitLate(Until); }
  void ExpectLate(bool On) override { Answers->ExpectLate(On); }
  // The one more request waits until the address's late window ends, at
  // least MinPatience and at most MaxPatience (the time a system's own
  // neighbour table waits before it declares an address failed).
  std::vector<std::optional<TMacBytes>> AskAgain(const std::vector<TLateWait>& Silent) override;
  static constexpr std::chrono::milliseconds MinPatience{500}, MaxPatience{3000};

private:
  std::shared_ptr<TArpAnswers> Answers = std::make_shared<TArpAnswers>(); // shared with the mechanism's sink
  std::unique_ptr<TArpRouter> Routes; // classifies each address
  std::unique_ptr<TArpMechanism> Mechanism;
  std::unique_ptr<TArpReadAhead> Ahead; // null: read-ahead off
};

// Whether the system service works ahead: on unless the environment variable
// VIRELOC_ARP_READAHEAD is "0" (for comparisons with a plain sequential scan).
bool ArpReadAheadWanted();

} // namespace vireloc::platform
