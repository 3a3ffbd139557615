/*
 * Loads the makers' registries at most once and shares the result with every caller. Prefetch,
 * TryRegistry and Registry start the load through StartLocked, where the Started flag, guarded by
 * Mutex, lets one caller through. Run reads the files without the lock, publishes Ready under it,
 * then wakes the waiters and calls OnReady.
 */
#include "MacVendorLoader.h"

#include <system_error>
#include <utility>

namespace vireloc::common {

namespace {

// What a loader answers when even an empty registry could not be allocated.
std::shared_ptr<const TMacVendors> EmptyRegistry() noexcept
{
  static const TMacVendors Empty;
  // Shares no ownership, so nothing is allocated or deleted, yet the pointer is not null, which
  // Registry waits for.
  return std::shared_ptr<const TMacVendors>(std::shared_ptr<const TMacVendors>(), &Empty);
}

} // namespace

TMacVendorLoader::TMacVendorLoader(std::vector<std::filesystem::path> RegistryFiles, std::function<void()> ReadyHandler)
    : Files(std::move(RegistryFiles)), OnReady(std::move(ReadyHandler))
{}

TMacVendorLoader::~TMacVendorLoader()
{
  if (Worker.joinable())
    Worker.join();
}

void TMacVendorLoader::StartLocked(std::unique_lock<std::mutex>& Lock)
{
  if (Started)
    return;
  Started = true;
  try {
    Worker = std::thread(&TMacVendorLoader::Run, this);
    return;
  } catch (const std::system_error&) {
  }
  // Run locks Mutex itself to publish, so holding it here would deadlock; Started is already set,
  // so no second load begins meanwhile.
  Lock.unlock();
  Run();
  Lock.lock();
}

void TMacVendorLoader::Run()
{
  std::shared_ptr<const TMacVendors> Result;
  try {
    Result = std::make_shared<const TMacVendors>(TMacVendors::Load(Files));
  } catch (...) {
    Result = EmptyRegistry();
  }
  {
    std::lock_guard Guard(Mutex);
    Ready = std::move(Result);
  }
  Loaded.notify_all();
  if (OnReady) {
    try {
      OnReady();
    } catch (...) { // a tooltip's refresh is not worth ending the program for
    }
  }
}

void TMacVendorLoader::Prefetch()
{
  std::unique_lock Lock(Mutex);
  StartLocked(Lock);
}

std::optional<std::string> TMacVendorLoader::VendorOf(const TMacOctets& Mac)
{
  const auto Registry = TryRegistry();
  if (!Registry)
    return std::nullopt;
  return std::string(Registry->VendorOf(Mac));
}

std::shared_ptr<const TMacVendors> TMacVendorLoader::TryRegistry()
{
  std::unique_lock Lock(Mutex);
  if (!Ready)
    StartLocked(Lock);
  // Still null after a thread has just started, unless it has already published; set if
  // StartLocked loaded on this thread.
  return Ready;
}

std::shared_ptr<const TMacVendors> TMacVendorLoader::Registry()
{
  std::unique_lock Lock(Mutex);
  StartLocked(Lock);
  // The predicate also covers a load that ended before the wait, whose notification is past.
  Loaded.wait(Lock, [this] { return Ready != nullptr; });
  return Ready;
}

bool TMacVendorLoader::IsReady() const
{
  std::lock_guard Guard(Mutex);
  return Ready != nullptr;
}

} // namespace vireloc::common
