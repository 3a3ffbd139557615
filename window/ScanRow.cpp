/*
 * Makes the display texts of a row's address, MAC and name source, giving an empty string where
 * there is nothing to show.
 */
#include "ScanRow.h"

#include "TextForms.h"

// The flag decides, not the value, since 0 is also a valid address.
QString AddressCell(const TScanRow& R) { return R.HasAddress ? AddressText(R.Address) : QString(); }

QString MacCell(const TScanRow& R)
{
  if (!R.TypedMac.isEmpty())
    return R.TypedMac;
  return R.Mac ? MacText(*R.Mac) : QString();
}

QString NameSourceLine(const TScanRow& R)
{
  if (R.Name.isEmpty())
    return {};
  // Without a default case, compilers can warn when a new source is added but not handled here.
  switch (R.NameSource) {
  case vireloc::platform::ENameSource::Dns:
    return QStringLiteral("Nom obtenu par la recherche DNS inverse");
  case vireloc::platform::ENameSource::Mdns:
    return QStringLiteral("Nom donné par l'hôte lui-même (mDNS)");
  case vireloc::platform::ENameSource::Llmnr:
    return QStringLiteral("Nom donné par l'hôte lui-même (LLMNR)");
  case vireloc::platform::ENameSource::Netbios:
    return QStringLiteral("Nom donné par l'hôte lui-même (NetBIOS)");
  case vireloc::platform::ENameSource::None:
    break;
  }
  return {};
}
