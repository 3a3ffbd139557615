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

} // namespace vireloc::helper
