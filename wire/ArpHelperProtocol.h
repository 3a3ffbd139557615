// The messages between the engine and its ARP helper (vireloc-arp-helper),
// as pure functions over bytes. They travel over a SOCK_SEQPACKET socket, one
// message per packet, every message exactly ArpHelperMessageSize bytes:
//
//   byte 0       type (1 hello, 2 request, 3 reply, 4 refusal)
//   byte 1       hello: protocol version; refusal: reason; else 0
//   byte 2       hello: status; else 0
//   byte 3       0
//   bytes 4-7    interface index (request, reply, refusal), big-endian, 1 … 2^31-1
//   bytes 8-11   IPv4 address (request and refusal: the target; reply: the sender), big-endian
//   bytes 12-17  reply: the sender's hardware address; else 0
//   bytes 18-19  0
//
// The engine sends requests; the helper sends one hello when it starts, then
// replies and refusals. Anything else, of another size, or with a nonzero
// unused byte is malformed.
#pragma once

#include "AddressText.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace vireloc::platform {

inline constexpr std::size_t ArpHelperMessageSize = 20;
inline constexpr std::uint8_t ArpHelperProtocolVersion = 1;

// The descriptor on which the helper finds its end of the socket.
inline constexpr int ArpHelperSocketFd = 3;

using THelperMessage = std::array<std::uint8_t, ArpHelperMessageSize>;

enum class EHelperStatus : std::uint8_t {
  Ready = 0, // sandboxed and serving
  NoPacketSocket = 1, // the packet socket could not be opened (no CAP_NET_RAW)
  SandboxFailed = 2, // dropping privileges, closing descriptors or the system call filter failed
  Busy = 3, // another helper of the same user sends on this network namespace; this one ends
  ClaimFailed = 4, // the send claim could not be taken (its packet sockets refused, or every name stood on)
  TablesFailed = 5, // the kernel's interface tables or routes could not be read
};

enum class EHelperRefusal : std::uint8_t {
  UnknownInterface = 1, // no interface has that index
  InterfaceUnusable = 2, // down, loopback, not Ethernet-like or without ARP
  TargetNotAllowed = 3, // not a host address of a subnet connected on that interface
  QueueFull = 4, // too many requests waiting for their pacing slot on that interface
};

// Sent once by the helper, after its sandbox is in place (or instead of it).
struct THelperHello {
  std::uint8_t Version = ArpHelperProtocolVersion;
  EHelperStatus Status = EHelperStatus::Ready;
  auto operator<=>(const THelperHello&) const = default;
};

// One ARP request to send on the interface.
struct THelperRequest {
  int IfIndex = 0;
  TIPv4 Target = 0;
  auto operator<=>(const THelperRequest&) const = default;
};

// An ARP reply that answers a request the helper sent.
struct THelperReply {
  int IfIndex = 0;
  TIPv4 Sender = 0;
  TMacBytes SenderMac{};
  auto operator<=>(const THelperReply&) const = default;
};

// A request the helper will not send.
struct THelperRefusal {
  int IfIndex = 0;
  TIPv4 Target = 0;
  EHelperRefusal Reason = EHelperRefusal::TargetNotAllowed;
  auto operator<=>(const THelperRefusal&) const = default;
};

// What the helper sends.
using THelperReport = std::variant<THelperHello, THelperReply, THelperRefusal>;

THelperMessage EncodeHelperRequest(const THelperRequest& Request);
THelperMessage EncodeHelperReport(const THelperReport& Report);

// The request in Message; none when Message is not exactly one well-formed request.
std::optional<THelperRequest> ParseHelperRequest(std::span<const std::uint8_t> Message);

// The report in Message; none when Message is not exactly one well-formed
// hello, reply or refusal (a hello of any version is read: the caller compares).
std::optional<THelperReport> ParseHelperReport(std::span<const std::uint8_t> Message);

} // namespace vireloc::platform
