#include "platform/windows/SendArpService.h"

#include "platform/ArpServing.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace vireloc::platform {

bool AskSendArp(const TSendArpFunction& SendArp, TIPv4 Address, TMacBytes& Mac)
{
  ULONG Buffer[2] = {};
  ULONG Length = sizeof Buffer;
  if (SendArp(htonl(Address), 0, Buffer, &Length) != NO_ERROR || Length == 0)
    return false;
  std::memcpy(Mac.data(), Buffer, std::min<std::size_t>(Length, Mac.size()));
  return true;
}

TSendArpService::TSendArpService(TSendArpFunction S, std::size_t WorkerCount, std::size_t L, TAnswered A)
    : SendArp(std::move(S)), Limit(std::max<std::size_t>(1, L)), Answered(std::move(A))
{
  try {
    while (Workers.size() < WorkerCount)
      Workers.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // Fewer workers than asked (none at worst): less read-ahead, same answers.
  }
}

TSendArpService::~TSendArpService()
{
  {
    std::lock_guard Guard(Lock);
    Stopping = true;
  }
  WorkReady.notify_all();
  for (std::thread& W : Workers)
    W.join();
}

void TSendArpService::BeginRange(TIPv4 First, std::uint32_t Count)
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
  WorkReady.notify_all();
}

void TSendArpService::EndRange(TIPv4 First, std::uint32_t Count)
{
  std::deque<TSlot> Dropped; // released outside the lock
  {
    std::lock_guard Guard(Lock);
    const auto It = std::find_if(Ranges.begin(), Ranges.end(), [&](const TRange& R) {
      return R.First == First && R.Count == Count && R.Owner == std::this_thread::get_id();
    });
    if (It == Ranges.end())
      return;
    Open -= It->Slots.size();
    Dropped.swap(It->Slots);
    Ranges.erase(It); // its workers still running finish into answers nobody reads
  }
  WorkReady.notify_all();
}

bool TSendArpService::Resolve(TIPv4 Address, TMacBytes& Mac)
{
  std::shared_ptr<TAnswer> Ahead;
  bool Moved = false;
  {
    std::unique_lock Guard(Lock);
    for (TRange& R : Ranges) {
      const std::uint32_t Offset = Address - R.First; // modulo 2^32: below First gives a large offset
      if (Offset >= R.Count || Offset < R.Position || R.Owner != std::this_thread::get_id())
        continue;
      Moved = true;
      R.Position = Offset + 1;
      R.Next = std::max(R.Next, R.Position); // never ask ahead what its thread asks now
      while (!R.Slots.empty() && R.Slots.front().Offset <= Offset) {
        if (R.Slots.front().Offset == Offset)
          Ahead = std::move(R.Slots.front().Answer);
        R.Slots.pop_front();
        --Open;
      }
      break;
    }
    if (Moved)
      WorkReady.notify_all(); // room for the range's next addresses
    if (Ahead)
      AnswerReady.wait(Guard, [&] { return Ahead->Done; });
  }
  if (!Ahead)
    return AskSendArp(SendArp, Address, Mac);
  if (!Ahead->Found)
    return false;
  // Bytes a short answer did not give were never written: the worker's copy
  // started as 0xFF, as the caller's does.
  Mac = Ahead->Mac;
  return true;
}

bool TSendArpService::HasRoomLocked(const TRange& R) const
{
  return R.Next < R.Count && R.Slots.size() < std::max<std::size_t>(1, Limit / Ranges.size());
}

// The next range, in turn, that may ask one more address; null if none may.
TSendArpService::TRange* TSendArpService::PickLocked()
{
  if (Open >= Limit || Ranges.empty())
    return nullptr;
  const std::size_t N = Ranges.size();
  auto It = Ranges.begin();
  std::advance(It, static_cast<std::ptrdiff_t>(Turn % N));
  for (std::size_t I = 0; I < N; ++I) {
    if (HasRoomLocked(*It)) {
      Turn = (Turn % N) + I + 1;
      return &*It;
    }
    if (++It == Ranges.end())
      It = Ranges.begin();
  }
  return nullptr;
}

void TSendArpService::Work()
{
  std::unique_lock Guard(Lock);
  for (;;) {
    TRange* R = nullptr;
    WorkReady.wait(Guard, [&] { return Stopping || (R = PickLocked()) != nullptr; });
    if (Stopping)
      return;
    const auto Answer = std::make_shared<TAnswer>();
    Answer->Mac.fill(0xFF);
    const TIPv4 Address = R->First + R->Next;
    R->Slots.push_back({R->Next++, Answer});
    ++Open;
    Guard.unlock();

    TMacBytes Mac = Answer->Mac;
    const bool Found = AskSendArp(SendArp, Address, Mac);
    // Before the answer is published, so the lookup is under way when the
    // range's thread asks the name.
    if (Found && Answered)
      Answered(Address);

    Guard.lock();
    Answer->Done = true;
    Answer->Found = Found;
    Answer->Mac = Mac;
    AnswerReady.notify_all();
  }
}

namespace {

// SendARP is Windows' only mechanism: it serves from the start, and the
// window's tooltip says so before the first scan too.
[[maybe_unused]] const bool SendArpServes = (SetArpServing(EArpServing::SendArp), true);

// The system's SendARP, as the seam's type.
unsigned long SystemSendArp(unsigned long DestIP, unsigned long SrcIP, void* MacAddr, unsigned long* PhyAddrLen)
{
  return SendARP(DestIP, SrcIP, MacAddr, PhyAddrLen);
}

// Whether the system service works ahead: on unless the environment variable
// VIRELOC_ARP_READAHEAD is "0" (for comparisons with a plain sequential scan).
bool ReadAheadWanted()
{
  const char* V = std::getenv("VIRELOC_ARP_READAHEAD");
  return V == nullptr || std::strcmp(V, "0") != 0;
}

// Calls in flight ahead of the scan threads, and answers kept for them. A
// silent address holds its worker for the system's whole ARP timeout (about
// three seconds), so the pool, not the wire, sets the pace of a sparse subnet.
constexpr std::size_t AheadWorkers = 32;
constexpr std::size_t AheadLimit = 128;

} // namespace

std::shared_ptr<TArpService> MakeSystemArpService()
{
  return std::make_shared<TSendArpService>(SystemSendArp, ReadAheadWanted() ? AheadWorkers : 0, AheadLimit,
                                           [](TIPv4 A) { NameService().Prefetch(A); });
}

} // namespace vireloc::platform
