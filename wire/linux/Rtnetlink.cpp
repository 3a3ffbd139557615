/*
 * Talks rtnetlink to the kernel to read links, addresses, routing prefixes and the ARP table. Each
 * reader builds a request, and Query sends it and feeds the reply messages to a callback that
 * collects results in locals; a reply is read to its end before the next request goes out on the
 * same socket. Drain is the other path: it takes the notifications already queued, without
 * blocking. Parsers check the message type and header before they touch attributes, and skip
 * messages that do not fit.
 */
#include "linux/Rtnetlink.h"

#include "linux/RtnetlinkMessages.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/fib_rules.h>
#include <linux/if_addr.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace vireloc::platform {

using namespace rtnetlink;

namespace {

// Carries the C++ callback through libmnl's void pointer. It borrows the function, so it must not
// outlive the call that made it.
struct TCallbackData {
  const std::function<void(const nlmsghdr&)>* OnMessage;
  bool Single; // a get request: the first message ends the answer
};

int OnEachMessage(const nlmsghdr* Message, void* Data)
{
  auto* D = static_cast<TCallbackData*>(Data);
  (*D->OnMessage)(*Message);
  // A plain get is answered by one message with no end marker. Without this stop, Query would go
  // back to a blocking receive for data that never comes. A dump runs on until its NLMSG_DONE.
  return D->Single && (Message->nlmsg_flags & NLM_F_MULTI) == 0 ? MNL_CB_STOP : MNL_CB_OK;
}

// Calls Visit(ifindex, address, prefix length, broadcast or 0) for every IPv4 address of
// every interface. False when the dump failed.
template <class TVisit>
bool ForEachAddress(TRtnetlinkSocket& S, TVisit Visit)
{
  TRequest<ifaddrmsg> R(RTM_GETADDR, NLM_F_REQUEST | NLM_F_DUMP);
  R.Header->ifa_family = AF_INET;
  return S.Query(R.Message, [&](const nlmsghdr& M) {
    if (M.nlmsg_type != RTM_NEWADDR)
      return;
    const auto* Ifa = HeaderOf<ifaddrmsg>(M);
    if (Ifa == nullptr || Ifa->ifa_family != AF_INET)
      return;
    const auto A = ParseAttributes<IFA_MAX>(M, sizeof(ifaddrmsg));
    // IFA_LOCAL is the interface's own address; IFA_ADDRESS is the peer's when one is configured.
    auto Own = GetIPv4(A[IFA_LOCAL]);
    // An address message without IFA_LOCAL still counts, with IFA_ADDRESS as the interface's own
    // address.
    if (!Own)
      Own = GetIPv4(A[IFA_ADDRESS]);
    if (Own)
      Visit(static_cast<int>(Ifa->ifa_index), *Own, static_cast<int>(Ifa->ifa_prefixlen),
            GetIPv4(A[IFA_BROADCAST]).value_or(0));
  });
}

// A link message, read; none for anything else.
std::optional<TLink> ParseLink(const nlmsghdr& M)
{
  const auto* Ifi = HeaderOf<ifinfomsg>(M);
  if (M.nlmsg_type != RTM_NEWLINK || Ifi == nullptr)
    return std::nullopt;
  const auto A = ParseAttributes<IFLA_MAX>(M, sizeof(ifinfomsg));
  TLink L;
  L.IfIndex = Ifi->ifi_index;
  L.Type = Ifi->ifi_type;
  L.Flags = Ifi->ifi_flags;
  // The check proves that the text ends in a NUL inside the attribute, which mnl_attr_get_str
  // relies on. Otherwise the name stays as it was initialised.
  if (const nlattr* N = A[IFLA_IFNAME]; N != nullptr && mnl_attr_validate(N, MNL_TYPE_NUL_STRING) == 0)
    L.Name = mnl_attr_get_str(N);
  // The length is taken as given, since links other than Ethernet have hardware addresses of other
  // sizes.
  if (const nlattr* Hw = A[IFLA_ADDRESS]; Hw != nullptr) {
    const auto* P = static_cast<const std::uint8_t*>(mnl_attr_get_payload(Hw));
    L.Address.assign(P, P + mnl_attr_get_payload_len(Hw));
  }
  return L;
}

} // namespace

