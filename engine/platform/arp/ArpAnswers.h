// Every different hardware address that answered for each IPv4 address, in
// the order seen: the record behind address-conflict warnings, and behind
// late answers (an answer for an address already declared silent). Thread-safe.
#pragma once

#include "AddressText.h"

#include <mutex>
#include <optional>
#include <chrono>
#include <condition_variable>
#include <deque>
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
  // late and is given back; one recorded within KeepFor from now is late.
  // Only the silent addresses of the last KeepFor are kept, so a scan of
  // millions of addresses holds a few thousand.
  std::optional<TMacBytes> DeclaredSilent(TIPv4 Address, std::chrono::steady_clock::duration KeepFor);
  // Whether an answer came late since the last Clear, or late answers are expected.
  bool SawLate() const;
  // From now on (through Clear), late answers are expected as if one came.
  void ExpectLate(bool On);
  // Scan threads walking their range: one more, one fewer.
  void WalkStarted();
  void WalkEnded();
  // Waits until an answer came late (or late answers are expected), no scan
  // thread walks any more, or Until.
  void AwaitLate(std::chrono::steady_clock::time_point Until);
  void Clear();

private:
  mutable std::mutex Lock;
  std::unordered_map<TIPv4, std::vector<TMacBytes>> Seen;
  std::unordered_map<TIPv4, std::chrono::steady_clock::time_point> Silent; // until when
  std::deque<std::pair<std::chrono::steady_clock::time_point, TIPv4>> SilentOrder; // the same, oldest first
  bool Late = false;
  bool Expected = false; // kept through Clear
  int Walking = 0;
  std::condition_variable Changed; // Late set, or Walking down
};

} // namespace vireloc::platform
