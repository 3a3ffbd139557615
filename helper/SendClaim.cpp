#include "SendClaim.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace vireloc::helper {
namespace {

// Binds of the lowest free name that lose a race before a name is drawn at
// random instead (a squatter binding names as fast as it can).
constexpr int LowestFreeTries = 3;
constexpr int Tries = 8;

struct TName {
  sockaddr_un Address{};
  socklen_t Length = 0;
  // The name as the kernel's socket table gives it: a leading NUL, then the text, not NUL-terminated.
  std::string_view Bytes() const
  {
    return {Address.sun_path, static_cast<std::size_t>(Length) - offsetof(sockaddr_un, sun_path)};
  }
};

TName NameOf(uid_t Uid, unsigned Index)
{
  TName N;
  N.Address.sun_family = AF_UNIX;
  const int Written = std::snprintf(N.Address.sun_path + 1, sizeof N.Address.sun_path - 1,
                                    "vireloc-arp-helper/send/%u/%u", static_cast<unsigned>(Uid), Index);
  N.Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(Written));
  return N;
}

// One socket of the kernel's table bound to a name of the user's series.
struct THolder {
  unsigned Index = 0;
  uid_t Owner = 0;
};

// The index of Name in Uid's series; none for any other name.
std::optional<unsigned> IndexOf(std::string_view Name, uid_t Uid)
{
  const TName First = NameOf(Uid, 0);
  const std::string_view Prefix = First.Bytes().substr(0, First.Bytes().size() - 1);
  if (!Name.starts_with(Prefix) || Name.size() == Prefix.size() || Name.size() > Prefix.size() + 10)
    return std::nullopt;
  unsigned long Index = 0;
  for (const char C : Name.substr(Prefix.size())) {
    if (C < '0' || C > '9')
      return std::nullopt;
    Index = Index * 10 + static_cast<unsigned long>(C - '0');
  }
  if (Index > 0xFFFFFFFFul || NameOf(Uid, static_cast<unsigned>(Index)).Bytes() != Name) // "01" is not 1
    return std::nullopt;
  return static_cast<unsigned>(Index);
}

