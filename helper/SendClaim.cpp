#include "SendClaim.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <optional>
#include <thread>

namespace vireloc::helper {
namespace {

// IEEE's first local experimental EtherType, never used by a product: the
// claim's sockets of every uid below 65536 are bound to it.
constexpr std::uint16_t ExperimentalEtherType = 0x88B5;

// A 64-bit mix (splitmix64's finaliser), for the permutations' round keys.
std::uint64_t Mix(std::uint64_t X)
{
  X = (X ^ (X >> 30)) * 0xBF58476D1CE4E5B9ull;
  X = (X ^ (X >> 27)) * 0x94D049BB133111EBull;
  return X ^ (X >> 31);
}

// A permutation of the 16-bit values keyed by Key: a four-round Feistel
// network over two bytes, one-to-one whatever its round function.
std::uint16_t Permute(std::uint16_t Value, std::uint64_t Key)
{
  std::uint8_t L = static_cast<std::uint8_t>(Value >> 8), R = static_cast<std::uint8_t>(Value);
  for (unsigned Round = 0; Round < 4; ++Round) {
    const auto F = static_cast<std::uint8_t>(Mix(Key * 4 + Round + (std::uint64_t{R} << 40)));
    const std::uint8_t Next = L ^ F;
    L = R;
    R = Next;
  }
  return static_cast<std::uint16_t>(L << 8 | R);
}

// A packet socket bound to the claim's protocol on every interface, which
// keeps no frame (a filter that drops all, locked): a join needs a bound socket.
common::TFileDescriptor ClaimSocket(std::uint16_t Protocol)
{
  common::TFileDescriptor Fd(socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!Fd.Valid())
    return Fd;
  std::array<sock_filter, 1> Drop{{BPF_STMT(BPF_RET | BPF_K, 0)}};
  sock_fprog Program{static_cast<unsigned short>(Drop.size()), Drop.data()};
  const int One = 1;
  sockaddr_ll Sll{};
  Sll.sll_family = AF_PACKET;
  Sll.sll_protocol = htons(Protocol);
  Sll.sll_ifindex = 0;
  if (setsockopt(Fd.Get(), SOL_SOCKET, SO_ATTACH_FILTER, &Program, sizeof Program) != 0 ||
      setsockopt(Fd.Get(), SOL_SOCKET, SO_LOCK_FILTER, &One, sizeof One) != 0 ||
      bind(Fd.Get(), reinterpret_cast<const sockaddr*>(&Sll), sizeof Sll) != 0)
    Fd.Reset();
  return Fd;
}

enum class EJoin { Joined, OursFull, Others, Error };

// One atomic step: Fd joins the group of Key, made if none exists.
EJoin Join(int Fd, const TClaimKey& Key)
{
  fanout_args Args{};
  Args.id = Key.Id;
  Args.type_flags = Key.TypeFlags;
  Args.max_num_members = 1;
  if (setsockopt(Fd, SOL_PACKET, PACKET_FANOUT, &Args, sizeof Args) == 0)
    return EJoin::Joined;
  // The group exists: with this key and its one member (ENOSPC), or with another key (EINVAL).
  return errno == ENOSPC ? EJoin::OursFull : errno == EINVAL ? EJoin::Others : EJoin::Error;
}

} // namespace

TClaimKey ClaimKey(uid_t Uid, unsigned Position)
{
  const auto High = static_cast<std::uint16_t>(Uid >> 16), Low = static_cast<std::uint16_t>(Uid);
  TClaimKey K;
  // The id: the uid's low half under a permutation keyed by its high half, so that the positions of uids of two
  // high halves meet only by chance; the second position the id after the first, so that within one high half
  // no other uid's positions are both of a uid's (two at most meet one each).
  K.Id = static_cast<std::uint16_t>(Permute(Low, High) + Position);
  // The protocol carries the high half. Values below 0x0600 (Ethernet's length field, and the kernel's own
  // pseudo-protocols such as ETH_P_ALL) are moved to 0xF000 and above, which the defragment flag tells apart.
  K.Protocol = static_cast<std::uint16_t>(ExperimentalEtherType ^ High);
  std::uint16_t Flags = 0;
  if (K.Protocol < 0x0600) {
    K.Protocol |= 0xF000;
    Flags = PACKET_FANOUT_FLAG_DEFRAG;
  }
  // The fanout type carries the position.
  K.TypeFlags = static_cast<std::uint16_t>(Flags | (Position == 0 ? PACKET_FANOUT_HASH : PACKET_FANOUT_LB));
  return K;
}

static_assert(ClaimPositions == 2, "ClaimKey gives each position a fanout type of its own");

namespace {

TSendClaim TakeOnce(uid_t Uid)
{
  TSendClaim Claim;
  const std::uint16_t Protocol = ClaimKey(Uid, 0).Protocol; // the same for every position of a uid
  // First one position, the lowest that no other uid's group stands on. A socket whose join failed may try again.
  common::TFileDescriptor& Spare = Claim.Unjoined;
  std::optional<unsigned> Mine;
  for (unsigned P = 0; P < ClaimPositions && !Mine; ++P) {
    if (!Spare.Valid() && !(Spare = ClaimSocket(Protocol)).Valid())
      return Claim;
    switch (Join(Spare.Get(), ClaimKey(Uid, P))) {
    case EJoin::Joined:
      Claim.Sockets[P] = std::move(Spare);
      Mine = P;
      break;
    case EJoin::OursFull:
      Claim.State = EClaim::Held;
      return Claim;
    case EJoin::Others:
      break;
    case EJoin::Error:
      return Claim;
    }
  }
  if (!Mine)
    return Claim; // other users' groups on every position
  // Then every other position, each joined after this one was taken: a helper of the user that took one of them
  // before (and still holds it) is seen here, and one that takes one later sees this one. A free position is
  // taken as well, and kept.
  for (unsigned P = 0; P < ClaimPositions; ++P) {
    if (P == *Mine)
      continue;
    if (!Spare.Valid() && !(Spare = ClaimSocket(Protocol)).Valid())
      return Claim;
    switch (Join(Spare.Get(), ClaimKey(Uid, P))) {
    case EJoin::Joined:
      Claim.Sockets[P] = std::move(Spare);
      break;
    case EJoin::OursFull:
      Claim.State = EClaim::Held;
      return Claim;
    case EJoin::Others:
      break;
    case EJoin::Error:
      return Claim;
    }
  }
  Claim.State = EClaim::Taken;
  return Claim;
}

} // namespace

TSendClaim TakeSendClaim(uid_t Uid, std::chrono::milliseconds Patience)
{
  const auto Until = std::chrono::steady_clock::now() + Patience;
  for (;;) {
    TSendClaim Claim = TakeOnce(Uid);
    if (Claim.State != EClaim::Held || std::chrono::steady_clock::now() >= Until)
      return Claim;
    Claim = TSendClaim{}; // every socket of this attempt closed before the next
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

} // namespace vireloc::helper
