/*
 * Turns MAC bytes and host names into QStrings, copying the characters before their local array
 * goes away.
 */
#include "MacText.h"

#include <QByteArrayView>
#include <QLatin1String>

QString MacText(const vireloc::TMacBytes& Bytes)
{
  const auto Chars = vireloc::MacChars(Bytes);
  return QLatin1String(&Chars.front(), static_cast<qsizetype>(Chars.size()));
}

QString HostNameText(std::string_view Name) { return QString::fromUtf8(QByteArrayView(Name)); }
