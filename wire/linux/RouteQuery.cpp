/*
 * Asks the kernel how it would route one IPv4 address and reduces the answer to a small struct.
 * Both queries fill a route request, send it through TRtnetlinkSocket::Query and read the reply in
 * a callback that sets a local result. RouteTo classifies whatever route comes back, while
 * ConnectedRouteTo gives a result only for a directly connected table entry.
 */
#include "linux/RouteQuery.h"

#include "linux/RtnetlinkMessages.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/rtnetlink.h>

namespace vireloc::platform {

using namespace rtnetlink;

std::optional<TRoute> RouteTo(TRtnetlinkSocket& S, TIPv4 Address)
{
  TRequest<rtmsg> R(RTM_GETROUTE, NLM_F_REQUEST);
  R.Header->rtm_family = AF_INET;
  R.Header->rtm_dst_len = 32;
  // Addresses are kept in host byte order here and go to the kernel in network order.
  mnl_attr_put_u32(R.Message, RTA_DST, htonl(Address));
  std::optional<TRoute> Route;
  const bool Ok = S.Query(R.Message, [&](const nlmsghdr& M) {
    const auto* Rt = HeaderOf<rtmsg>(M);
    if (M.nlmsg_type != RTM_NEWROUTE || Rt == nullptr)
      return;
    const auto A = ParseAttributes<RTA_MAX>(M, sizeof(rtmsg));
    const auto Oif = GetU32(A[RTA_OIF]);
    if (!Oif)
      return;
    TRoute T;
    T.IfIndex = static_cast<int>(*Oif);
    T.PreferredSource = GetIPv4(A[RTA_PREFSRC]).value_or(0);
    // Kind starts as Elsewhere, so a route that matches neither branch keeps that value. RTA_VIA
    // is a gateway of another address family, hence its test beside RTA_GATEWAY.
    if (Rt->rtm_type == RTN_LOCAL)
      T.Kind = TRoute::Local;
    else if (Rt->rtm_type == RTN_UNICAST && A[RTA_GATEWAY] == nullptr && A[RTA_VIA] == nullptr &&
             A[RTA_MULTIPATH] == nullptr)
      T.Kind = TRoute::OnLink;
    Route = T;
  });
  // The kernel reports an unreachable address as an error, which makes Query fail, so that case
  // also ends as none.
  return Ok ? Route : std::nullopt;
}

std::optional<TConnectedRouteEntry> ConnectedRouteTo(TRtnetlinkSocket& S, TIPv4 Address, std::uint32_t Uid)
{
  // RTM_F_FIB_MATCH: the answer is the table entry that the lookup matched (its prefix, type, scope and
  // nexthops), not the cached destination. No output interface is given: with one, a kernel that finds no
  // route assumes the address is on that link.
  TRequest<rtmsg> R(RTM_GETROUTE, NLM_F_REQUEST);
  R.Header->rtm_family = AF_INET;
  R.Header->rtm_dst_len = 32;
  R.Header->rtm_flags = RTM_F_FIB_MATCH;
  mnl_attr_put_u32(R.Message, RTA_DST, htonl(Address));
  // Policy rules can select by user, so the same address may match different tables for different
  // users.
  mnl_attr_put_u32(R.Message, RTA_UID, Uid);
  std::optional<TConnectedRouteEntry> Found;
  const bool Ok = S.Query(R.Message, [&](const nlmsghdr& M) {
    const auto* Rt = HeaderOf<rtmsg>(M);
    if (M.nlmsg_type != RTM_NEWROUTE || Rt == nullptr || Rt->rtm_family != AF_INET || Rt->rtm_type != RTN_UNICAST ||
        Rt->rtm_scope != RT_SCOPE_LINK || Rt->rtm_dst_len > 32)
      return;
    const auto A = ParseAttributes<RTA_MAX>(M, sizeof(rtmsg));
    const auto Oif = GetU32(A[RTA_OIF]);
    // A route that refers to a nexthop object is refused even if the object names one plain link,
    // because the object's content is not looked up here.
    if (A[RTA_GATEWAY] != nullptr || A[RTA_MULTIPATH] != nullptr || A[RTA_VIA] != nullptr || A[RTA_NH_ID] != nullptr ||
        !Oif)
      return;
    // A missing destination means prefix 0 with length 0. One that is present but unreadable gives
    // no entry, so it cannot pass for the default route.
    const auto Destination =
        A[RTA_DST] != nullptr ? GetIPv4(A[RTA_DST]) : std::optional<TIPv4>(0); // none: the default route
    if (Destination)
      Found = TConnectedRouteEntry{static_cast<int>(*Oif), *Destination, Rt->rtm_dst_len,
                                   GetIPv4(A[RTA_PREFSRC]).value_or(0)};
  });
  return Ok ? Found : std::nullopt;
}

} // namespace vireloc::platform
