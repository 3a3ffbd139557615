#include "ScanRow.h"

#include "TextForms.h"

QString AddressCell(const TScanRow& R) { return R.HasAddress ? AddressText(R.Address) : QString(); }

QString MacCell(const TScanRow& R)
{
  if (!R.TypedMac.isEmpty())
    return R.TypedMac;
  return R.Mac ? MacText(*R.Mac) : QString();
}
