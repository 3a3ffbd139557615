#include "platform/arp/ArpReadAhead.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace vireloc::platform {
namespace {
// How often answers are looked for while requests started ahead are unanswered.
constexpr auto AnswerPoll = std::chrono::milliseconds(5);
} // namespace

TArpReadAhead::TArpReadAhead(TClassify C, TStart S, std::size_t L, TAnswered A, std::size_t WorkerCount)
    : Classify(std::move(C)), Start(std::move(S)), Answered(std::move(A)), Limit(std::max<std::size_t>(1, L))
{
  try {
    while (Workers.size() < WorkerCount)
      Workers.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // Fewer workers than asked (none at worst): less read-ahead, same answers.
  }
}

TArpReadAhead::~TArpReadAhead()
{
  {
    std::lock_guard Guard(Lock);
    Stopping = true;
  }
  Wake.notify_all();
  for (std::thread& W : Workers)
    W.join();
}

void TArpReadAhead::BeginRange(TIPv4 First, std::uint32_t Count)
{
  if (Count == 0 || Workers.empty())
    return;
  {
    std::lock_guard Guard(Lock);
    TRange R;
    R.First = First;
    R.Count = Count;
    R.Owner = std::this_thread::get_id();
    Ranges.push_back(std::move(R));
  }
  Wake.notify_all();
}

void TArpReadAhead::EndRange(TIPv4 First, std::uint32_t Count)
{
  std::deque<TSlot> Dropped; // released outside the lock
  {
    std::lock_guard Guard(Lock);
    for (auto It = Ranges.begin(); It != Ranges.end(); ++It) {
      if (It->Ended || It->First != First || It->Count != Count || It->Owner != std::this_thread::get_id())
        continue;
      Open -= It->Slots.size();
      Dropped.swap(It->Slots);
      It->Ended = true;
      if (It->Starting == 0)
        Ranges.erase(It);
      break;
    }
  }
  Wake.notify_all();
}

TArpReadAhead::TClaim TArpReadAhead::Claim(TIPv4 Address)
{
  TClaim Result;
  std::vector<TSlot> Dropped;
  bool Refill = false;
  {
    std::unique_lock Guard(Lock);
    for (TRange& R : Ranges) {
      const std::uint32_t Offset = Address - R.First; // modulo 2^32: below First gives a large offset
      if (R.Ended || Offset >= R.Count || Offset < R.Position || R.Owner != std::this_thread::get_id())
        continue;
      R.Position = Offset + 1;
      R.Next = std::max(R.Next, R.Position); // never start what its thread already asked
      while (!R.Slots.empty() && R.Slots.front().Offset < Offset) {
        Dropped.push_back(std::move(R.Slots.front()));
        R.Slots.pop_front();
        --Open;
      }
      if (!R.Slots.empty() && R.Slots.front().Offset == Offset) {
        // A request being started is waited for, so that it is not asked twice
        // (a blocking start lasts the whole request). An address still being
        // classified is not: its thread classifies it as fast itself, and the
        // worker then finds the slot gone and starts nothing. Only this thread
        // takes slots from the front, so the slot stays in place while it waits.
        TSlot& Mine = R.Slots.front();
        if (Mine.Asking || Mine.Started) {
          SlotStarted.wait(Guard, [&] { return Mine.Started; });
          Result.Route = Mine.Route;
          Result.Hold = std::move(Mine.Hold);
        }
        R.Slots.pop_front();
        --Open;
      }
      // A request taken is replaced at once, so the window of requests stays
      // full. Past addresses that had none (off-link, loopback) the workers
      // are woken only once the window has drained to half its share: a
      // wake-up per address would cost more than the address itself.
      Refill = Result.Hold || R.Slots.size() <= ShareLocked() / 2;
      break;
    }
  }
  if (Refill)
    Wake.notify_all();
  return Result;
}

std::size_t TArpReadAhead::ShareLocked() const
{
  std::size_t Live = 0;
  for (const TRange& R : Ranges)
    Live += R.Ended ? 0 : 1;
  return std::max<std::size_t>(1, Limit / std::max<std::size_t>(1, Live));
}

bool TArpReadAhead::HasRoomLocked(const TRange& R) const
{
  return !R.Ended && R.Next < R.Count && R.Slots.size() < ShareLocked();
}

