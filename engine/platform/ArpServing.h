// Which ARP mechanism serves the process, for the window to tell the user.
// The platform's ARP service sets it when it chooses a mechanism and again
// when it has to fall back to another. Thread-safe.
#pragma once

#include <string>

namespace vireloc::platform {

enum class EArpServing {
  NotChosen, // the ARP service was not needed yet
  PacketSocket, // this process's own packet socket (it holds CAP_NET_RAW)
  Helper, // the ARP helper program
  NeighbourTable, // the kernel's neighbour table (no privilege; slower)
  NeighbourTableHelperBusy, // the neighbour table, since another window of the user holds the helper's sending
  // The neighbour table, since the helper holds its capability but failed at:
  NeighbourTableHelperSandboxFailed, // dropping its privileges or its system call filter
  NeighbourTableHelperClaimFailed, // taking its send claim
  NeighbourTableHelperTablesFailed, // reading the kernel's interface tables or routes
  NeighbourTableHelperNoAnswer, // saying it is ready (no answer, another version)
  WindowsNeighbourTable, // Windows' neighbour table (a datagram per address, no privilege)
  SendArp, // Windows' SendARP (where no datagram can be sent)
  Fake, // a stand-in installed by tests
};

EArpServing ArpServing();
void SetArpServing(EArpServing Now);

// The words of the program that tells the user, where the window's and the
// terminal command's sentences differ.
struct TArpServingVoice {
  const char* Restart; // what the user starts again: "Vireloc", "la commande"
  const char* Self; // the program that must never get a capability: "Vireloc", "vireloc-scan"
  const char* OtherUser; // who else holds the helper's sending: "une autre fenêtre de Vireloc"
  const char* Everyone; // they all, in that word's gender: "toutes"
};

// The French sentences naming the mechanism that serves, in Voice, without a
// final line break (UTF-8). HelperPath is the helper's installed place, named
// in the neighbour table's advice. Empty for NotChosen: whether a mechanism is
// still to be chosen or was never needed is the caller's to say.
std::string ArpServingText(EArpServing Serving, const std::string& HelperPath, const TArpServingVoice& Voice);

} // namespace vireloc::platform
