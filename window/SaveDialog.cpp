/*
 * Builds the platform dialog's settings from the filter text and the last chosen path, then stores
 * a new choice for next time.
 */
#include "SaveDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>

namespace {

// The documents folder where it exists, else the home folder.
QString DocumentsFolder()
{
  const QString Documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !Documents.isEmpty() && QFileInfo(Documents).isDir() ? Documents : QDir::homePath();
}

} // namespace

TSaveDialog::TSaveDialog(QWidget* O) : QObject(O), Owner(O) { setObjectName(QStringLiteral("SaveDialog")); }

TSaveDialogSetup TSaveDialog::Setup() const
{
  const qsizetype Bar = Filter.indexOf(u'|');
  // With no bar, indexOf gives -1 and left(-1) returns the whole string, so the text becomes the
  // type's name and the pattern stays empty.
  TSaveDialogSetup S{Filter.left(Bar), Bar < 0 ? QString() : Filter.mid(Bar + 1), {}, {}};
  if (FileName.isEmpty()) {
    S.Folder = DocumentsFolder();
    return S;
  }
  const QFileInfo Last(FileName);
  S.Folder = Last.absolutePath();
  S.Name = Last.fileName();
  return S;
}

bool TSaveDialog::Execute()
{
  const QString Chosen = ShowSaveDialog(Owner, Setup());
  if (Chosen.isEmpty())
    return false;
  FileName = Chosen;
  return true;
}
