// The ordered queue that carries the scan manager's notifications to the UI
// thread. Handlers push under the manager's lock from any thread and never
// wait for the UI thread; the UI thread takes everything queued so far in one
// batch, in the order raised, all kinds together. A pusher touches no Qt
// object: it wakes the UI thread through a file descriptor that the window
// watches (an eventfd, readable while notices wait).
//
// Results are filtered as they are pushed, so the queue stays small however
// fast they come: a result that makes no row only adds to a Counts notice,
// and consecutive addresses listed without MAC or name share one EmptyRows
// notice. The queue then holds at most about one notice per row that the
// list will show, plus the thread starts and ends.
#pragma once

#include "AddressText.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct TScanNotice {
  // SplitDone: the split of the scan has started every share it could (pushed
  // by the UI thread after ExploreNet returned or failed).
  // Result: one result that makes a row. Counts: results that make no row.
  // EmptyRows: Count results for the addresses from Address on, each making a
  // row without MAC or name.
  enum TKind : std::uint8_t { Started, Result, Ended, SplitDone, Counts, EmptyRows };
  TKind Kind;
  vireloc::TIPv4 Address = 0; // Result: the address; Started/Ended: the share's first address; EmptyRows: the first
  std::uint32_t Count = 0; // Started/Ended: the share's address count; Counts/EmptyRows: results
  std::int32_t Active = 0; // Started/Ended: the manager's ActiveThreads when raised
  std::uint32_t Macs = 0; // Counts: results among them with a MAC
  std::uint32_t Names = 0; // Counts: results among them with a name
  std::string Mac; // Result only
  std::string Name; // Result only
};

class TScanNotices {
public:
  // Throws std::system_error if the wake descriptor cannot be created.
  TScanNotices();
  ~TScanNotices();
  TScanNotices(const TScanNotices&) = delete;
  TScanNotices& operator=(const TScanNotices&) = delete;

  // Started, Ended and SplitDone notices.
  void Push(TScanNotice Notice);
  // One result, filtered by the filters as last set.
  void PushResult(vireloc::TIPv4 Address, const std::string& Mac, const std::string& Name);
  // The window's two filters; results pushed from now on follow them.
  void SetFilters(bool ShowMacLess, bool ShowNameLess);
  // True when a result with these texts makes a row under these filters.
  static bool Listed(bool ShowMacLess, bool ShowNameLess, const std::string& Mac, const std::string& Name)
  {
    return (ShowMacLess || !Mac.empty()) && (ShowNameLess || !Name.empty());
  }

  // Everything queued so far, oldest first; the queue is empty afterwards and
  // the wake descriptor no longer readable (until the next push).
  std::vector<TScanNotice> TakeAll();

  // Readable while notices may wait; never blocks.
  int WakeDescriptor() const { return WakeFd; }

private:
  void Wake();

  std::mutex Lock;
  std::vector<TScanNotice> Queue;
  int WakeFd;
  std::atomic<bool> MacLessShown{false};
  std::atomic<bool> NameLessShown{false};
};
