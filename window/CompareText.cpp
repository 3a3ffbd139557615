/*
 * Compares two texts without making folded copies.
 */
#include "CompareText.h"

#include <algorithm>

namespace {
int Folded(QChar C)
{
  const char16_t U = C.unicode();
  return (U >= u'a' && U <= u'z') ? U - (u'a' - u'A') : U;
}
} // namespace

int CompareText(QStringView S1, QStringView S2)
{
  const qsizetype Common = std::min(S1.size(), S2.size());
  for (qsizetype I = 0; I < Common; ++I) {
    // Folding to capitals puts "_" (95) after "Z" (90).
    const int Diff = Folded(S1[I]) - Folded(S2[I]);
    if (Diff != 0)
      return Diff;
  }
  return static_cast<int>(S1.size() - S2.size());
}
