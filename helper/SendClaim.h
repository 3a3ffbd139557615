// The one claim that lets a helper send on a network namespace for its user:
// however many helpers one user starts there (one per window), only the
// holder sends, so the pace of 1000 requests a second on one interface holds
// for the user, not for each process. The claim is a listening abstract unix
// socket named after the real uid and an index: abstract names belong to the
// network namespace and vanish with the socket, so a helper that ends, however
// it ends, frees its claim. A name held by another uid (SO_PEERCRED) is
// skipped for the next index, so that no other user can squat the claim; a
// name held by this uid means another helper of the user holds it.
#pragma once

#include "FileDescriptor.h"

#include <sys/types.h>

namespace vireloc::helper {

enum class EClaim {
  Taken, // this helper holds the claim
  Held, // another process of the same user holds it (or every name is squatted): this helper must not send
  Failed, // no socket could be made
};

struct TSendClaim {
  EClaim State = EClaim::Failed;
  common::TFileDescriptor Socket; // the listening socket when Taken
};

// Takes the claim of user Uid in this network namespace. Needs no privilege;
// done before the system call filter (socket, bind, connect).
TSendClaim TakeSendClaim(uid_t Uid);

// Accepts and closes the connections waiting on a held claim (other helpers
// reading who holds it), so that its queue never fills.
void DrainClaimConnections(int ClaimFd);

} // namespace vireloc::helper
