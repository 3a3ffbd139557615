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
        // Only this thread takes slots from the front, so the slot stays in place while it waits.
        TSlot& Mine = R.Slots.front();
        SlotStarted.wait(Guard, [&] { return Mine.Started; });
        Result.Route = Mine.Route;
        Result.Hold = std::move(Mine.Hold);
        R.Slots.pop_front();
        --Open;
      }
      break;
    }
  }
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

void TArpReadAhead::Work()
{
  std::unique_lock Guard(Lock);
  while (!Stopping) {
    TellAnswered(Guard);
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
    if (Route.Kind == TArpRoute::OnLink)
      Hold = Start(Route.Target);
    // Told before the slot is published, so the lookup is under way when its thread claims it.
    const bool Told = Answered && Hold && Hold->Answered();
    if (Told)
      Answered(Address);

    Guard.lock();
    --R.Starting;
    const auto Slot = std::find_if(R.Slots.begin(), R.Slots.end(), [&](const TSlot& S) { return S.Offset == Offset; });
    if (Slot != R.Slots.end()) {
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
