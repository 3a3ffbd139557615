#include "MacList.h"

#include "IniFile.h"
#include "Latin1Text.h"
#include "Utf8.h"

#include <cstdio>
#include <optional>

namespace vireloc::common {

namespace {

const char* const MacSection = "mac";

[[noreturn]] void Fail(const std::string& Message) { throw TMacListError(Message); }

// The code point that starts Text at Pos (advancing Pos past it), or none for
// a byte that begins no well-formed UTF-8 sequence (Pos then skips that byte).
std::optional<char32_t> NextCodePoint(std::string_view Text, std::size_t& Pos)
{
  char32_t Code = 0;
  const std::size_t Length = DecodeUtf8(Text.substr(Pos), Code);
  Pos += Length == 0 ? 1 : Length;
  if (Length == 0)
    return std::nullopt;
  return Code;
}

// The Latin-1 bytes of a UTF-8 text, or none when it is not UTF-8 or holds a
// character beyond U+00FF.
std::optional<std::string> ToLatin1(std::string_view Utf8)
{
  std::string Out;
  Out.reserve(Utf8.size());
  for (std::size_t Pos = 0; Pos < Utf8.size();) {
    const auto Code = NextCodePoint(Utf8, Pos);
    if (!Code || !IsLatin1Code(*Code))
      return std::nullopt;
    Out += static_cast<char>(*Code);
  }
  return Out;
}

std::string Escaped(unsigned Value)
{
  char Buffer[8];
  std::snprintf(Buffer, sizeof Buffer, "\\x%02x", Value);
  return Buffer;
}

// Text fit to be shown in a message: control characters escaped as C writes
// them ("\n", "\r", "\t", else "\x" and two hex digits), so that a line
// break in a name never shows raw; everything else, a backslash among it,
// shows as it is, so that a name shown is the real one. A byte that is not
// UTF-8 shows as "\x" and its two hex digits.
std::string Shown(std::string_view Utf8)
{
  std::string Out;
  Out.reserve(Utf8.size());
  for (std::size_t Pos = 0; Pos < Utf8.size();) {
    const std::size_t Start = Pos;
    const auto Code = NextCodePoint(Utf8, Pos);
    if (!Code)
      Out += Escaped(static_cast<unsigned char>(Utf8[Start]));
    else if (*Code == U'\n')
      Out += "\\n";
    else if (*Code == U'\r')
      Out += "\\r";
    else if (*Code == U'\t')
      Out += "\\t";
    else if (IsControlCode(*Code))
      Out += Escaped(static_cast<unsigned>(*Code));
    else
      Out.append(Utf8.substr(Start, Pos - Start));
  }
  return Out;
}

// Why this row may not be written, or nothing; its Latin-1 name into Latin1Name.
std::optional<std::string> RowProblem(const TMacPair& Row, std::string& Latin1Name)
{
  if (!IsMacText(Row.Mac))
    return "l'adresse Mac « " + Shown(Row.Mac) + " » n'est pas au format xx-xx-xx-xx-xx-xx.";
  auto Name = ToLatin1(Row.Name);
  if (!Name)
    return "le nom « " + Shown(Row.Name) + " » de l'adresse Mac " + Row.Mac +
           " contient des caractères que le fichier ne peut pas contenir (hors Latin-1).";
  if (IniBadValueReason(*Name))
    return "le nom « " + Shown(Row.Name) + " » de l'adresse Mac " + Row.Mac +
           " contient un saut de ligne ou un autre caractère de contrôle.";
  Latin1Name = std::move(*Name);
  return std::nullopt;
}

bool IsHexDigit(char C) { return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f'); }

} // namespace

std::string MessageText(std::string_view Utf8) { return Shown(Utf8); }

bool IsMacText(std::string_view Text)
{
  if (Text.size() != 17)
    return false;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const bool Separator = (i % 3) == 2;
    if (Separator ? Text[i] != '-' : !IsHexDigit(Text[i]))
      return false;
  }
  return true;
}

void WriteMacList(const std::string& FileNameUtf8, const std::vector<TMacPair>& Rows, EIniExisting Named)
{
  struct TEntry {
    const std::string* Mac;
    std::string Name; // Latin-1
  };
  std::vector<TEntry> ToWrite;
  for (const TMacPair& Row : Rows) {
    if (Row.Mac.empty() || Row.Name.empty())
      continue;
    std::string Name;
    if (auto Problem = RowProblem(Row, Name))
      Fail("La liste n'a pas été enregistrée : " + *Problem +
           " Corrigez cette ligne puis enregistrez à nouveau ; le "
           "fichier " +
           Shown(FileNameUtf8) + " n'a pas été modifié.");
    ToWrite.push_back({&Row.Mac, std::move(Name)});
  }
  if (ToWrite.empty())
    return;

  try {
    // UTF-8: Linux's file names, and what the Windows file API is given (wide
    // characters).
    TIniFile Ini(FileNameUtf8);
    for (const TEntry& Entry : ToWrite)
      Ini.WriteString(MacSection, *Entry.Mac, Entry.Name, Named);
    Ini.UpdateFile();
  } catch (const TIniError& Error) {
    if (Error.Kind() == TIniError::EKind::Unmergeable)
      Fail("Le fichier " + Shown(FileNameUtf8) +
           " n'est pas un fichier ini en Latin-1 (il est enregistré en Unicode ou contient des octets nuls) : la "
           "liste ne peut pas y être ajoutée sans l'abîmer. Le fichier n'a pas été modifié ; choisissez un autre "
           "fichier.");
    if (!Error.RecoveryCopy().empty())
      Fail("Unable to write to " + Shown(FileNameUtf8) +
           ". La liste compl\u00e8te est enregistr\u00e9e dans la copie " + Shown(Error.RecoveryCopy()) +
           " : le fichier n'a pas pu \u00eatre remis dans son \u00e9tat d'avant, "
           "remplacez-le par cette copie.");
    Fail("Unable to write to " + Shown(FileNameUtf8));
  }
}

} // namespace vireloc::common
