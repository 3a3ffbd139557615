// Placeholder until the getifaddrs enumeration lands.
#include "platform/LocalNetworks.h"

namespace vireloc::platform {
std::optional<std::vector<TLocalAdapter>> ListLocalAdapters() { return std::nullopt; }
} // namespace vireloc::platform
