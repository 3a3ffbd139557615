// The host's own IPv4 networks, for the list of local networks.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vireloc::platform {

struct TLocalAddress {
  std::string Address; // dotted quad, as the system reports it
  std::string Mask; // dotted quad
};

struct TLocalAdapter {
  std::string Name;
  std::vector<TLocalAddress> Addresses; // never empty, in the system's order
};

// Adapters in the order the system reports them; none on failure.
std::optional<std::vector<TLocalAdapter>> ListLocalAdapters();

} // namespace vireloc::platform
