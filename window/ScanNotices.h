// The ordered queue that carries the scan manager's notifications to the UI
// thread. Handlers push under the manager's lock from any thread and never
// wait for the UI thread; the UI thread takes everything queued so far in one
// batch, in the order raised, all kinds together. A pusher touches no Qt
// object: it wakes the UI thread through a file descriptor that the window
// watches (an eventfd, readable while notices wait).
#pragma once

#include "AddressText.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct TScanNotice {
  // SplitDone: the split of the scan has started every share it could (pushed
  // by the UI thread after ExploreNet returned or failed).
  enum TKind : std::uint8_t { Started, Result, Ended, SplitDone };
  TKind Kind;
  TIPv4 Address;        // Result: the address; Started/Ended: the share's first address
  std::uint32_t Count;  // Started/Ended: the share's address count
  std::int32_t Active;  // Started/Ended: the manager's ActiveThreads when raised
  std::string Mac;      // Result only
  std::string Name;     // Result only
};

class TScanNotices {
public:
  // Throws std::system_error if the wake descriptor cannot be created.
  TScanNotices();
  ~TScanNotices();
  TScanNotices(const TScanNotices&) = delete;
  TScanNotices& operator=(const TScanNotices&) = delete;

  void Push(TScanNotice Notice);
  // Everything queued so far, oldest first; the queue is empty afterwards and
  // the wake descriptor no longer readable (until the next push).
  std::vector<TScanNotice> TakeAll();

  // Readable while notices may wait; never blocks.
  int WakeDescriptor() const { return WakeFd; }

private:
  std::mutex Lock;
  std::vector<TScanNotice> Queue;
  int WakeFd;
};
