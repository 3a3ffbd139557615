// The save dialog through Qt: the desktop's own where Qt's platform theme
// offers one (GTK's, the portal's), else Qt's dialog, whose texts the
// application has in French (TVirelocApplication).
#include "SaveDialog.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QTreeView>

#include <algorithm>

namespace {

// Qt's file dialog keeps its folders, history and layout in the user's
// settings of the organisation "QtProject" (~/.config/QtProject.conf, shared
// by every Qt program), reads them when it opens and writes them when it
// goes. This program keeps no state between runs and has no settings of its
// own, so its user settings lead into /dev/null, which is no folder: nothing
// is read from there and nothing can be made under it.
void KeepNoDialogState()
{
  static const bool Done = [] {
    for (const QSettings::Format Format : {QSettings::NativeFormat, QSettings::IniFormat})
      QSettings::setPath(Format, QSettings::UserScope, QStringLiteral("/dev/null"));
    return true;
  }();
  (void)Done;
}

// Qt's dialog sizes the columns of its detail view for English captions
// ("Date Modified"): as it shows, each becomes wide enough for its caption in
// French ("Dernière modification"), and the dialog wide enough for them all,
// as far as the screen allows. The desktop's dialogs have no such view.
class TWholeColumns final : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override
  {
    auto* Dialog = qobject_cast<QWidget*>(Watched);
    auto* Details = Dialog ? Dialog->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
    if (Event->type() != QEvent::Show || !Details)
      return false;
    QHeaderView* Header = Details->header();
    for (int Column = 0; Column < Header->count(); ++Column)
      Header->resizeSection(Column, std::max(Header->sectionSize(Column), Header->sectionSizeHint(Column)));
    const int Missing = Header->length() - Details->viewport()->width();
    if (Missing > 0) {
      const QScreen* Screen = Dialog->screen();
      const int Widest = Screen ? Screen->availableGeometry().width() : Dialog->width() + Missing;
      Dialog->resize(std::min(Dialog->width() + Missing, Widest), Dialog->height());
    }
    return false;
  }
};

} // namespace

QString ShowSaveDialog(QWidget* Owner, const TSaveDialogSetup& Setup)
{
  KeepNoDialogState();
  QFileDialog Dialog(Owner);
  Dialog.setAcceptMode(QFileDialog::AcceptSave);
  Dialog.setFileMode(QFileDialog::AnyFile);
  // The name as chosen, no overwrite question; the file-type list shows the
  // filter's name alone, its pattern stays behind it.
  Dialog.setOptions(QFileDialog::DontConfirmOverwrite | QFileDialog::HideNameFilterDetails);
  Dialog.setNameFilter(Setup.FilterName + QStringLiteral(" (") + Setup.FilterPattern + QStringLiteral(")"));
  Dialog.setDirectory(Setup.Folder);
  if (!Setup.Name.isEmpty())
    Dialog.selectFile(QDir(Setup.Folder).filePath(Setup.Name));
  TWholeColumns Columns;
  Dialog.installEventFilter(&Columns);
  if (Dialog.exec() != QDialog::Accepted)
    return {};
  const QStringList Chosen = Dialog.selectedFiles();
  return Chosen.isEmpty() ? QString() : Chosen.first();
}
