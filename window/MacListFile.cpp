#include "MacListFile.h"

#include "FileNames.h"
#include "PlatformPaths.h"
#include "Prompts.h"

#include <QStringView>

#include <string>

namespace {

// The UTF-8 of Text, where QString::toUtf8 would put '?' for a lone UTF-16
// surrogate and so change a name without a word: such a surrogate is given as
// its own three bytes, which no UTF-8 reader takes, so the save refuses the
// row as it refuses any text beyond Latin-1.
std::string Utf8(const QString& Text)
{
  std::string Out;
  qsizetype Run = 0; // start of the well-formed units not yet converted
  const auto Flush = [&](qsizetype End) { Out += QStringView(Text).mid(Run, End - Run).toUtf8().toStdString(); };
  for (qsizetype I = 0; I < Text.size(); ++I) {
    const QChar Unit = Text.at(I);
    if (!Unit.isSurrogate())
      continue;
    if (Unit.isHighSurrogate() && I + 1 < Text.size() && Text.at(I + 1).isLowSurrogate()) {
      ++I; // a pair: one character beyond U+FFFF
      continue;
    }
    Flush(I);
    const char16_t Code = Unit.unicode();
    Out += static_cast<char>(0xE0 | (Code >> 12));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
    Run = I + 1;
  }
  Flush(Text.size());
  return Out;
}

} // namespace

void WriteMacList(const QString& FileName, const std::vector<TMacEntry>& Rows)
{
  std::vector<vireloc::common::TMacPair> Pairs;
  Pairs.reserve(Rows.size());
  for (const TMacEntry& Row : Rows)
    Pairs.push_back({Utf8(Row.Mac), Utf8(Row.Name)});
  // UTF-8: Linux's file names, and what the Windows file API is given (wide
  // characters), where QFile::encodeName would give the ANSI code page. In the
  // platform's own form, so that every message names it as its users write it
  // (Qt's dialogs give "C:/x/mac.ini"; Windows opens "C:\x\mac.ini" alike).
  vireloc::common::WriteMacList(vireloc::common::NativePathText(FileName.toUtf8().toStdString()), Pairs);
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