TRtnetlinkSocket::TRtnetlinkSocket(unsigned Groups)
{
  Socket = mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC);
  if (Socket == nullptr)
    throw std::system_error(errno, std::generic_category(), "rtnetlink socket");
  if (mnl_socket_bind(Socket, Groups, MNL_SOCKET_AUTOPID) < 0) {
    // The destructor does not run when the constructor throws, so the socket is closed by hand.
    // errno is saved first because closing may change it.
    const int E = errno;
    mnl_socket_close(Socket);
    throw std::system_error(E, std::generic_category(), "rtnetlink bind");
  }
  PortId = mnl_socket_get_portid(Socket);
}

TRtnetlinkSocket::~TRtnetlinkSocket() { mnl_socket_close(Socket); }

int TRtnetlinkSocket::Fd() const { return mnl_socket_get_fd(Socket); }

bool TRtnetlinkSocket::Query(nlmsghdr* Message, const std::function<void(const nlmsghdr&)>& OnMessage)
{
  // The new number lets mnl_cb_run refuse a reply that carries the number of an earlier query.
  Message->nlmsg_seq = ++Sequence;
  if (mnl_socket_sendto(Socket, Message, Message->nlmsg_len) < 0)
    return false;
  // NLM_F_DUMP is made of two bits, so the whole mask is compared; a request with just one of them
  // is not a dump.
  TCallbackData Data{&OnMessage, (Message->nlmsg_flags & NLM_F_DUMP) != NLM_F_DUMP};
  std::vector<char> Buffer(static_cast<std::size_t>(MNL_SOCKET_BUFFER_SIZE));
  for (;;) {
    const ssize_t N = mnl_socket_recvfrom(Socket, Buffer.data(), Buffer.size());
    if (N < 0)
      return false;
    // MNL_CB_OK means that the answer continues in another datagram, so the loop receives again.
    // An error reply from the kernel arrives here as MNL_CB_ERROR.
    const int Rc = mnl_cb_run(Buffer.data(), static_cast<std::size_t>(N), Sequence, PortId, OnEachMessage, &Data);
    if (Rc == MNL_CB_ERROR)
      return false;
    if (Rc == MNL_CB_STOP)
      return true;
  }
}

bool TRtnetlinkSocket::Drain(const std::function<void(const nlmsghdr&)>& OnMessage)
{
  // Single is false so that a datagram holding several notifications is read through to its last
  // one.
  TCallbackData Data{&OnMessage, false};
  std::vector<char> Buffer(static_cast<std::size_t>(MNL_SOCKET_BUFFER_SIZE));
  for (;;) {
    const ssize_t N = recv(Fd(), Buffer.data(), Buffer.size(), MSG_DONTWAIT);
    // An empty queue is the normal way out. An interrupted call also counts as success, and what
    // is still queued waits for the next call. Other errors give false, among them ENOBUFS, by
    // which netlink reports that notifications were lost.
    if (N < 0)
      return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    // Notifications carry sequence 0 and port 0: match anything.
    if (mnl_cb_run(Buffer.data(), static_cast<std::size_t>(N), 0, 0, OnEachMessage, &Data) == MNL_CB_ERROR)
      return false;
  }
}

std::optional<TLink> LinkOf(TRtnetlinkSocket& S, int IfIndex)
{
  TRequest<ifinfomsg> R(RTM_GETLINK, NLM_F_REQUEST);
  R.Header->ifi_family = AF_UNSPEC;
  R.Header->ifi_index = IfIndex;
  std::optional<TLink> Link;
  const bool Ok = S.Query(R.Message, [&](const nlmsghdr& M) {
    // The index is compared again, so a message about another link cannot become the result.
    if (auto L = ParseLink(M); L && L->IfIndex == IfIndex)
      Link = std::move(L);
  });
  return Ok ? Link : std::nullopt;
}

std::optional<std::vector<TLink>> AllLinks(TRtnetlinkSocket& S)
{
  TRequest<ifinfomsg> R(RTM_GETLINK, NLM_F_REQUEST | NLM_F_DUMP);
  R.Header->ifi_family = AF_UNSPEC;
  std::vector<TLink> Links;
  const bool Ok = S.Query(R.Message, [&](const nlmsghdr& M) {
    if (auto L = ParseLink(M))
      Links.push_back(std::move(*L));
  });
  // An empty list would mean that there are no links, so a failed dump gives none, and links
  // gathered before the failure are dropped.
  if (!Ok)
    return std::nullopt;
  return Links;
}

