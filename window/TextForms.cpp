#include "TextForms.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1String>

namespace {

// A text form is ASCII: any other character makes it no form at all, as the
// parsers read it.
std::string Ascii(const QString& Text) { return Text.toStdString(); }

} // namespace

QString AddressText(vireloc::TIPv4 Address) { return QString::fromStdString(vireloc::ShortIPToString(Address)); }

std::optional<vireloc::TIPv4> ParseAddressText(const QString& Text) { return vireloc::ParseIPv4(Ascii(Text)); }

QString MacText(const vireloc::TMacBytes& Bytes)
{
  const auto Chars = vireloc::MacChars(Bytes);
  return QLatin1String(&Chars.front(), static_cast<qsizetype>(Chars.size()));
}

std::optional<vireloc::TMacBytes> ParseMacText(const QString& Text) { return vireloc::ParseMac(Ascii(Text)); }

bool IsMacText(const QString& Text) { return vireloc::IsMacValid(Ascii(Text)); }

QString Utf8Text(std::string_view Utf8) { return QString::fromUtf8(QByteArrayView(Utf8)); }

std::string Utf8Bytes(const QString& Text) { return Text.toStdString(); }
