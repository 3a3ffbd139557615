// The ordered queue that carries the scan manager's notifications to the UI
// thread. Handlers push under the manager's lock from any thread and never
// wait for the UI thread; the UI thread takes everything queued so far in one
// batch, in the order raised, all kinds together. A push that finds the queue
// empty wakes the UI thread through Qt's own cross-thread delivery: the
// Waiting signal, which the reader connects queued. An atomic flag keeps it to
// one signal between two takes, however many pushes come.
//
// Results are filtered as they are pushed, so the queue stays small however
// fast they come: a result that makes no row only adds to a Counts notice,
// and consecutive addresses listed without MAC or name share one EmptyRows
// notice. The queue then holds at most about one notice per row that the
// list will show, plus the thread starts and ends.
#pragma once

#include "AddressText.h"
#include "platform/NetServices.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct TScanNotice {
  // Idle: the scan has gone idle (the split and every started share have
  // ended), after every other notice of it.
  // Result: one result that makes a row. Counts: results that make no row.
  // EmptyRows: Count results for the addresses from Address on, each making a
  // row without MAC or name.
  enum EKind : std::uint8_t { Started, Result, Ended, Idle, Counts, EmptyRows };
  EKind Kind;
  vireloc::TIPv4 Address = 0; // Result: the address; Started/Ended: the share's first address; EmptyRows: the first
  std::uint32_t Count = 0; // Started/Ended: the share's address count; Counts/EmptyRows: results
  std::int32_t Active = 0; // Started/Ended: the manager's ActiveThreads when raised
  std::uint32_t Macs = 0; // Counts: results among them with a MAC
  std::uint32_t Names = 0; // Counts: results among them with a name
  std::optional<vireloc::TMacBytes> Mac; // Result only: the MAC's bytes, none for no MAC
  std::string Name; // Result only: the name's bytes as the platform gave them (UTF-8)
  vireloc::platform::ENameSource NameSource = vireloc::platform::ENameSource::None; // Result only: where Name came from
};

class TScanNotices final : public QObject {
  Q_OBJECT
public:
  explicit TScanNotices(QObject* Parent = nullptr) : QObject(Parent) {}

  // Started, Ended and Idle notices.
  void Push(TScanNotice Notice);
  // One result (its MAC's bytes, none for no MAC, and its name), filtered by
  // the filters as last set.
  void PushResult(vireloc::TIPv4 Address, const std::optional<vireloc::TMacBytes>& Mac, const std::string& Name,
                  vireloc::platform::ENameSource Source = vireloc::platform::ENameSource::None);
  // The window's two filters; results pushed from now on follow them.
  void SetFilters(bool ShowMacLess, bool ShowNameLess);
  // True when a result with or without a MAC and with this name makes a row
  // under these filters.
  static bool Listed(bool ShowMacLess, bool ShowNameLess, bool HasMac, const std::string& Name)
  {
    return (ShowMacLess || HasMac) && (ShowNameLess || !Name.empty());
  }

  // Everything queued so far, oldest first; the queue is empty afterwards and
  // no wake is pending (until the next push).
  std::vector<TScanNotice> TakeAll();

  // True from the push that raised Waiting until the next TakeAll: notices may wait.
  bool WakePending() const { return Woken.load(std::memory_order_acquire); }

signals:
  // Notices wait. Raised on the pushing thread, at most once between two
  // TakeAll calls; the pusher may hold the manager's lock, so connect it queued.
  void Waiting();

private:
  void Wake();

  std::mutex Lock;
  std::vector<TScanNotice> Queue;
  std::atomic<bool> Woken{false}; // Waiting raised since the last TakeAll
  std::atomic<bool> MacLessShown{false};
  std::atomic<bool> NameLessShown{false};
};
