// The one claim that lets a helper send on a network namespace for its user:
// however many helpers one user starts there (one per window), only the
// holder sends, so the pace of 1000 requests a second on one interface holds
// for the user, not for each process.
//
// The claim is an abstract unix socket (SOCK_SEQPACKET) of the user's, bound
// to one of the names "vireloc-arp-helper/send/<uid>/<n>". Abstract names
// belong to the network namespace and vanish with the socket: a helper that
// ends, however it ends, frees its claim, and nothing on a file system can
// be unlinked, renamed or redirected to give one user two claims. Who holds
// a name is read from the kernel's socket table (sock_diag: the uid that owns
// each socket), never asked of the holder, which cannot then stall or lie:
// another user may bind this user's names (abstract names are open to all),
// but such a socket never counts as the user's, and its name is passed over
// for the next of a series without end, so no number of squatted names keeps
// the user from the claim or makes the user's helper wait.
#pragma once

#include "FileDescriptor.h"

#include <sys/types.h>

namespace vireloc::helper {

enum class EClaim {
  Taken, // this helper holds the claim
  Held, // another process of the same user holds it: this helper must not send
  Failed, // the kernel's socket table could not be read, or no socket made
};

struct TSendClaim {
  EClaim State = EClaim::Failed;
  common::TFileDescriptor Socket; // the bound socket when Taken
};

// Takes the claim of user Uid in this network namespace. Needs no privilege;
// done before the system call filter (socket, bind, netlink).
TSendClaim TakeSendClaim(uid_t Uid);

} // namespace vireloc::helper
