// The contract between the ARP service and the ways of asking a hardware
// address on the wire. The service decides what may be asked and where; a
// mechanism (packet socket, neighbour table, or another platform's own) only
// asks. Each mechanism lives in its own files and implements TArpMechanism.
#pragma once

#include "AddressText.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace vireloc::platform {

// An address to ask on one directly connected Ethernet-like link.
struct TArpTarget {
  int IfIndex = 0;
  TIPv4 Address = 0;
  TIPv4 Source = 0; // our address on that link (the request's sender)
  TMacBytes SourceMac{}; // our hardware address on that link
};

// Where an address can be asked: the ARP service's first decision for every
// address it is given, from the platform's routing and link tables.
struct TArpRoute {
  enum EKind { Unreachable, Own, OnLink } Kind = Unreachable;
  TMacBytes OwnMac{}; // Own: the hardware address of the interface holding it
  TArpTarget Target; // OnLink: where and from what to ask
};

// A request started ahead of its asker. While it lives, the request's outcome
// is kept: an Ask for the same target joins it and waits only for the rest of
// its time budget. Destroying it releases the request.
class TArpHold {
public:
  virtual ~TArpHold() = default;
  // Whether the target has answered already. Never blocks.
  virtual bool Answered() const = 0;
  // Whether the request has its outcome (answered or silent). Never blocks.
  virtual bool Done() const { return Answered(); }
};

// Told of an answer a mechanism saw for an address it asked: the one that
// completed the request, any later one (another host claiming the same
// address), and one that came after the address was declared silent. Called on the mechanism's own threads; quick, never throws.
using TArpAnswerSink = std::function<void(TIPv4 Address, const TMacBytes& Mac)>;

// One way of asking a target's hardware address on the wire.
class TArpMechanism {
public:
  virtual ~TArpMechanism() = default;
  // Blocks until the target answered (true, Mac set) or is declared silent
  // (false). Never throws. Safe to call from several threads at once.
  virtual bool Ask(const TArpTarget& Target, TMacBytes& Mac) = 0;

  // Starts the request for Target without waiting for it. Null when this
  // mechanism cannot work ahead. Never throws, never blocks for long.
  virtual std::unique_ptr<TArpHold> StartAhead(const TArpTarget& /*Target*/) { return nullptr; }

  // One more request for a target already declared silent (a late answerer
  // may be slow), declared silent only after Patience; an Ask for the target
  // joins it. Null when this mechanism has no such request (a system that
  // keeps its own time to silence). Never throws, never blocks for long.
  virtual std::unique_ptr<TArpHold> StartOnceMore(const TArpTarget& /*Target*/, std::chrono::milliseconds /*Patience*/)
  {
    return nullptr;
  }

  // How long after declaring a target silent this mechanism still reports
  // its answer to the sink; zero: never.
  virtual std::chrono::milliseconds LateWindow() const { return {}; }

  // How many requests started ahead may be open at once, all askers together.
  virtual std::size_t AheadLimit() const { return 0; }

  // Where every answer seen goes; set once, before the first Ask. A
  // mechanism that sees only the answer Ask returns reports nothing (the
  // default): the service records that one itself.
  virtual void SetAnswerSink(TArpAnswerSink /*Sink*/) {}
};

// A mechanism that may stop serving for good (a helper process that ended).
class TEndingArpMechanism : public TArpMechanism {
public:
  // Whether it stopped serving. It is set before the asks that were waiting
  // are answered false, and from then on every Ask answers false at once.
  virtual bool Ended() const = 0;
};

} // namespace vireloc::platform
