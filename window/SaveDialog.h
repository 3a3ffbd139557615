// The save dialog of the MAC list: the platform's own file dialog (Explorer's
// on Windows; on Linux the desktop's through Qt's platform theme, or Qt's own
// dialog in French where the desktop offers none).
#pragma once

#include <QObject>
#include <QString>

class QWidget;

// Where the dialog opens and what it offers.
struct TSaveDialogSetup {
  QString FilterName; // the one file type, as the dialog lists it
  QString FilterPattern; // the names it shows
  QString Folder; // an existing folder
  QString Name; // the file name offered; empty for none
};

class TSaveDialog final : public QObject {
public:
  // Modal over Owner's window; owned by Owner.
  explicit TSaveDialog(QWidget* Owner);

  // One file type, "description|pattern".
  QString Filter = QStringLiteral("Liste d'adresses mac|mac.ini");
  // The chosen full path, offered again at the next Execute; empty before the
  // first choice.
  QString FileName;

  // Shows the dialog. True when the user chose a name (FileName is then that
  // full path, as chosen: no extension added), false when cancelled (FileName
  // unchanged). No overwrite question; nothing of the dialog is kept anywhere
  // once the process ends.
  bool Execute();

  // The first save opens in the user's documents folder (the home folder when
  // there is none), never the program's or the working folder; a later one in
  // the folder of FileName, offering its name.
  TSaveDialogSetup Setup() const;

private:
  QWidget* Owner;
};

// The platform's part: shows the dialog as Setup says, modal over Owner's
// window. The chosen full path, or empty when cancelled. Throws
// std::runtime_error (UTF-8, French) when the dialog cannot be shown.
QString ShowSaveDialog(QWidget* Owner, const TSaveDialogSetup& Setup);