// Every SOCK_SEQPACKET unix socket of this network namespace bound to a name
// of Uid's series, with the uid that owns it, from the kernel's socket table
// (NETLINK_SOCK_DIAG); none when the table could not be read.
std::optional<std::vector<THolder>> Holders(uid_t Uid)
{
  const common::TFileDescriptor S(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!S.Valid())
    return std::nullopt;
  struct {
    nlmsghdr Header;
    unix_diag_req Request;
  } Ask{};
  Ask.Header.nlmsg_len = sizeof Ask;
  Ask.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  Ask.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  Ask.Header.nlmsg_seq = 1;
  Ask.Request.sdiag_family = AF_UNIX;
  Ask.Request.udiag_states = ~0u;
  Ask.Request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_UID;
  sockaddr_nl Kernel{};
  Kernel.nl_family = AF_NETLINK;
  if (sendto(S.Get(), &Ask, sizeof Ask, 0, reinterpret_cast<const sockaddr*>(&Kernel), sizeof Kernel) !=
      static_cast<ssize_t>(sizeof Ask))
    return std::nullopt;
  std::vector<THolder> Found;
  alignas(nlmsghdr) static std::array<char, 32768> Buffer;
  // Netlink's 4-byte alignment of messages and attributes.
  const auto Align = [](std::size_t Length) { return (Length + 3) & ~std::size_t{3}; };
  for (;;) {
    const ssize_t N = recv(S.Get(), Buffer.data(), Buffer.size(), 0);
    if (N < 0 && errno == EINTR)
      continue;
    if (N <= 0)
      return std::nullopt;
    const auto Got = static_cast<std::size_t>(N);
    for (std::size_t At = 0; At + sizeof(nlmsghdr) <= Got;) {
      nlmsghdr M;
      std::memcpy(&M, Buffer.data() + At, sizeof M);
      if (M.nlmsg_len < sizeof M || At + M.nlmsg_len > Got)
        return std::nullopt;
      if (M.nlmsg_type == NLMSG_DONE)
        return Found;
      if (M.nlmsg_type == NLMSG_ERROR || (M.nlmsg_flags & NLM_F_DUMP_INTR) != 0)
        return std::nullopt;
      const char* Payload = Buffer.data() + At + Align(sizeof M);
      const std::size_t PayloadLength = M.nlmsg_len - Align(sizeof M);
      At += Align(M.nlmsg_len);
      unix_diag_msg D;
      if (M.nlmsg_type != SOCK_DIAG_BY_FAMILY || PayloadLength < sizeof D)
        continue;
      std::memcpy(&D, Payload, sizeof D);
      if (D.udiag_type != SOCK_SEQPACKET)
        continue;
      std::optional<std::string_view> Name;
      std::optional<uid_t> Owner;
      for (std::size_t A = Align(sizeof D); A + sizeof(rtattr) <= PayloadLength;) {
        rtattr Attribute;
        std::memcpy(&Attribute, Payload + A, sizeof Attribute);
        if (Attribute.rta_len < sizeof Attribute || A + Attribute.rta_len > PayloadLength)
          break;
        const char* Data = Payload + A + Align(sizeof Attribute);
        const std::size_t DataLength = Attribute.rta_len - Align(sizeof Attribute);
        if (Attribute.rta_type == UNIX_DIAG_NAME)
          Name = std::string_view(Data, DataLength);
        else if (Attribute.rta_type == UNIX_DIAG_UID && DataLength == sizeof(std::uint32_t)) {
          std::uint32_t U;
          std::memcpy(&U, Data, sizeof U);
          Owner = U;
        }
        A += Align(Attribute.rta_len);
      }
      if (Name && Owner)
        if (const auto Index = IndexOf(*Name, Uid))
          Found.push_back({*Index, *Owner});
    }
  }
}

bool HeldBy(const std::vector<THolder>& Held, uid_t Uid, std::optional<unsigned> Except = std::nullopt)
{
  return std::any_of(Held.begin(), Held.end(),
                     [&](const THolder& H) { return H.Owner == Uid && (!Except || H.Index != *Except); });
}

} // namespace

TSendClaim TakeSendClaim(uid_t Uid)
{
  TSendClaim Claim;
  for (int Try = 0; Try < Tries; ++Try) {
    const auto Held = Holders(Uid);
    if (!Held)
      return Claim;
    if (HeldBy(*Held, Uid)) {
      Claim.State = EClaim::Held;
      return Claim;
    }
    // The lowest name nobody holds, so that helpers of the user started at once race for the same name
    // and one of them wins; after lost races, one drawn at random, which a squatter cannot foresee.
    unsigned Index = 0;
    if (Try < LowestFreeTries) {
      while (std::any_of(Held->begin(), Held->end(), [&](const THolder& H) { return H.Index == Index; }))
        ++Index;
    } else if (getrandom(&Index, sizeof Index, 0) != static_cast<ssize_t>(sizeof Index))
      return Claim;
    common::TFileDescriptor S(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!S.Valid())
      return Claim;
    const TName Name = NameOf(Uid, Index);
    if (bind(S.Get(), reinterpret_cast<const sockaddr*>(&Name.Address), Name.Length) != 0) {
      if (errno == EADDRINUSE)
        continue; // bound since the table was read: read it again
      return Claim;
    }
    // Bound. A helper of the user may have bound another name meanwhile (one passed over, or drawn): each
    // looks again after binding, so of two that bound at once neither sends, never both.
    const auto After = Holders(Uid);
    if (!After)
      return Claim;
    if (HeldBy(*After, Uid, Index)) {
      Claim.State = EClaim::Held;
      return Claim;
    }
    Claim.State = EClaim::Taken;
    Claim.Socket = std::move(S);
    return Claim;
  }
  return Claim; // the names kept being taken under it: Failed, never a claim of the user's counted wrongly
}

} // namespace vireloc::helper
