// Every different hardware address that answered for each IPv4 address, in
// the order seen: the record behind address-conflict warnings, and behind
// late answers (an answer for an address already declared silent). Thread-safe.
#pragma once

#include "AddressText.h"

#include <mutex>
#include <optional>
#include <unordered_set>
#include <unordered_map>
#include <vector>

namespace vireloc::platform {

class TArpAnswers {
public:
  // Adds Mac to Address's answers unless it is there already.
  void Record(TIPv4 Address, const TMacBytes& Mac);
  // Address's answers after the first, in the order seen.
  std::vector<TMacBytes> Others(TIPv4 Address) const;
  // Address's first answer; none when none came.
  std::optional<TMacBytes> First(TIPv4 Address) const;
  // Address was declared silent. An answer recorded for it already came
  // late and is given back; from now on one recorded is late.
  std::optional<TMacBytes> DeclaredSilent(TIPv4 Address);
  // Whether an answer came late since the last Clear.
  bool SawLate() const;
  void Clear();

private:
  mutable std::mutex Lock;
  std::unordered_map<TIPv4, std::vector<TMacBytes>> Seen;
  std::unordered_set<TIPv4> Silent;
  bool Late = false;
};

} // namespace vireloc::platform
