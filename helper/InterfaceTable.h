// The interface tables the helper checks requests against, read from the
// kernel through rtnetlink (links, IPv4 addresses and routes) and read again
// after any change of a link, an IPv4 address or an IPv4 route that the
// kernel announces. Both sockets are opened by the
// constructor, before the system call filter is in place.
#pragma once

#include "RequestCheck.h"
#include "Rtnetlink.h"

#include <span>
#include <vector>

namespace vireloc::helper {

class TInterfaceTable {
public:
  // Throws std::system_error when the kernel refuses a socket.
  TInterfaceTable();

  // Polled for change notifications.
  int WatchFd() const { return Watch.Fd(); }

  // Reads the notifications waiting; any of them (or lost ones) makes the
  // tables stale.
  void TakeNotifications();

  // The tables, read again first when stale. Empty when the kernel could not
  // be asked (every request is then refused, and the next call asks again).
  std::span<const TInterfaceState> Current();

private:
  bool Read();

  platform::TRtnetlinkSocket Query; // dumps
  platform::TRtnetlinkSocket Watch; // subscribed to link and IPv4 address changes
  std::vector<TInterfaceState> States;
  bool Stale = true;
};

} // namespace vireloc::helper