// The next range, in turn, that may start one more request; none if all are full.
std::optional<TArpReadAhead::TRangeIt> TArpReadAhead::PickLocked()
{
  if (Open >= Limit || Ranges.empty())
    return std::nullopt;
  const std::size_t N = Ranges.size();
  auto It = Ranges.begin();
  std::advance(It, static_cast<std::ptrdiff_t>(Turn % N));
  for (std::size_t I = 0; I < N; ++I) {
    if (HasRoomLocked(*It)) {
      Turn = (Turn % N) + I + 1;
      return It;
    }
    if (++It == Ranges.end())
      It = Ranges.begin();
  }
  return std::nullopt;
}

// Calls Answered for slots whose request has been answered since the last look.
void TArpReadAhead::TellAnswered(std::unique_lock<std::mutex>& Guard)
{
  if (!Answered)
    return;
  std::vector<TIPv4> News;
  for (TRange& R : Ranges)
    for (TSlot& S : R.Slots)
      if (S.Started && !S.Told && S.Hold && S.Hold->Answered()) {
        S.Told = true;
        News.push_back(R.First + S.Offset);
      }
  if (News.empty())
    return;
  Guard.unlock();
  for (const TIPv4 A : News)
    Answered(A);
  Guard.lock();
}

// Whether a request started ahead may still be answered (and must be told).
bool TArpReadAhead::AwaitingAnswersLocked() const
{
  if (!Answered)
    return false;
  for (const TRange& R : Ranges)
    for (const TSlot& S : R.Slots)
      if (S.Started && S.Hold && !S.Told && !S.Hold->Done())
        return true;
  return false;
}

TArpReadAhead::TSlot* TArpReadAhead::FindSlotLocked(TRange& R, std::uint32_t Offset)
{
  // From the back: a worker's slot is among the last placed.
  const auto It = std::find_if(R.Slots.rbegin(), R.Slots.rend(), [&](const TSlot& S) { return S.Offset <= Offset; });
  return It != R.Slots.rend() && It->Offset == Offset ? &*It : nullptr;
}

void TArpReadAhead::Work()
{
  std::unique_lock Guard(Lock);
  auto LastLook = std::chrono::steady_clock::time_point{};
  while (!Stopping) {
    // A look for answers walks every open slot: at most one per AnswerPoll,
    // not one per address started.
    if (const auto Now = std::chrono::steady_clock::now(); Now - LastLook >= AnswerPoll) {
      LastLook = Now;
      TellAnswered(Guard);
    }
    const auto Picked = PickLocked();
    if (!Picked) {
      if (AwaitingAnswersLocked())
        Wake.wait_for(Guard, AnswerPoll);
      else
        Wake.wait(Guard);
      continue;
    }
    // The slot is placed before its start, so that its thread's claim waits for it instead of asking again.
    TRange& R = **Picked;
    const std::uint32_t Offset = R.Next++;
    const TIPv4 Address = R.First + Offset;
    R.Slots.emplace_back().Offset = Offset;
    ++R.Starting;
    ++Open;
    Guard.unlock();

    TArpRoute Route = Classify(Address);
    std::unique_ptr<TArpHold> Hold;
    if (Route.Kind == TArpRoute::OnLink) {
      Guard.lock();
      TSlot* Mine = FindSlotLocked(R, Offset);
      if (Mine) // else its thread took it meanwhile and asks itself
        Mine->Asking = true;
      Guard.unlock();
      if (Mine)
        Hold = Start(Route.Target);
    }
    // Told before the slot is published, so the lookup is under way when its thread claims it. The
    // host's own address answers at once: its name is looked up ahead too, or its thread would wait
    // for that lookup alone after the others.
    const bool Told = Answered && ((Hold && Hold->Answered()) || Route.Kind == TArpRoute::Own);
    if (Told)
      Answered(Address);

    Guard.lock();
    --R.Starting;
    if (TSlot* Slot = FindSlotLocked(R, Offset)) {
      Slot->Route = Route;
      Slot->Hold = std::move(Hold);
      Slot->Told = Told;
      Slot->Started = true;
      SlotStarted.notify_all();
    }
    if (R.Ended && R.Starting == 0)
      Ranges.erase(*Picked);
    if (Hold) { // its thread is gone or already passed it: the request is not needed
      Guard.unlock();
      Hold.reset();
      Guard.lock();
    }
  }
  for (TRange& R : Ranges)
    R.Slots.clear();
}

} // namespace vireloc::platform
