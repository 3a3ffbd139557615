#include "MacListFile.h"

#include "FileNames.h"
#include "PlatformPaths.h"
#include "Prompts.h"
#include "Utf8.h"

#include <string>

namespace {

// The UTF-8 of Text. A lone UTF-16 surrogate, which QString::toUtf8 would
// turn into '?' and so change a name without a word, becomes U+FFFD, which
// Latin-1 cannot hold: the save leaves that row out and names it.
std::string Utf8(const QString& Text)
{
  std::string Out;
  Out.reserve(static_cast<std::size_t>(Text.size()));
  for (qsizetype I = 0; I < Text.size(); ++I) {
    const QChar Unit = Text.at(I);
    char32_t Code = Unit.unicode();
    if (Unit.isHighSurrogate() && I + 1 < Text.size() && Text.at(I + 1).isLowSurrogate())
      Code = QChar::surrogateToUcs4(Unit, Text.at(++I));
    vireloc::common::AppendUtf8(Out, Code); // a lone surrogate: U+FFFD
  }
  return Out;
}

} // namespace

QString WriteMacList(const QString& FileName, const std::vector<TMacEntry>& Rows)
{
  std::vector<vireloc::common::TMacPair> Pairs;
  Pairs.reserve(Rows.size());
  for (const TMacEntry& Row : Rows)
    Pairs.push_back({Utf8(Row.Mac), Utf8(Row.Name)});
  // UTF-8: Linux's file names, and what the Windows file API is given (wide
  // characters), where QFile::encodeName would give the ANSI code page. In the
  // platform's own form, so that every message names it as its users write it
  // (Qt's dialogs give "C:/x/mac.ini"; Windows opens "C:\x\mac.ini" alike).
  const auto Saved =
      vireloc::common::WriteMacList(vireloc::common::NativePathText(FileName.toUtf8().toStdString()), Pairs);
  return QString::fromStdString(Saved.Message);
}

bool SaveMacListAs(TPrompts& Prompts, const std::vector<TMacEntry>& Rows)
{
  QString FileName;
  if (!Prompts.ExecuteSaveDialog(FileName))
    return false;
  if (ExtractFileExt(FileName).isEmpty())
    FileName += QStringLiteral(".ini");
  const QString LeftOut = WriteMacList(FileName, Rows);
  if (!LeftOut.isEmpty())
    Prompts.Notice(LeftOut);
  return true;
}