std::optional<std::vector<TInterfaceAddressEntry>> AllAddresses(TRtnetlinkSocket& S)
{
  std::vector<TInterfaceAddressEntry> Found;
  if (!ForEachAddress(S, [&](int IfIndex, TIPv4 Own, int Length, TIPv4 Broadcast) {
        Found.push_back({IfIndex, Own, Length, Broadcast});
      }))
    return std::nullopt;
  return Found;
}

std::optional<int> InterfaceHolding(TRtnetlinkSocket& S, TIPv4 Address)
{
  std::optional<int> Found;
  // The dump cannot be stopped early, so later matches are ignored instead. Its success is not
  // looked at: a match seen before a failure is still returned, and none may mean either no holder
  // or a failed dump.
  ForEachAddress(S, [&](int IfIndex, TIPv4 Own, int, TIPv4) {
    if (Own == Address && !Found)
      Found = IfIndex;
  });
  return Found;
}

std::optional<TIPv4> FirstAddressOn(TRtnetlinkSocket& S, int IfIndex)
{
  std::optional<TIPv4> Found;
  // An interface may hold several addresses; the one the kernel lists first is taken.
  ForEachAddress(S, [&](int Index, TIPv4 Own, int, TIPv4) {
    if (Index == IfIndex && !Found)
      Found = Own;
  });
  return Found;
}

std::optional<std::vector<TPrefix>> RoutingPrefixes(TRtnetlinkSocket& S)
{
  std::vector<TPrefix> Found;
  // A rule's header (fib_rule_hdr) has the layout of a route's, and FRA_DST
  // the number of RTA_DST, so one reader serves both dumps.
  static_assert(sizeof(fib_rule_hdr) == sizeof(rtmsg) && static_cast<int>(FRA_DST) == static_cast<int>(RTA_DST));
  // Type is the request and Answer the message type expected back. Routes and rules are appended
  // to the same list.
  const auto DumpDestinations = [&](std::uint16_t Type, std::uint16_t Answer) {
    TRequest<rtmsg> R(Type, NLM_F_REQUEST | NLM_F_DUMP);
    R.Header->rtm_family = AF_INET;
    return S.Query(R.Message, [&](const nlmsghdr& M) {
      const auto* Rt = HeaderOf<rtmsg>(M);
      if (M.nlmsg_type != Answer || Rt == nullptr || Rt->rtm_family != AF_INET || Rt->rtm_dst_len > 32)
        return;
      const auto A = ParseAttributes<RTA_MAX>(M, sizeof(rtmsg));
      // Rules number their attributes differently apart from the destination, so these two
      // positions have the nexthop meaning only in a route message.
      const bool Multipath = Answer == RTM_NEWROUTE && (A[RTA_MULTIPATH] != nullptr || A[RTA_NH_ID] != nullptr);
      // A default route, or a rule for any destination, carries no address and is recorded as 0
      // with length 0.
      Found.push_back({GetIPv4(A[RTA_DST]).value_or(0), Rt->rtm_dst_len, Multipath});
    });
  };
  if (!DumpDestinations(RTM_GETROUTE, RTM_NEWROUTE) || !DumpDestinations(RTM_GETRULE, RTM_NEWRULE))
    return std::nullopt;

  TRequest<ifaddrmsg> R(RTM_GETADDR, NLM_F_REQUEST | NLM_F_DUMP);
  R.Header->ifa_family = AF_INET;
  const bool Ok = S.Query(R.Message, [&](const nlmsghdr& M) {
    const auto* Ifa = HeaderOf<ifaddrmsg>(M);
    if (M.nlmsg_type != RTM_NEWADDR || Ifa == nullptr || Ifa->ifa_family != AF_INET || Ifa->ifa_prefixlen > 32)
      return;
    const auto A = ParseAttributes<IFA_MAX>(M, sizeof(ifaddrmsg));
    for (const nlattr* Attribute : {A[IFA_LOCAL], A[IFA_ADDRESS]})
      if (const auto Own = GetIPv4(Attribute)) {
        Found.push_back({*Own, 32});
        Found.push_back({*Own, Ifa->ifa_prefixlen});
      }
  });
  if (!Ok)
    return std::nullopt;
  return Found;
}

