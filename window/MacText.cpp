#include "MacText.h"

QString MacText(const vireloc::TMacBytes& Bytes)
{
  const auto Chars = vireloc::MacChars(Bytes);
  return QString::fromLatin1(Chars.data(), static_cast<qsizetype>(Chars.size()));
}

QString HostNameText(std::string_view Name)
{
  return QString::fromUtf8(Name.data(), static_cast<qsizetype>(Name.size()));
}
