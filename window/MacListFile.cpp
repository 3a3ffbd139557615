#include "MacListFile.h"

#include "FileNames.h"
#include "PlatformPaths.h"
#include "Prompts.h"

#include <string>

void WriteMacList(const QString& FileName, const std::vector<TMacEntry>& Rows)
{
  std::vector<vireloc::common::TMacPair> Pairs;
  Pairs.reserve(Rows.size());
  for (const TMacEntry& Row : Rows)
    Pairs.push_back({Row.Mac.toUtf8().toStdString(), Row.Name.toUtf8().toStdString()});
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
