// A hard bound on the requests of one interface: at most Count in any window
// of Length, measured from the end of each send to the start of the next, so
// that it holds for the time stamps of a capture on the wire too, however
// late a send was.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace vireloc::helper {

class TSendWindow {
public:
  using TClock = std::chrono::steady_clock;

  TSendWindow(std::size_t Count, TClock::duration Window) : Length(Window), Ends(Count) {}

  // The earliest start of the next send: Length after the end of the send
  // Count places before it (the epoch while fewer than Count were made).
  TClock::time_point NextStart() const;

  // Records a send that returned at EndedAt.
  void Sent(TClock::time_point EndedAt);

  // Starts from the fullest record another sender bound by the same pace may
  // have left at At: AtOnce sends ending at At, and the others of the last
  // Count one Spacing apart before it. Sends counted from here then add no
  // burst to what that sender made up to At.
  void AssumeFullUntil(TClock::time_point At, TClock::duration Spacing, std::size_t AtOnce);

private:
  const TClock::duration Length;
  std::vector<TClock::time_point> Ends; // a ring of the last Count ends
  std::size_t Oldest = 0, Made = 0;
};

} // namespace vireloc::helper
