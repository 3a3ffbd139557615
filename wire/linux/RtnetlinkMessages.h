// The pieces every rtnetlink request and answer of this library is made of:
// a request buffer with its family header, and the checked reading of an
// answer's header and attributes (libmnl validates them). Private to the
// wire library's rtnetlink units.
#pragma once

#include "AddressText.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace vireloc::platform::rtnetlink {

// Attribute table: pointers to the valid attributes of a message, by type.
template <std::size_t N>
struct TAttributes {
  std::array<const nlattr*, N + 1> At{};
  const nlattr* operator[](std::size_t Type) const { return Type <= N ? At[Type] : nullptr; }
};

template <std::size_t N>
int OnEachAttribute(const nlattr* Attribute, void* Data)
{
  auto* T = static_cast<TAttributes<N>*>(Data);
  if (mnl_attr_type_valid(Attribute, N) > 0)
    T->At[mnl_attr_get_type(Attribute)] = Attribute;
  return MNL_CB_OK;
}

template <std::size_t N>
TAttributes<N> ParseAttributes(const nlmsghdr& Message, std::size_t HeaderSize)
{
  TAttributes<N> T;
  if (Message.nlmsg_len >= mnl_nlmsg_size(HeaderSize))
    mnl_attr_parse(&Message, static_cast<unsigned>(HeaderSize), OnEachAttribute<N>, &T);
  return T;
}

inline std::optional<TIPv4> GetIPv4(const nlattr* A)
{
  if (A == nullptr || mnl_attr_get_payload_len(A) != 4)
    return std::nullopt;
  std::uint32_t Net;
  std::memcpy(&Net, mnl_attr_get_payload(A), 4);
  return ntohl(Net);
}

inline std::optional<std::uint32_t> GetU32(const nlattr* A)
{
  if (A == nullptr || mnl_attr_validate(A, MNL_TYPE_U32) < 0)
    return std::nullopt;
  return mnl_attr_get_u32(A);
}

template <class THeader>
const THeader* HeaderOf(const nlmsghdr& Message)
{
  if (Message.nlmsg_len < mnl_nlmsg_size(sizeof(THeader)))
    return nullptr;
  return static_cast<const THeader*>(mnl_nlmsg_get_payload(&Message));
}

// A request buffer with its header, and the family header right after it.
template <class THeader>
struct TRequest {
  alignas(nlmsghdr) std::array<char, 512> Buffer{};
  nlmsghdr* Message;
  THeader* Header;
  TRequest(std::uint16_t Type, std::uint16_t Flags)
  {
    Message = mnl_nlmsg_put_header(Buffer.data());
    Message->nlmsg_type = Type;
    Message->nlmsg_flags = Flags;
    Header = static_cast<THeader*>(mnl_nlmsg_put_extra_header(Message, sizeof(THeader)));
  }
};

} // namespace vireloc::platform::rtnetlink
