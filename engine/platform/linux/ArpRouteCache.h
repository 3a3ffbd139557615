// The service's first decision for every address, without a kernel round trip
// each. The kernel routes alike every address of one cell: a run of addresses
// that no routing prefix (route, policy rule, own address or its subnet)
// starts or ends inside. So each cell is classified once, by the slow
// per-address query, and the answer serves every address of it. The prefixes
// are read once and read again when the kernel announces a change of routes,
// rules, addresses or links.
#pragma once

#include "platform/arp/RoutedArpService.h"
#include "platform/linux/ArpRoute.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace vireloc::platform {

class TRtnetlinkSocket;

class TArpRouteCache final : public TArpRouter {
public:
  using TClassify = std::function<TArpRoute(TIPv4)>;
  // Slow: the per-address classification whose answers are kept.
  explicit TArpRouteCache(TClassify Slow = ClassifyArpAddress);
  ~TArpRouteCache() override;
  TArpRouteCache(const TArpRouteCache&) = delete;
  TArpRouteCache& operator=(const TArpRouteCache&) = delete;

  // The answer Slow would give for Address. Thread-safe. When the tables
  // cannot be read or watched, every address is asked of Slow.
  TArpRoute Classify(TIPv4 Address) override;

private:
  // Under Lock: reads the prefixes again if the kernel announced a change.
  void LookForChanges();

  std::mutex Lock;
  const TClassify Slow;
  std::unique_ptr<TRtnetlinkSocket> Watch; // subscribed to the changes; null: nothing kept
  bool Stale = true; // the cells must be read again before use
  bool AskEach = false; // the tables hold a multipath route: nothing is kept
  std::chrono::steady_clock::time_point LastLook{};
  std::vector<TIPv4> CellStarts; // sorted, starts with 0
  std::unordered_map<TIPv4, TArpRoute> Cells; // by cell start; filled as cells are met
};

} // namespace vireloc::platform
