/*
 * Keeps the end times of the latest sends in a ring, where the oldest entry alone decides when the
 * next send may start.
 */
#include "SendWindow.h"

namespace vireloc::helper {

TSendWindow::TClock::time_point TSendWindow::NextStart() const
{
  if (Ends.empty() || Made < Ends.size())
    return {};
  return Ends[Oldest] + Length;
}

void TSendWindow::Sent(TClock::time_point EndedAt)
{
  if (Ends.empty())
    return;
  Ends[Oldest] = EndedAt;
  Oldest = (Oldest + 1) % Ends.size();
  if (Made < Ends.size())
    ++Made;
}

void TSendWindow::AssumeFullUntil(TClock::time_point At, TClock::duration Spacing, std::size_t AtOnce)
{
  const std::size_t Count = Ends.size();
  // With Count 5 and AtOnce 2, Spaced is 3: the ring holds At-3s, At-2s, At-s, At, At, s being
  // Spacing.
  const std::size_t Spaced = Count > AtOnce ? Count - AtOnce : 0;
  // Oldest first: Ends[0] is the oldest, and the next send replaces it.
  for (std::size_t I = 0; I < Count; ++I)
    Ends[I] = I < Spaced ? At - Spacing * static_cast<long>(Spaced - I) : At;
  Oldest = 0;
  Made = Count;
}

} // namespace vireloc::helper
