#include "MacListFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QString>

#include <string>

// A failed save names the file as the platform's users write it: Qt's file
// dialogs answer with '/' on every platform, Windows users read '\'. Only the
// separators change; the message is otherwise the same.
TEST(MacListMessage, NamesTheFileWithThePlatformsSeparators)
{
  const QString Chosen = QDir::tempPath() + QStringLiteral("/vireloc-absent-\u00e9t\u00e9/mac.ini");
  std::string Message;
  try {
    WriteMacList(Chosen, {{QStringLiteral("00-0C-29-AA-BB-CC"), QStringLiteral("poste")}});
  } catch (const TMacListError& Error) {
    Message = Error.what();
  }
  const QString Expected = QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(Chosen);
  EXPECT_EQ(QString::fromStdString(Message), Expected);
#ifdef _WIN32
  EXPECT_EQ(Message.find('/'), std::string::npos) << Message;
#endif
}
