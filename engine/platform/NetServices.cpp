#include "platform/NetServices.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace vireloc::platform {

std::vector<std::optional<TMacBytes>> TArpService::AskAgain(const std::vector<TLateWait>& Silent)
{
  std::vector<std::optional<TMacBytes>> Found;
  for (const auto& [A, Until] : Silent)
    Found.push_back(LateAnswer(A));
  return Found;
}

namespace {

// Installed services are kept alive for the life of the process: scan threads
// that outlive the window may still be probing when the process ends.
std::mutex InstallLock;
std::atomic<TArpService*> CurrentArp{nullptr};
std::atomic<TNameService*> CurrentNames{nullptr};

template <class T>
T& Keep(std::shared_ptr<T> Service)
{
  static std::mutex KeepLock;
  // Intentionally leaked holder: never destroyed, so no service dies under a thread.
  static auto* Kept = new std::vector<std::shared_ptr<void>>();
  std::lock_guard Guard(KeepLock);
  Kept->push_back(Service);
  return *Service;
}

// The service installed in Current, made by Make on first use when none is.
template <class T>
T& Installed(std::atomic<T*>& Current, std::shared_ptr<T> (*Make)())
{
  if (T* S = Current.load(std::memory_order_acquire))
    return *S;
  std::lock_guard Guard(InstallLock);
  if (Current.load(std::memory_order_relaxed) == nullptr)
    Current.store(&Keep(Make()), std::memory_order_release);
  return *Current.load(std::memory_order_relaxed);
}

} // namespace

TArpService& ArpService() { return Installed(CurrentArp, MakeSystemArpService); }

TNameService& NameService()
{
  return Installed(
      CurrentNames, +[] { return MakeSystemNameService(); });
}

void InstallArpService(std::shared_ptr<TArpService> Service)
{
  std::lock_guard Guard(InstallLock);
  CurrentArp.store(&Keep(std::move(Service)), std::memory_order_release);
}

void InstallNameService(std::shared_ptr<TNameService> Service)
{
  std::lock_guard Guard(InstallLock);
  CurrentNames.store(&Keep(std::move(Service)), std::memory_order_release);
}

} // namespace vireloc::platform
