// The ordered queue that carries the scan manager's notifications to the UI
// thread. Handlers push under the manager's lock from any thread and never
// wait for the UI thread; the UI thread takes everything queued so far in one
// batch, in the order raised, all kinds together.
#pragma once

#include "AddressText.h"

#include <cstdint>
#include <functional>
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
  // Wake is called (on the pushing thread, under the caller's lock) when the
  // queue goes from empty to non-empty; it must only post, never wait.
  explicit TScanNotices(std::function<void()> OnWake) : Wake(std::move(OnWake)) {}

  void Push(TScanNotice Notice);
  // Everything queued so far, oldest first; the queue is empty afterwards.
  std::vector<TScanNotice> TakeAll();

private:
  std::mutex Lock;
  std::vector<TScanNotice> Queue;
  std::function<void()> Wake;
};
