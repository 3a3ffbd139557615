// The main window: address, mask and thread count, the local networks, the
// scan buttons, the thread log, the statistics, the filters and the result
// list. A view: its controls (TMacScanFormControls), the rows (TScanListModel)
// and the scan (TScanSession) live in their own units; the form keeps the
// handlers and wires them. A scan runs while ScanBtn is disabled.
#pragma once

#include "MacScanFormControls.h"
#include "ScanListModel.h"
#include "ScanSession.h"
#include "platform/LocalNetworks.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TPrompts;

class TMacScanForm final : public QWidget, public TMacScanFormControls {
  Q_OBJECT
public:
  using TAdapterSource = std::function<std::optional<std::vector<vireloc::platform::TLocalAdapter>>()>;

  // Builds every control at its start value, then runs FormCreate. Adapters
  // lists the local networks (the system's by default).
  explicit TMacScanForm(QWidget* Parent = nullptr, TAdapterSource Adapters = vireloc::platform::ListLocalAdapters);
  ~TMacScanForm() override;

  // The prompts and the save dialog (the real dialogs by default).
  void SetPrompts(std::unique_ptr<TPrompts> NewPrompts);

  TScanListModel* ScanRows; // the rows of ScanList
  TScanSession* Session; // the scan: bound to the manager by FormCreate

  // Handlers.
  void FormCreate(QObject* Sender);
  void QuitBtnClick(QObject* Sender);
  void IFListDblClick(QObject* Sender);
  void ScanBtnClick(QObject* Sender);
  void ScanIPBtnClick(QObject* Sender);
  void SaveBtnClick(QObject* Sender);
  void ScanListColumnClick(int Column);
  // Negative when Item1 comes first in the list's order (TScanListModel::Compare).
  int ScanListCompare(const TScanRow& Item1, const TScanRow& Item2) const;
  void ScanListPopupPopup(QObject* Sender);
  void ScanListDblClick(QObject* Sender);
  void AddAddressItemClick(QObject* Sender);
  void ChangeAddressItemClick(QObject* Sender);
  void DeleteAddressItemClick(QObject* Sender);
  void ClearAddressesItemClick(QObject* Sender);
  void ClearAddressesBtnClick(QObject* Sender);

private:
  void Wire();
  void ListLocalNetworks();
  void ShowStatistics(const TScanStatistics& Statistics);
  void ScanFinished();
  void SetActionButtons(bool Enabled);
  // The list's keys follow the popup's rules: no editing during a scan.
  void UpdateListActions();
  bool Idle() const;
  std::vector<int> SelectedRows() const;
  // Renames the topmost selected row; false when a scan runs or nothing is selected.
  bool RenameFirstSelected(int& Row);

  TAdapterSource Adapters;
  std::unique_ptr<TPrompts> Prompts;
  // The local networks as listed, in IFList's order.
  std::vector<std::pair<std::optional<vireloc::TIPv4>, std::optional<vireloc::TIPv4>>> Networks;
};

// The main window of the process.
extern TMacScanForm* MacScanForm;
