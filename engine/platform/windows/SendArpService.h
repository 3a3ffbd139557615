// The ARP service on Windows, through iphlpapi's SendARP. SendARP sends the
// request, waits for the answer and fails for an address that is not on a
// directly connected link, so the service needs no route of its own: an
// off-link address answers nothing. Each call blocks its thread until the
// host answered or the system gave up, so the read-ahead runs the announced
// ranges' next addresses on a small pool of workers, each worker with one
// call in flight.
#pragma once

#include "platform/NetServices.h"
#include "platform/arp/ArpReadAhead.h"

#include <cstddef>
#include <cstdint>
#include <functional>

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

  // An address its own thread's range asked ahead is answered from that call
  // (waiting for it if it still runs); any other is asked now.
  bool Resolve(TIPv4 Address, TMacBytes& Mac) override;
  // A range belongs to the thread that announces it: only that thread's
  // Resolve calls move it on, and a range never asks what its thread passed.
  void BeginRange(TIPv4 First, std::uint32_t Count) override;
  void EndRange(TIPv4 First, std::uint32_t Count) override;

private:
  const TSendArpFunction SendArp;
  TArpReadAhead Ahead; // last: its workers call SendArp
};

} // namespace vireloc::platform
