/*
 * Swaps the engine's thread launcher for one that uses up a shared count of failures before it
 * starts real, detached threads.
 */
#include "ThreadCreationFailures.h"

#include "ScanThread.h"

#include <atomic>
#include <functional>
#include <system_error>
#include <thread>

namespace vireloc::testsupport {
namespace {

std::atomic<int> FailCreations{0};

void LaunchOrFail(std::function<void()> Body)
{
  int Pending = FailCreations.load();
  // A failed exchange reloads Pending, so concurrent launches take one failure apiece and the
  // count never drops below 0.
  while (Pending > 0 && !FailCreations.compare_exchange_weak(Pending, Pending - 1)) {
  }
  if (Pending > 0)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "cannot create a scan thread");
  std::thread(std::move(Body)).detach();
}

} // namespace

void FailNextThreadCreations(int N)
{
  FailCreations.store(N);
  SetThreadLauncher(LaunchOrFail);
}

} // namespace vireloc::testsupport
