// Reverse name lookup through the system resolver (getnameinfo with
// NI_NAMEREQD): honours nsswitch.conf and resolv.conf, thread-safe. A name
// or "no such name" is an answer; a lookup whose queries all went
// unanswered (EAI_AGAIN) or failed otherwise is not.
#pragma once

#include "platform/NetServices.h"

namespace vireloc::platform {

class TReverseLookup final : public TNameService {
public:
  std::string NameOf(TIPv4 Address) override { return AskSystem(Address).Name; }
  TSystemAnswer AskSystem(TIPv4 Address) override;
};

} // namespace vireloc::platform
