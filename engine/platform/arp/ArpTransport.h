// The transport under the ARP request engine: what differs between asking on
// the wire from this process (a packet socket) and through the ARP helper.
// The engine keeps every rule (retries, deadlines, pacing, late answers); a
// transport only sends one request, names what to wait on and reads what came.
// All of it is called on the engine's receiver thread alone.
#pragma once

#include "platform/arp/ArpMechanism.h"

#include <optional>
#include <vector>

namespace vireloc::platform {

// What a transport tells the engine while it reads.
class TArpReader {
public:
  // Our address of the request open for, or lately answered by, Address on
  // IfIndex; none when neither: a reply from it is nothing we asked.
  virtual std::optional<TIPv4> AskedFrom(int IfIndex, TIPv4 Address) const = 0;
  // Address on IfIndex replied with Mac to a request of ours.
  virtual void Replied(int IfIndex, TIPv4 Address, const TMacBytes& Mac) = 0;
  // The request for Address on IfIndex was refused: it is silent at once.
  virtual void Refused(int IfIndex, TIPv4 Address) = 0;

protected:
  ~TArpReader() = default;
};

class TArpTransport {
public:
  virtual ~TArpTransport() = default;
  // Gets ready to send on IfIndex, before its first request. False: requests
  // there are silent at once (the next one tries again).
  virtual bool Open(int /*IfIndex*/) { return true; }
  // Sends one request. A request that could not go out (link down, a full
  // queue) counts as made: true. False only when the transport is gone.
  virtual bool Send(const TArpTarget& Target) = 0;
  // The descriptors to wait on for reading, appended to Fds.
  virtual void Descriptors(std::vector<int>& Fds) const = 0;
  // Reads what came on Fd, one of Descriptors (Failed: it reported an
  // error). False when the transport is gone.
  virtual bool Read(int Fd, bool Failed, TArpReader& Reader) = 0;
  // The engine stops or the transport is gone: nothing more will be asked.
  virtual void Close() {}
};

} // namespace vireloc::platform
