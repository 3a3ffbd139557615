#include "ScanRow.h"

#include "TextForms.h"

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
  switch (R.NameSource) {
  case vireloc::platform::ENameSource::Dns:
    return QStringLiteral("Nom obtenu par la recherche DNS inverse");
  case vireloc::platform::ENameSource::Mdns:
    return QStringLiteral("Nom donn\u00e9 par l'h\u00f4te lui-m\u00eame (mDNS)");
  case vireloc::platform::ENameSource::Llmnr:
    return QStringLiteral("Nom donn\u00e9 par l'h\u00f4te lui-m\u00eame (LLMNR)");
  case vireloc::platform::ENameSource::Netbios:
    return QStringLiteral("Nom donn\u00e9 par l'h\u00f4te lui-m\u00eame (NetBIOS)");
  case vireloc::platform::ENameSource::None:
    break;
  }
  return {};
}
