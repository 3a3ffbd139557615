// Where each address can be asked on Windows, from the host's addresses
// (their adapters' MACs) and its IPv4 routes, read together and again every
// ReadInterval: a system call per address is slow under Wine (each reads the
// whole tables), and the read-ahead classifies addresses one after the other.
// An address is asked where its best route (longest prefix, then lowest
// metric) reaches it directly, on that route's interface; the host's own
// addresses answer their adapter's MAC; loopback is never asked. The tables'
// read and the clock are seams, so tests give their own.
#pragma once

#include "platform/arp/RoutedArpService.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace vireloc::platform {

struct TWindowsRoutes {
  struct TRoute {
    TIPv4 Dest = 0;
    TIPv4 Mask = 0; // contiguous: a longer prefix is a larger number
    unsigned long Metric = 0;
    int IfIndex = 0;
    bool Direct = false; // no gateway, or the gateway is one of our own addresses
  };
  std::map<TIPv4, TMacBytes> Own; // the host's addresses and their adapters' MACs
  std::vector<TRoute> Routes;
};

// GetAdaptersAddresses and GetIpForwardTable; empty tables when they fail.
TWindowsRoutes ReadSystemRoutes();

class TWindowsArpRouter final : public TArpRouter {
public:
  using TClock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds ReadInterval{5};

  explicit TWindowsArpRouter(std::function<TWindowsRoutes()> Read = ReadSystemRoutes,
                             std::function<TClock::time_point()> Now = TClock::now);
  TArpRoute Classify(TIPv4 Address) override;

private:
  const std::function<TWindowsRoutes()> Read;
  const std::function<TClock::time_point()> Now;
  std::mutex Lock;
  bool HasRead = false;
  TClock::time_point ReadAt{};
  TWindowsRoutes Tables;
};

} // namespace vireloc::platform
