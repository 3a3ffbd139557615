// Text forms of addresses: the dotted quad of an IPv4 address and the
// "XX-XX-XX-XX-XX-XX" text of a hardware address. Pure and thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vireloc {

// An IPv4 address in host byte order, first octet in the most significant byte
// (192.168.0.1 is 3232235521).
using TIPv4 = std::uint32_t;

// A hardware address, first byte first.
using TMacBytes = std::array<std::uint8_t, 6>;

// "a.b.c.d" with each octet in plain decimal, first octet first.
std::string ShortIPToString(TIPv4 Address);

// The MAC text: six bytes as two capital hex digits each, joined by '-'
// (00-0C-29-3E-5A-7F). MacChars gives its 17 characters without allocating.
std::array<char, 17> MacChars(const TMacBytes& Bytes);
std::string MacBytesToString(const TMacBytes& Bytes);

// True when Text has exactly the form of a MAC text: 17 characters, hex digits
// (either case) at the twelve digit positions and '-' at the five separators.
bool IsMacValid(std::string_view Text);

// The bytes of a MAC text of that form (IsMacValid); none for any other text.
std::optional<TMacBytes> ParseMac(std::string_view Text);

// Reads a strict dotted quad (four decimal octets 0..255, nothing else) into an
// address; none for anything else.
std::optional<TIPv4> ParseIPv4(std::string_view Text);

} // namespace vireloc
