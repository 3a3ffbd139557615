// The main window's controls: their table of places, sizes and start
// captions, the font, the result list's and the popup's set-up, the tab order
// and the names for assistive technology. Knows nothing of the handlers.
#pragma once

#include <QtGlobal>

class QAbstractItemModel;
class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QWidget;
class TIPAddressEdit;
class TSaveDialog;
class TSpinEdit;

struct TMacScanFormControls {
  // Controls, named by role.
  QLabel* IpLabel = nullptr;
  QLabel* NetMaskLabel = nullptr;
  QLabel* ThreadsLabel = nullptr;
  QLabel* ActiveThreadCaptionLabel = nullptr;
  QLabel* ScannedIPCaptionLabel = nullptr;
  QLabel* ThreadCountLbl = nullptr;
  QLabel* IPCountLbl = nullptr;
  QLabel* MacReceivedCaptionLabel = nullptr;
  QLabel* MacCountLbl = nullptr;
  QLabel* NameReceivedCaptionLabel = nullptr;
  QLabel* NameCountLbl = nullptr;
  QLabel* StatsLabel = nullptr;
  QWidget* Bevel1 = nullptr;
  QLabel* ResultLabel = nullptr;
  QWidget* Bevel2 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* Label10 = nullptr;
  QLabel* Label1 = nullptr;
  QPlainTextEdit* ThreadInfo = nullptr;
  QPushButton* ScanBtn = nullptr;
  TIPAddressEdit* IPEdit = nullptr;
  TIPAddressEdit* MaskEdit = nullptr;
  QTableView* ScanList = nullptr;
  QCheckBox* ShowNameLess = nullptr;
  QCheckBox* ShowMacLess = nullptr;
  QListWidget* IFList = nullptr;
  QPushButton* SaveBtn = nullptr;
  QPushButton* QuitBtn = nullptr;
  QPushButton* ScanIPBtn = nullptr;
  QPushButton* ClearAddressesBtn = nullptr;
  TSpinEdit* ThreadsEdit = nullptr;
  TSaveDialog* SaveDialog = nullptr; // the MAC list's file dialog, shown by the save
  QMenu* ScanListPopup = nullptr;
  QAction* AddAddressItem = nullptr;
  QAction* ChangeAddressItem = nullptr;
  QAction* DeleteAddressItem = nullptr;
  QAction* N1 = nullptr;
  QAction* ClearAddressesItem = nullptr;
  // The result list's keys (shortcuts on the list only).
  QAction* CopyRowsAction = nullptr; // Ctrl+C: the selected rows to the clipboard
  QAction* SelectAllRowsAction = nullptr; // Ctrl+A
  QAction* DeleteRowsAction = nullptr; // Delete: DeleteAddressItem's work
  QAction* EditRowAction = nullptr; // F2, Enter: the double-click's work

  // Each count label keeps its right edge and takes the width of its text.
  void ShowCount(QLabel* Label, qint64 Value);

protected:
  // Makes every control of Form at its place with its start value, the
  // result list showing Rows, the popup, the tab order and the names; the
  // window centred on the screen.
  void BuildControls(QWidget* Form, QAbstractItemModel* Rows);

private:
  void NameControls(QWidget* Form);
};
