// A mechanism that serves through a first one (the ARP helper) while it lives
// and through a second one (the neighbour table) once it ended for good, so
// that a scan goes on when the helper process goes away.
#pragma once

#include "platform/arp/ArpMechanism.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace vireloc::platform {

class TFallbackArp final : public TArpMechanism {
public:
  using TMakeFallback = std::function<std::unique_ptr<TArpMechanism>()>;

  // MakeFallback: called once, when First is first found ended (a null result
  // answers every later Ask false). OnFallBack: called once, right after it,
  // on the thread that found First ended.
  TFallbackArp(std::unique_ptr<TEndingArpMechanism> First, TMakeFallback MakeFallback,
               std::function<void()> OnFallBack = {});
  ~TFallbackArp() override;

  // First's answer; when First ended before answering, the fallback's.
  bool Ask(const TArpTarget& Target, TMacBytes& Mac) override;
  // First's while it serves, then the fallback's within the fallback's own
  // limit (the read-ahead was sized by First's).
  std::unique_ptr<TArpHold> StartAhead(const TArpTarget& Target) override;
  std::size_t AheadLimit() const override { return First->AheadLimit(); }
  // First's while it serves; none from the fallback.
  std::unique_ptr<TArpHold> StartOnceMore(const TArpTarget& Target, std::chrono::milliseconds Patience) override;
  std::chrono::milliseconds LateWindow() const override { return First->LateWindow(); }
  // Given to First now and to the fallback when it is made.
  void SetAnswerSink(TArpAnswerSink Sink) override;

  // Whether the fallback serves now.
  bool FellBack() const { return Switched.load(); }

private:
  TArpMechanism* Fallback();

  std::unique_ptr<TEndingArpMechanism> First;
  const TMakeFallback MakeFallback;
  const std::function<void()> OnFallBack;
  TArpAnswerSink Sink; // set before the first Ask
  std::once_flag Once;
  std::unique_ptr<TArpMechanism> Second;
  std::atomic<bool> Switched{false};
  std::shared_ptr<std::atomic<std::size_t>> OpenAhead; // the fallback's holds alive
};

} // namespace vireloc::platform
