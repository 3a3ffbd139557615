// The ARP service on Windows, through iphlpapi's SendARP. SendARP sends the
// request, waits for the answer and fails for an address that is not on a
// directly connected link, so the service needs no route of its own: an
// off-link address answers nothing. Each call blocks its thread until the
// host answered or the system gave up, so read-ahead runs the announced
// ranges' next addresses on a small pool of workers, each worker with one
// call in flight.
#pragma once

#include "platform/NetServices.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vireloc::platform {

// SendARP's own signature: destination and source (0: the system chooses) in
// network byte order, a buffer of at least two ULONGs, and its length in bytes
// (in: the buffer's size; out: the bytes written). Returns a Win32 error code.
// The system's function in the product, a fake in tests (Wine has only a stub).
using TSendArpFunction =
    std::function<unsigned long(unsigned long DestIP, unsigned long SrcIP, void* MacAddr, unsigned long* PhyAddrLen)>;

// One SendARP call for Address. True when it succeeded with at least one byte:
// Mac then holds the bytes given, at most six, first byte first; bytes it did
// not give are left as they were. False on any error code (no answer, off-link,
// not supported) and for an empty answer, Mac untouched.
bool AskSendArp(const TSendArpFunction& SendArp, TIPv4 Address, TMacBytes& Mac);

class TSendArpService final : public TArpService {
public:
  using TAnswered = std::function<void(TIPv4)>;

  // Workers: calls in flight at once for read-ahead (0: none; every address is
  // then asked only when its thread gets to it). Limit: addresses asked ahead
  // and not yet claimed, running or answered, all ranges together (at least
  // 1), shared evenly between the ranges. Answered: told, from a worker, for
  // each address that answered ahead, so its name lookup may start early.
  TSendArpService(TSendArpFunction SendArp, std::size_t Workers, std::size_t Limit, TAnswered Answered = {});
  ~TSendArpService() override;
  TSendArpService(const TSendArpService&) = delete;
  TSendArpService& operator=(const TSendArpService&) = delete;

  // An address its own thread's range asked ahead is answered from that call
  // (waiting for it if it still runs); any other is asked now.
  bool Resolve(TIPv4 Address, TMacBytes& Mac) override;
  // A range belongs to the thread that announces it: only that thread's
  // Resolve calls move it on, and a range never asks what its thread passed.
  void BeginRange(TIPv4 First, std::uint32_t Count) override;
  void EndRange(TIPv4 First, std::uint32_t Count) override;

private:
  struct TAnswer {
    bool Done = false;
    bool Found = false;
    TMacBytes Mac{};
  };
  struct TSlot {
    std::uint32_t Offset = 0;
    std::shared_ptr<TAnswer> Answer; // shared with the worker asking it
  };
  struct TRange {
    TIPv4 First = 0;
    std::uint32_t Count = 0;
    std::uint32_t Next = 0; // offset of the next address to ask ahead
    std::uint32_t Position = 0; // offset of the next address its thread will resolve
    std::deque<TSlot> Slots; // ascending offsets, all >= Position
    std::thread::id Owner;
  };

  void Work();
  bool HasRoomLocked(const TRange& R) const;
  TRange* PickLocked();

  const TSendArpFunction SendArp;
  const std::size_t Limit;
  const TAnswered Answered;

  std::mutex Lock;
  std::condition_variable WorkReady; // a range may have room for one more call
  std::condition_variable AnswerReady; // a call asked ahead has ended
  std::list<TRange> Ranges;
  std::size_t Open = 0; // slots of all ranges
  std::size_t Turn = 0; // round-robin position among the ranges
  bool Stopping = false;
  std::vector<std::thread> Workers; // last: started once everything above exists
};

} // namespace vireloc::platform
