#include "InterfaceTable.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace vireloc::helper {
namespace {

// Pointers to a message's valid attributes, by type (0 … N).
template <std::size_t N>
struct TAttributes {
  std::array<const nlattr*, N + 1> At{};
};

template <std::size_t N>
int OnAttribute(const nlattr* A, void* Data)
{
  if (mnl_attr_type_valid(A, N) > 0)
    static_cast<TAttributes<N>*>(Data)->At[mnl_attr_get_type(A)] = A;
  return MNL_CB_OK;
}

template <class THeader, std::size_t N>
const THeader* Parse(const nlmsghdr& M, TAttributes<N>& A)
{
  if (M.nlmsg_len < mnl_nlmsg_size(sizeof(THeader)))
    return nullptr;
  mnl_attr_parse(&M, sizeof(THeader), OnAttribute<N>, &A);
  return static_cast<const THeader*>(mnl_nlmsg_get_payload(&M));
}

// A dump request: the netlink header and the family header after it.
template <class THeader>
struct TDumpRequest {
  alignas(nlmsghdr) std::array<char, 256> Buffer{};
  nlmsghdr* Message;
  THeader* Header;
  explicit TDumpRequest(std::uint16_t Type)
  {
    Message = mnl_nlmsg_put_header(Buffer.data());
    Message->nlmsg_type = Type;
    Message->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    Header = static_cast<THeader*>(mnl_nlmsg_put_extra_header(Message, sizeof(THeader)));
  }
};

std::optional<TIPv4> GetIPv4(const nlattr* A)
{
  if (A == nullptr || mnl_attr_get_payload_len(A) != 4)
    return std::nullopt;
  std::uint32_t Net;
  std::memcpy(&Net, mnl_attr_get_payload(A), 4);
  return ntohl(Net);
}

} // namespace

TInterfaceTable::TInterfaceTable() : Watch(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE) {}

void TInterfaceTable::TakeNotifications()
{
  bool Any = false;
  if (!Watch.Drain([&](const nlmsghdr&) { Any = true; }) || Any)
    Stale = true;
}

std::span<const TInterfaceState> TInterfaceTable::Current()
{
  if (Stale) {
    Stale = false; // a change announced while reading makes it stale again
    if (!Read()) {
      States.clear();
      Stale = true;
    }
  }
  return States;
}

bool TInterfaceTable::Read()
{
  std::vector<TInterfaceState> New;
  TDumpRequest<ifinfomsg> Links(RTM_GETLINK);
  Links.Header->ifi_family = AF_UNSPEC;
  bool Ok = Query.Query(Links.Message, [&](const nlmsghdr& M) {
    TAttributes<IFLA_MAX> A;
    const auto* Ifi = M.nlmsg_type == RTM_NEWLINK ? Parse<ifinfomsg>(M, A) : nullptr;
    if (Ifi == nullptr)
      return;
    TInterfaceState S;
    S.IfIndex = Ifi->ifi_index;
    S.Flags = Ifi->ifi_flags;
    S.Type = Ifi->ifi_type;
    if (const nlattr* Hw = A.At[IFLA_ADDRESS]; Hw != nullptr) {
      const auto* P = static_cast<const std::uint8_t*>(mnl_attr_get_payload(Hw));
      S.HardwareAddress.assign(P, P + mnl_attr_get_payload_len(Hw));
    }
    New.push_back(std::move(S));
  });
  TDumpRequest<ifaddrmsg> Addresses(RTM_GETADDR);
  Addresses.Header->ifa_family = AF_INET;
  Ok = Ok && Query.Query(Addresses.Message, [&](const nlmsghdr& M) {
    TAttributes<IFA_MAX> A;
    const auto* Ifa = M.nlmsg_type == RTM_NEWADDR ? Parse<ifaddrmsg>(M, A) : nullptr;
    if (Ifa == nullptr || Ifa->ifa_family != AF_INET)
      return;
    // IFA_LOCAL is the interface's own address; IFA_ADDRESS the peer's when one is configured.
    auto Own = GetIPv4(A.At[IFA_LOCAL]);
    if (!Own)
      Own = GetIPv4(A.At[IFA_ADDRESS]);
    const auto It = std::find_if(New.begin(), New.end(), [&](const TInterfaceState& S) {
      return S.IfIndex == static_cast<int>(Ifa->ifa_index);
    });
    if (Own && It != New.end())
      It->Addresses.push_back({*Own, Ifa->ifa_prefixlen});
  });
  // The routes that connect a prefix on one interface: unicast, on the link,
  // without gateway or nexthops, in any table. Addresses connect nothing by
  // themselves (a peer's prefix, a noprefixroute address): only these do.
  TDumpRequest<rtmsg> Routes(RTM_GETROUTE);
  Routes.Header->rtm_family = AF_INET;
  Ok = Ok && Query.Query(Routes.Message, [&](const nlmsghdr& M) {
    TAttributes<RTA_MAX> A;
    const auto* Rt = M.nlmsg_type == RTM_NEWROUTE ? Parse<rtmsg>(M, A) : nullptr;
    if (Rt == nullptr || Rt->rtm_family != AF_INET || Rt->rtm_type != RTN_UNICAST || Rt->rtm_scope != RT_SCOPE_LINK ||
        Rt->rtm_dst_len > 32 || A.At[RTA_GATEWAY] != nullptr || A.At[RTA_MULTIPATH] != nullptr ||
        A.At[RTA_VIA] != nullptr || A.At[RTA_NH_ID] != nullptr || A.At[RTA_OIF] == nullptr ||
        mnl_attr_get_payload_len(A.At[RTA_OIF]) != 4)
      return;
    const int Oif = static_cast<int>(mnl_attr_get_u32(A.At[RTA_OIF]));
    const auto It = std::find_if(New.begin(), New.end(), [&](const TInterfaceState& S) { return S.IfIndex == Oif; });
    const auto Dst = A.At[RTA_DST] != nullptr ? GetIPv4(A.At[RTA_DST]) : std::optional<TIPv4>(0);
    if (It == New.end() || !Dst)
      return;
    It->Routes.push_back({*Dst, Rt->rtm_dst_len, GetIPv4(A.At[RTA_PREFSRC]).value_or(0)});
  });
  if (Ok)
    States = std::move(New);
  return Ok;
}

} // namespace vireloc::helper
