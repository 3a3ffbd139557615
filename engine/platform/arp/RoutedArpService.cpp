#include "platform/arp/RoutedArpService.h"

#include "platform/arp/ArpReadAhead.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vireloc::platform {

bool ArpReadAheadWanted()
{
  const char* V = std::getenv("VIRELOC_ARP_READAHEAD");
  return V == nullptr || std::strcmp(V, "0") != 0;
}

TRoutedArpService::TRoutedArpService(std::unique_ptr<TArpRouter> R, std::unique_ptr<TArpMechanism> M, bool ReadAhead)
    : Routes(std::move(R)), Mechanism(std::move(M))
{
  Mechanism->SetAnswerSink([Record = Answers](TIPv4 A, const TMacBytes& Mac) { Record->Record(A, Mac); });
  if (!ReadAhead || Mechanism->AheadLimit() == 0)
    return;
  TArpMechanism* Raw = Mechanism.get();
  // An address that answered ahead of its thread gets its name lookup started
  // too, so that the thread usually finds the name ready.
  Ahead = std::make_unique<TArpReadAhead>([Router = Routes.get()](TIPv4 A) { return Router->Classify(A); },
                                          [Raw](const TArpTarget& T) { return Raw->StartAhead(T); }, Raw->AheadLimit(),
                                          [](TIPv4 A) { NameService().Prefetch(A); });
}

TRoutedArpService::~TRoutedArpService() = default;

void TRoutedArpService::BeginRange(TIPv4 First, std::uint32_t Count)
{
  Answers->WalkStarted();
  if (Ahead)
    Ahead->BeginRange(First, Count);
}

void TRoutedArpService::EndRange(TIPv4 First, std::uint32_t Count)
{
  if (Ahead)
    Ahead->EndRange(First, Count);
}

bool TRoutedArpService::Resolve(TIPv4 Address, TMacBytes& Mac)
{
  // A request started ahead is joined (its hold lives until Ask returns).
  TArpReadAhead::TClaim Claim;
  if (Ahead)
    Claim = Ahead->Claim(Address);
  const TArpRoute R = Claim.Route ? *Claim.Route : Routes->Classify(Address);
  switch (R.Kind) {
  case TArpRoute::Own:
    Mac = R.OwnMac;
    return true;
  case TArpRoute::OnLink:
    if (!Mechanism->Ask(R.Target, Mac)) {
      // Silent to the mechanism, but its answer may have come late already.
      const auto Late = Answers->DeclaredSilent(Address, Mechanism->LateWindow() + std::chrono::seconds(1));
      if (!Late)
        return false;
      Mac = *Late;
      return true;
    }
    Answers->Record(Address, Mac); // a mechanism without a sink reports nothing itself
    return true;
  case TArpRoute::Unreachable:
    break;
  }
  return false;
}

std::vector<std::optional<TMacBytes>> TRoutedArpService::AskAgain(const std::vector<TLateWait>& Silent)
{
  std::vector<std::optional<TMacBytes>> Found;
  for (const auto& [A, Until] : Silent)
    Found.push_back(Answers->First(A));
  if (!Answers->SawLate())
    return Found;
  // All of them at once, then each joined in turn: the whole costs one patience.
  std::vector<std::pair<TArpTarget, std::unique_ptr<TArpHold>>> Again(Silent.size());
  for (std::size_t I = 0; I < Silent.size(); ++I) {
    if (Found[I])
      continue;
    const TArpRoute R = Routes->Classify(Silent[I].first);
    const auto Left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Silent[I].second - std::chrono::steady_clock::now());
    if (R.Kind == TArpRoute::OnLink)
      Again[I] = {R.Target, Mechanism->StartOnceMore(R.Target, std::clamp(Left, MinPatience, MaxPatience))};
  }
  for (std::size_t I = 0; I < Silent.size(); ++I) {
    TMacBytes Mac;
    Mac.fill(0xFF);
    if (Again[I].second && Mechanism->Ask(Again[I].first, Mac)) {
      Answers->Record(Silent[I].first, Mac);
      Found[I] = Mac;
    } else if (Again[I].second) {
      Found[I] = Answers->First(Silent[I].first);
    }
  }
  return Found;
}

} // namespace vireloc::platform
