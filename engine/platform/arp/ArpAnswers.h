// Every different hardware address that answered for each IPv4 address, in
// the order seen: the record behind address-conflict warnings. Thread-safe.
#pragma once

#include "AddressText.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace vireloc::platform {

class TArpAnswers {
public:
  // Adds Mac to Address's answers unless it is there already.
  void Record(TIPv4 Address, const TMacBytes& Mac);
  // Address's answers after the first, in the order seen.
  std::vector<TMacBytes> Others(TIPv4 Address) const;
  void Clear();

private:
  mutable std::mutex Lock;
  std::unordered_map<TIPv4, std::vector<TMacBytes>> Seen;
};

} // namespace vireloc::platform
