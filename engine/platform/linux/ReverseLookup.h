// Reverse name lookup through the system resolver (getnameinfo with
// NI_NAMEREQD): honours nsswitch.conf and resolv.conf, thread-safe.
#pragma once

#include "platform/NetServices.h"

namespace vireloc::platform {

class TReverseLookup final : public TNameService {
public:
  std::string NameOf(TIPv4 Address) override;
};

} // namespace vireloc::platform
