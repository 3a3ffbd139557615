/*
 * Formats a row's address and MAC, where typed text wins over MAC bytes if both are set.
 */
#include "ScanRow.h"

#include "MacText.h"

QString AddressCell(const TScanRow& R)
{
  return R.HasAddress ? QString::fromStdString(vireloc::ShortIPToString(R.Address)) : QString();
}

QString MacCell(const TScanRow& R)
{
  if (!R.TypedMac.isEmpty())
    return R.TypedMac;
  return R.Mac ? MacText(*R.Mac) : QString();
}
