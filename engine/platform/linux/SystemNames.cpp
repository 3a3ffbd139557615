// The name service on Linux: the system resolver, with lookups overlapped.
#include "platform/NetServices.h"
#include "platform/OverlappedNames.h"
#include "platform/linux/ReverseLookup.h"

#include <memory>

namespace vireloc::platform {

// Lookups of addresses that answered during a scan start early, on a pool, so
// that a slow or dead DNS server costs its delay once per pool round rather
// than once per host.
std::shared_ptr<TNameService> MakeSystemNameService()
{
  return std::make_shared<TOverlappedNames>(std::make_shared<TReverseLookup>());
}

} // namespace vireloc::platform
