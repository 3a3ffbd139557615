#include "SendClaim.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <optional>

namespace vireloc::helper {
namespace {

// Names tried in order; past them (all squatted by other users) there is no claim.
constexpr int Names = 16;

struct TName {
  sockaddr_un Address{};
  socklen_t Length = 0;
};

TName NameOf(uid_t Uid, int Index)
{
  TName N;
  N.Address.sun_family = AF_UNIX;
  // Abstract: a leading NUL, the rest of the name not NUL-terminated.
  const int Written = std::snprintf(N.Address.sun_path + 1, sizeof N.Address.sun_path - 1,
                                    "vireloc-arp-helper/send/%u/%d", static_cast<unsigned>(Uid), Index);
  N.Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(Written));
  return N;
}

common::TFileDescriptor NewSocket()
{
  return common::TFileDescriptor(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

// The uid of the process that holds the name, or none when nobody holds it.
// A holder that cannot be asked (its queue full) counts as this user's: the
// careful answer, which stops this helper from sending.
std::optional<uid_t> Holder(const TName& Name, uid_t Uid)
{
  const auto S = NewSocket();
  if (!S.Valid())
    return Uid;
  if (connect(S.Get(), reinterpret_cast<const sockaddr*>(&Name.Address), Name.Length) != 0)
    return errno == ECONNREFUSED || errno == ENOENT ? std::nullopt : std::optional<uid_t>(Uid);
  ucred Peer{};
  socklen_t Length = sizeof Peer;
  if (getsockopt(S.Get(), SOL_SOCKET, SO_PEERCRED, &Peer, &Length) != 0)
    return Uid;
  return Peer.uid;
}

} // namespace

TSendClaim TakeSendClaim(uid_t Uid)
{
  TSendClaim Claim;
  for (int Index = 0; Index < Names; ++Index) {
    const TName Name = NameOf(Uid, Index);
    auto S = NewSocket();
    if (!S.Valid())
      return Claim;
    if (bind(S.Get(), reinterpret_cast<const sockaddr*>(&Name.Address), Name.Length) == 0 && listen(S.Get(), 16) == 0) {
      // Held now; but a helper of this user may hold another index (one bound
      // while a squatter held a lower name that is free again): then this one
      // yields. Of two that bind at once, the later sees the earlier.
      for (int Other = 0; Other < Names; ++Other)
        if (Other != Index && Holder(NameOf(Uid, Other), Uid) == Uid) {
          Claim.State = EClaim::Held;
          return Claim;
        }
      Claim.State = EClaim::Taken;
      Claim.Socket = std::move(S);
      return Claim;
    }
    if (errno != EADDRINUSE)
      return Claim;
    const auto By = Holder(Name, Uid);
    if (By == Uid) {
      Claim.State = EClaim::Held;
      return Claim;
    }
    // Held by another user (or freed just now: the next index is as good).
  }
  Claim.State = EClaim::Held;
  return Claim;
}

void DrainClaimConnections(int ClaimFd)
{
  for (int I = 0; I < 64; ++I) {
    const int Fd = accept4(ClaimFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (Fd < 0)
      return;
    close(Fd);
  }
}

} // namespace vireloc::helper
