// Which ARP mechanism serves the process, for the window to tell the user.
// The platform's ARP service sets it when it chooses a mechanism and again
// when it has to fall back to another. Thread-safe.
#pragma once

namespace vireloc::platform {

enum class EArpServing {
  NotChosen, // the ARP service was not needed yet
  PacketSocket, // this process's own packet socket (it holds CAP_NET_RAW)
  Helper, // the ARP helper program
  NeighbourTable, // the kernel's neighbour table (no privilege; slower)
  NeighbourTableHelperBusy, // the neighbour table, since another window of the user holds the helper's sending
  WindowsNeighbourTable, // Windows' neighbour table (a datagram per address, no privilege)
  SendArp, // Windows' SendARP (where no datagram can be sent)
  Fake, // a stand-in installed by tests
};

EArpServing ArpServing();
void SetArpServing(EArpServing Now);

} // namespace vireloc::platform
