// The requests in flight of an ARP mechanism, keyed by interface and address.
// Several threads asking the same address share one request; the first one to
// join starts it, and whoever learns the outcome (a receiver thread, a
// notification, the first asker) completes it for all waiters. Thread-safe.
#pragma once

#include "AddressText.h"
#include "platform/arp/ArpMechanism.h"

#include <chrono>
#include <compare>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vireloc::platform {

struct TArpKey {
  int IfIndex = 0;
  TIPv4 Address = 0;
  auto operator<=>(const TArpKey&) const = default;
};

class TArpRequestTable {
  struct TEntry;

public:
  using TClock = std::chrono::steady_clock;

  // A place in one request; leaves it on destruction (the last one out
  // removes the request from the table). A first asker that leaves before
  // the outcome is known completes the request as silent, so no one hangs.
  class TTicket {
  public:
    TTicket(TTicket&&) noexcept = default;
    TTicket& operator=(TTicket&&) = delete;
    TTicket(const TTicket&) = delete;
    ~TTicket();
    // True for the first asker, who must start the request and see it completed.
    bool IsFirst() const { return First; }
    const TArpKey& Key() const { return EntryKey; }

  private:
    friend class TArpRequestTable;
    TTicket(TArpRequestTable& T, TArpKey K, std::shared_ptr<TEntry> E, bool F)
        : Table(&T), EntryKey(K), Entry(std::move(E)), First(F)
    {}
    TArpRequestTable* Table;
    TArpKey EntryKey;
    std::shared_ptr<TEntry> Entry;
    bool First;
    std::uint64_t SeenPokes = 0;
  };

  enum class EWake { Done, Poked, Timeout };

  TTicket Join(const TArpKey& Key);

  // Gives Key's outcome (a MAC, or none: silent) to every waiter. False when
  // no request for Key is open or it already has its outcome.
  bool Complete(const TArpKey& Key, const std::optional<TMacBytes>& Mac);

  // Wakes Key's waiters without an outcome, so they look again.
  void Poke(const TArpKey& Key);
  // Wakes every open request's waiters (a new read of the whole table).
  void PokeAll();

  // Makes Ticket an ordinary waiter: its leaving no longer completes the
  // request, for a request that something else (a receiver thread, a worker)
  // is sure to complete.
  void Handover(TTicket& Ticket) const { Ticket.First = false; }

  // Whether the ticket's request has its outcome. Never blocks for long.
  bool IsDone(const TTicket& Ticket) const;

  // Whether a request for Key is open without an outcome yet.
  bool IsOpen(const TArpKey& Key) const;

  // Waits until the request has its outcome, was poked since the last wait
  // of this ticket, or Until passes.
  EWake Wait(TTicket& Ticket, TClock::time_point Until);

  // The outcome, once Wait gave Done: the MAC, or none for silent.
  std::optional<TMacBytes> Outcome(const TTicket& Ticket) const;

  // Waits through pokes until the request has its outcome and gives it; none
  // for silent, or when Limit passes first.
  std::optional<TMacBytes> AwaitOutcome(TTicket& Ticket, TClock::time_point Limit);

private:
  struct TEntry {
    std::size_t Waiters = 0;
    bool Done = false;
    std::optional<TMacBytes> Mac;
    std::uint64_t Pokes = 0;
    std::condition_variable Changed; // this request's waiters only: no herd of unrelated wake-ups
  };
  void Leave(const TArpKey& Key, const std::shared_ptr<TEntry>& Entry, bool First);

  mutable std::mutex Lock;
  std::map<TArpKey, std::shared_ptr<TEntry>> Entries;
};

// The hold of a mechanism that keeps its requests in a TArpRequestTable: a
// place in the request, left when the hold is destroyed.
class TTicketHold final : public TArpHold {
public:
  TTicketHold(TArpRequestTable& T, TArpRequestTable::TTicket K) : Table(T), Ticket(std::move(K)) {}
  bool Answered() const override { return Table.IsDone(Ticket) && Table.Outcome(Ticket).has_value(); }
  bool Done() const override { return Table.IsDone(Ticket); }

private:
  TArpRequestTable& Table;
  TArpRequestTable::TTicket Ticket;
};

} // namespace vireloc::platform
