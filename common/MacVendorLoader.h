// Loads the makers' registries (TMacVendors) once, on first need, on a
// thread of its own. No Qt.
#pragma once

#include "MacVendors.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vireloc::common {

// Loads the registries once, on first need, on its own thread, and answers
// "not yet known" until they are in. Nothing is read before the first
// VendorOf, Registry or Prefetch. Every member is thread-safe.
class TMacVendorLoader {
public:
  // OnReady, if set, is called once when the load has ended (also when
  // nothing could be read), after the registry is published (TryRegistry
  // answers from then on), on the loading thread, without any lock held; it
  // must not destroy this loader, whatever it reaches must outlive it, and
  // what it throws is dropped.
  explicit TMacVendorLoader(std::vector<std::filesystem::path> Files = DefaultRegistryFiles(),
                            std::function<void()> OnReady = {});
  // Waits for a load under way to end.
  ~TMacVendorLoader();
  TMacVendorLoader(const TMacVendorLoader&) = delete;
  TMacVendorLoader& operator=(const TMacVendorLoader&) = delete;

  // Starts the load if it has not started; returns at once. When no thread
  // can be started, loads on the calling thread instead.
  void Prefetch();

  // Mac's maker (empty: none), or none while the registries are still being
  // read (the first call starts the load).
  std::optional<std::string> VendorOf(const TMacOctets& Mac);

  // The registries once loaded, else null (and the load is started).
  std::shared_ptr<const TMacVendors> TryRegistry();

  // The registries, loading them or waiting for the load to end first.
  std::shared_ptr<const TMacVendors> Registry();

  bool IsReady() const;

private:
  void StartLocked(std::unique_lock<std::mutex>& Lock);
  void Run();

  const std::vector<std::filesystem::path> Files;
  const std::function<void()> OnReady;
  mutable std::mutex Mutex;
  std::condition_variable Loaded;
  bool Started = false;
  std::shared_ptr<const TMacVendors> Ready; // set once, under Mutex
  std::thread Worker;
};

} // namespace vireloc::common
