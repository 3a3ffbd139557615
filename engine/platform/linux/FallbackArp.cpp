/*
 * Sends each request to First until it reports that it has ended, then to a second mechanism made
 * on first need. Ask and StartAhead both switch over through Fallback(), while StartOnceMore never
 * does. Holds started on the second mechanism share a counter that keeps them within its own
 * limit.
 */
#include "platform/linux/FallbackArp.h"

namespace vireloc::platform {
namespace {

// A hold of the fallback, counted while it lives.
class TCountedHold final : public TArpHold {
public:
  TCountedHold(std::unique_ptr<TArpHold> H, std::shared_ptr<std::atomic<std::size_t>> C)
      : Inner(std::move(H)), Count(std::move(C))
  {}
  ~TCountedHold() override { --*Count; }
  TCountedHold(const TCountedHold&) = delete;
  TCountedHold& operator=(const TCountedHold&) = delete;
  bool Answered() const override { return Inner->Answered(); }
  bool Done() const override { return Inner->Done(); }

private:
  std::unique_ptr<TArpHold> Inner;
  // Shared, so the counter lives as long as the last hold that must decrement it.
  std::shared_ptr<std::atomic<std::size_t>> Count;
};

} // namespace

TFallbackArp::TFallbackArp(std::unique_ptr<TEndingArpMechanism> F, TMakeFallback Make, std::function<void()> On)
    : First(std::move(F)),
      MakeFallback(std::move(Make)),
      OnFallBack(std::move(On)),
      OpenAhead(std::make_shared<std::atomic<std::size_t>>(0))
{}

TFallbackArp::~TFallbackArp() = default;

TArpMechanism* TFallbackArp::Fallback()
{
  try {
    // Threads that arrive together wait here until one has finished the switch, so they all see
    // the same Second.
    std::call_once(Once, [this] {
      Second = MakeFallback ? MakeFallback() : nullptr;
      // The sink is handed over before any caller can ask through Second.
      if (Second && Sink)
        Second->SetAnswerSink(Sink);
      Switched.store(true);
      if (OnFallBack)
        OnFallBack();
    });
  } catch (const std::exception&) {
    return nullptr; // a fallback that could not be made; the next call tries again
  }
  return Second.get();
}

void TFallbackArp::SetAnswerSink(TArpAnswerSink NewOne)
{
  Sink = std::move(NewOne);
  First->SetAnswerSink(Sink);
}

bool TFallbackArp::Ask(const TArpTarget& Target, TMacBytes& Mac)
{
  if (!First->Ended()) {
    if (First->Ask(Target, Mac))
      return true;
    if (!First->Ended())
      return false;
  }
  // First ended, maybe while this ask waited: its false says nothing of the target.
  TArpMechanism* F = Fallback();
  return F != nullptr && F->Ask(Target, Mac);
}

std::unique_ptr<TArpHold> TFallbackArp::StartAhead(const TArpTarget& Target)
{
  if (!First->Ended())
    return First->StartAhead(Target); // should First end, its asker asks again through Ask
  TArpMechanism* F = Fallback();
  if (F == nullptr)
    return nullptr;
  // Counting before comparing keeps two threads from both taking the last place. With a limit of 2
  // and two holds open, fetch_add returns 2, so the place is given back and the caller gets null.
  if (OpenAhead->fetch_add(1) >= F->AheadLimit()) {
    --*OpenAhead;
    return nullptr;
  }
  auto Hold = F->StartAhead(Target);
  if (!Hold) {
    --*OpenAhead;
    return nullptr;
  }
  // If the allocation fails, no TCountedHold exists to give the place back, so the handler does
  // it.
  try {
    return std::make_unique<TCountedHold>(std::move(Hold), OpenAhead);
  } catch (const std::exception&) {
    --*OpenAhead;
    return nullptr;
  }
}

std::unique_ptr<TArpHold> TFallbackArp::StartOnceMore(const TArpTarget& Target, std::chrono::milliseconds Patience)
{
  return First->Ended() ? nullptr : First->StartOnceMore(Target, Patience);
}

} // namespace vireloc::platform
