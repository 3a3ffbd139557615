// NetBIOS node status, for one job: asking a host for its own workstation
// name, and reading the answer as hostile input. Pure functions over bytes:
// no system calls, no state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vireloc::platform {

// A node status request (opcode query, no flag set) with transaction id Id
// for the wildcard name "*", type NBSTAT, class IN.
std::vector<std::uint8_t> BuildNodeStatusRequest(std::uint16_t Id);

// The workstation name that Message gives in answer to
// BuildNodeStatusRequest(Id): a response with id Id, opcode query, RCODE 0,
// no question, at least one answer, the first being the wildcard name, type
// NBSTAT, class IN, its data inside the message and holding its name table.
// The name is the first unique (not group) name of type 00 that is neither
// being released nor in conflict, its 15 bytes printable ASCII, trailing
// blanks removed. None for anything else; no other entry (group, MAC, user
// names) is ever taken.
std::optional<std::string> ParseNodeStatusAnswer(std::span<const std::uint8_t> Message, std::uint16_t Id);

} // namespace vireloc::platform
