// Placeholder until the Linux ARP mechanisms land: resolves nothing.
#include "platform/NetServices.h"

namespace vireloc::platform {
namespace {
class TNoArp final : public TArpService {
public:
  bool Resolve(TIPv4, TMacBytes&) override { return false; }
};
} // namespace

std::shared_ptr<TArpService> MakeSystemArpService() { return std::make_shared<TNoArp>(); }

} // namespace vireloc::platform
