// The one claim that lets a helper send on a network namespace for its user:
// however many helpers one user starts there (one per window), only the
// holder sends, so the pace of 1000 requests a second on one interface holds
// for the user, not for each process.
//
// The claim is decided by the kernel in one atomic operation per step, never
// by reading a table: a packet socket joins a fanout group (PACKET_FANOUT)
// that admits one member. Fanout groups belong to the network namespace, a
// join is done under one kernel lock, and a group vanishes with its last
// socket: a helper that ends, however it ends, frees its claim. Only a process
// holding CAP_NET_RAW can open a packet socket, so no other user can make a
// group except through a helper, which only ever makes groups of its own uid:
// no unprivileged process can take or block a user's claim at all.
//
// A group is named by a 16-bit id, and ids are fewer than uids, so each uid
// has Positions names. Each name's group key (its id, its protocol, its
// fanout type and flags, all of which a join must match) is one-to-one with
// (uid, position): a join that finds the group full (ENOSPC) found this uid's
// own group; one that finds another key there (EINVAL) found another uid's.
// A helper first takes one of its positions, then joins every other one: two
// helpers of one user that both took a position then look at each other's,
// so at most one of them goes on (the later one to look always sees the
// other's). Other users' helpers hold their own positions, which meet a
// uid's only by chance (a keyed permutation of the id), and never both of
// them, so they do not block each other.
#pragma once

#include "FileDescriptor.h"

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>

namespace vireloc::helper {

enum class EClaim {
  Taken, // this helper holds the claim
  Held, // another process of the same user holds it: this helper must not send
  Failed, // a packet socket for the claim could not be made, or other users' groups stood on every position
};

inline constexpr std::size_t ClaimPositions = 2;

struct TSendClaim {
  EClaim State = EClaim::Failed;
  // The packet sockets holding this helper's positions (at least one when Taken), and one that joined no
  // group. All are kept until the helper ends, whatever the state: closing a packet socket waits for the
  // kernel's grace period (tens of milliseconds), which would delay the helper's hello.
  std::array<common::TFileDescriptor, ClaimPositions> Sockets;
  common::TFileDescriptor Unjoined;
};

// The fanout group key of position Position of user Uid.
struct TClaimKey {
  std::uint16_t Id = 0;
  std::uint16_t Protocol = 0; // an EtherType the claim's sockets are bound to (never one below 0x0600)
  std::uint16_t TypeFlags = 0; // PACKET_FANOUT's type and flags
  auto operator<=>(const TClaimKey&) const = default;
};
TClaimKey ClaimKey(uid_t Uid, unsigned Position);

// Takes the claim of user Uid in this network namespace. Needs CAP_NET_RAW
// (packet sockets); done before privileges are dropped. A claim held by
// another of the user's helpers is asked again, each time afresh, until
// Patience has passed: a helper whose program has just ended keeps its groups
// until the kernel has closed its sockets, some tens of milliseconds, and the
// next scan would otherwise find the claim held.
TSendClaim TakeSendClaim(uid_t Uid, std::chrono::milliseconds Patience = std::chrono::milliseconds(500));

} // namespace vireloc::helper
