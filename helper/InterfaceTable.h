// The interface tables the helper checks requests against, read from the
// kernel through rtnetlink (links and IPv4 addresses) and read again after any
// change of a link or an IPv4 address that the kernel announces; and the
// kernel's own route lookup for each target, asked afresh each time. Both
// sockets are opened by the constructor, before the system call filter is in
// place.
#pragma once

#include "RequestCheck.h"
#include "linux/RouteQuery.h"

#include <sys/types.h>

#include <optional>
#include <span>
#include <vector>

namespace vireloc::helper {

class TInterfaceTable {
public:
  // Routes are looked up as for traffic of user Uid (the kernel's policy
  // rules may select routes by user). Throws std::system_error when the
  // kernel refuses a socket.
  explicit TInterfaceTable(uid_t Uid);

  // Polled for change notifications.
  int WatchFd() const { return Watch.Fd(); }

  // Reads the notifications waiting; any of them (or lost ones) makes the
  // tables stale.
  void TakeNotifications();

  // The tables, read again first when stale. Empty when the kernel could not
  // be asked (every request is then refused, and the next call asks again).
  std::span<const TInterfaceState> Current();

  // The route the kernel's lookup selects for Target, when it is connected;
  // none otherwise, or when the kernel could not be asked.
  std::optional<TConnectedRoute> RouteTo(TIPv4 Target);

private:
  bool Read();

  platform::TRtnetlinkSocket Query; // dumps
  platform::TRtnetlinkSocket Watch; // subscribed to link and IPv4 address changes
  const uid_t User;
  std::vector<TInterfaceState> States;
  bool Stale = true;
};

} // namespace vireloc::helper
