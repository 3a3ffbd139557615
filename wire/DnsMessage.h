// DNS messages for one job: asking a host for the name of an IPv4 address
// (a PTR query for its in-addr.arpa name, as multicast DNS in legacy unicast
// and LLMNR both carry it) and reading the answer as hostile input. Pure
// functions over bytes: no system calls, no state.
#pragma once

#include "AddressText.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vireloc::platform {

// "d.c.b.a.in-addr.arpa" for the address a.b.c.d.
std::string ReverseName(TIPv4 Address);

// A standard query (opcode 0, no flag set) with identifier Id and one
// question: ReverseName(Address), type PTR, class IN.
std::vector<std::uint8_t> BuildPtrQuery(std::uint16_t Id, TIPv4 Address);

// The name that Message gives for Address in answer to BuildPtrQuery(Id,
// Address), without its final dot; none unless all of this holds:
// - a response (QR set), opcode 0, RCODE 0, identifier Id;
// - exactly one question, the query's own (the name compared without regard
//   to ASCII case, type PTR, class IN; the top bit of the class, the
//   multicast DNS unicast-response and cache-flush bit, is ignored);
// - every record of every section lies inside the message, every name is
//   well formed: labels of at most 63 bytes, at most 253 characters in its
//   text form, compression pointers that only point back to before the name
//   that holds them (so they can never loop), no reserved label type;
// - an answer record for the question's name, type PTR, class IN, whose
//   data is exactly one name; the first one counts;
// - that name is valid UTF-8, not empty, and holds no control character
//   (C0, DEL, C1) and no dot inside a label.
std::optional<std::string> ParsePtrAnswer(std::span<const std::uint8_t> Message, std::uint16_t Id, TIPv4 Address);

} // namespace vireloc::platform
