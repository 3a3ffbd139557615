/*
 * Finds the extension by comparing the last dot and slash.
 */
#include "FileNames.h"

QString ExtractFileExt(const QString& FileName)
{
  const qsizetype Dot = FileName.lastIndexOf(QLatin1Char('.'));
  if (Dot < 0 || Dot < FileName.lastIndexOf(QLatin1Char('/')))
    return QString();
  return FileName.mid(Dot);
}
