#include "MacListFile.h"

#include "AddressText.h"
#include "FileNames.h"
#include "IniFile.h"
#include "Latin1Text.h"
#include "Prompts.h"

#include <optional>
#include <string>

using namespace vireloc;
using namespace vireloc::common;

namespace {

const char* const MacSection = "mac";

[[noreturn]] void Fail(const QString& Message) { throw TMacListError(Message.toUtf8().toStdString()); }

bool IsLatin1(const QString& Text)
{
  for (const QChar C : Text)
    if (!IsLatin1Code(C.unicode()))
      return false;
  return true;
}

// Text fit to be shown in a message: control characters escaped as C writes
// them ("\n", "\r", "\t", else "\x" and two hex digits), and the backslash
// itself doubled, so that a line break in a name never shows raw and the
// escaped form cannot be mistaken for typed text.
QString Shown(const QString& Text)
{
  QString Out;
  Out.reserve(Text.size());
  for (const QChar C : Text) {
    const char16_t Code = C.unicode();
    if (Code == u'\\')
      Out += QStringLiteral("\\\\");
    else if (Code == u'\n')
      Out += QStringLiteral("\\n");
    else if (Code == u'\r')
      Out += QStringLiteral("\\r");
    else if (Code == u'\t')
      Out += QStringLiteral("\\t");
    else if (IsControlCode(Code))
      Out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(Code), 2, 16, QLatin1Char('0'));
    else
      Out += C;
  }
  return Out;
}

// Why this row may not be written, or nothing.
std::optional<QString> RowProblem(const TMacEntry& Row)
{
  if (!IsLatin1(Row.Mac) || !IsMacValid(Row.Mac.toLatin1().toStdString()))
    return QStringLiteral("l'adresse Mac « %1 » n'est pas au format xx-xx-xx-xx-xx-xx.").arg(Shown(Row.Mac));
  if (!IsLatin1(Row.Name))
    return QStringLiteral("le nom « %1 » de l'adresse Mac %2 contient des caractères que le fichier "
                          "ne peut pas contenir (hors Latin-1).")
        .arg(Shown(Row.Name), Row.Mac);
  if (IniBadValueReason(Row.Name.toLatin1().toStdString()))
    return QStringLiteral("le nom « %1 » de l'adresse Mac %2 contient un saut de ligne ou un autre "
                          "caractère de contrôle.")
        .arg(Shown(Row.Name), Row.Mac);
  return std::nullopt;
}

} // namespace

void WriteMacList(const QString& FileName, const std::vector<TMacEntry>& Rows)
{
  std::vector<const TMacEntry*> ToWrite;
  for (const TMacEntry& Row : Rows) {
    if (Row.Mac.isEmpty() || Row.Name.isEmpty())
      continue;
    if (auto Problem = RowProblem(Row))
      Fail(QStringLiteral("La liste n'a pas été enregistrée : %1 Corrigez cette ligne puis enregistrez "
                          "à nouveau ; le fichier %2 n'a pas été modifié.")
               .arg(*Problem, Shown(FileName)));
    ToWrite.push_back(&Row);
  }
  if (ToWrite.empty())
    return;

  try {
    // UTF-8: Linux's file names, and what the Windows file API is given (wide
    // characters), where QFile::encodeName would give the ANSI code page.
    TIniFile Ini(FileName.toUtf8().toStdString());
    for (const TMacEntry* Row : ToWrite)
      Ini.WriteString(MacSection, Row->Mac.toLatin1().toStdString(), Row->Name.toLatin1().toStdString());
    Ini.UpdateFile();
  } catch (const TIniError& Error) {
    if (Error.Kind() == TIniError::EKind::Unmergeable)
      Fail(QStringLiteral("Le fichier %1 n'est pas un fichier ini en Latin-1 (il est enregistré en Unicode "
                          "ou contient des octets nuls) : la liste ne peut pas y être ajoutée sans "
                          "l'abîmer. Le fichier n'a pas été modifié ; choisissez un autre fichier.")
               .arg(Shown(FileName)));
    Fail(QStringLiteral("Unable to write to %1").arg(Shown(FileName)));
  }
}

bool SaveMacListAs(TPrompts& Prompts, const std::vector<TMacEntry>& Rows)
{
  QString FileName;
  if (!Prompts.ExecuteSaveDialog(FileName))
    return false;
  if (ExtractFileExt(FileName).isEmpty())
    FileName += QStringLiteral(".ini");
  WriteMacList(FileName, Rows);
  return true;
}