std::optional<TNeighbourTableState> ArpTableState(TRtnetlinkSocket& S)
{
  TRequest<ndtmsg> R(RTM_GETNEIGHTBL, NLM_F_REQUEST | NLM_F_DUMP);
  R.Header->ndtm_family = AF_INET;
  std::optional<TNeighbourTableState> Found;
  const bool Ok = S.Query(R.Message, [&](const nlmsghdr& M) {
    const auto* Ndt = HeaderOf<ndtmsg>(M);
    // Once a complete table message has been found, the rest of the dump is skipped.
    if (M.nlmsg_type != RTM_NEWNEIGHTBL || Ndt == nullptr || Ndt->ndtm_family != AF_INET || Found)
      return;
    // The table's own message carries the thresholds; those of each device's settings do not.
    const auto A = ParseAttributes<NDTA_MAX>(M, sizeof(ndtmsg));
    const auto T1 = GetU32(A[NDTA_THRESH1]);
    const auto T2 = GetU32(A[NDTA_THRESH2]);
    const auto T3 = GetU32(A[NDTA_THRESH3]);
    const nlattr* Config = A[NDTA_CONFIG];
    // A longer payload is accepted and only the known leading part is copied, so a structure that
    // has grown at its end can still be read.
    if (!T1 || !T2 || !T3 || Config == nullptr || mnl_attr_get_payload_len(Config) < sizeof(ndt_config))
      return;
    ndt_config C;
    std::memcpy(&C, mnl_attr_get_payload(Config), sizeof C);
    Found = TNeighbourTableState{*T1, *T2, *T3, C.ndtc_entries};
  });
  return Ok ? Found : std::nullopt;
}

std::optional<TNeighbour> ParseNeighbour(const nlmsghdr& Message)
{
  if (Message.nlmsg_type != RTM_NEWNEIGH && Message.nlmsg_type != RTM_DELNEIGH)
    return std::nullopt;
  const auto* Nd = HeaderOf<ndmsg>(Message);
  if (Nd == nullptr || Nd->ndm_family != AF_INET)
    return std::nullopt;
  const auto A = ParseAttributes<NDA_MAX>(Message, sizeof(ndmsg));
  const auto Dst = GetIPv4(A[NDA_DST]);
  if (!Dst)
    return std::nullopt;
  TNeighbour N;
  N.IfIndex = Nd->ndm_ifindex;
  N.Address = *Dst;
  // A deletion is reported as state 0 whatever state the message carries, so a caller can handle
  // both message types through the same field.
  N.State = Message.nlmsg_type == RTM_DELNEIGH ? std::uint16_t{0} : Nd->ndm_state;
  // Mac stays empty for an entry whose address is not resolved yet and for hardware addresses that
  // are not 6 bytes long, which would not fit the copy.
  if (const nlattr* L = A[NDA_LLADDR]; L != nullptr && mnl_attr_get_payload_len(L) == 6) {
    TMacBytes Mac;
    std::memcpy(Mac.data(), mnl_attr_get_payload(L), Mac.size());
    N.Mac = Mac;
  }
  return N;
}

std::optional<TNeighbour> NeighbourOf(TRtnetlinkSocket& S, int IfIndex, TIPv4 Address)
{
  TRequest<ndmsg> R(RTM_GETNEIGH, NLM_F_REQUEST);
  R.Header->ndm_family = AF_INET;
  R.Header->ndm_ifindex = IfIndex;
  mnl_attr_put_u32(R.Message, NDA_DST, htonl(Address));
  std::optional<TNeighbour> Found;
  S.Query(R.Message, [&](const nlmsghdr& M) {
    // Both halves of the key are checked, since the same IPv4 address can have an entry on more
    // than one interface.
    if (auto N = ParseNeighbour(M); N && N->Address == Address && N->IfIndex == IfIndex)
      Found = N;
  });
  return Found; // ENOENT (no entry) and failures alike give none
}

} // namespace vireloc::platform
