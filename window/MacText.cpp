#include "MacText.h"

using vireloc::TMacBytes;

namespace {

int HexValue(char16_t C)
{
  if (C >= u'0' && C <= u'9')
    return C - u'0';
  if (C >= u'a' && C <= u'f')
    return C - u'a' + 10;
  if (C >= u'A' && C <= u'F')
    return C - u'A' + 10;
  return -1;
}

template <class TText>
std::optional<TMacBytes> Parse(const TText& Text)
{
  if (Text.size() != 17)
    return std::nullopt;
  TMacBytes Mac{};
  for (std::size_t I = 0; I < 6; ++I) {
    const std::size_t At = 3 * I;
    if (I > 0 && Text[At - 1] != '-' && Text[At - 1] != ':')
      return std::nullopt;
    const int High = HexValue(static_cast<char16_t>(Text[At]));
    const int Low = HexValue(static_cast<char16_t>(Text[At + 1]));
    if (High < 0 || Low < 0)
      return std::nullopt;
    Mac[I] = static_cast<std::uint8_t>(High * 16 + Low);
  }
  return Mac;
}

} // namespace

std::optional<TMacBytes> ParseMacText(std::string_view Text)
{
  // Bytes above 0x7F are no hex digits; widen them without sign.
  struct TUnsigned {
    std::string_view T;
    std::size_t size() const { return T.size(); }
    char16_t operator[](std::size_t I) const { return static_cast<unsigned char>(T[I]); }
  };
  return Parse(TUnsigned{Text});
}

std::optional<TMacBytes> ParseMacText(QStringView Text)
{
  struct TWide {
    QStringView T;
    std::size_t size() const { return static_cast<std::size_t>(T.size()); }
    char16_t operator[](std::size_t I) const { return T[static_cast<qsizetype>(I)].unicode(); }
  };
  return Parse(TWide{Text});
}

QString MacText(const TMacBytes& Bytes)
{
  static constexpr char16_t Digits[] = u"0123456789ABCDEF";
  QString Text(17, u'-');
  QChar* Out = Text.data();
  for (std::size_t I = 0; I < 6; ++I) {
    Out[3 * I] = Digits[Bytes[I] >> 4];
    Out[3 * I + 1] = Digits[Bytes[I] & 0xF];
  }
  return Text;
}

QString HostNameText(std::string_view Name)
{
  return QString::fromUtf8(Name.data(), static_cast<qsizetype>(Name.size()));
}
