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

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TPrompts;

namespace vireloc {
class TScanThreadManager;
} // namespace vireloc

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
  TScanSession* Session; // the scan: fed by the manager's notifications, bound by FormCreate

  // The statistics as last shown (UpdateStats), kept by the session.
  std::int32_t ActiveThreadCount() const { return Session->Statistics().ActiveThreadCount; }
  std::int32_t ScannedCount() const { return Session->Statistics().ScannedCount; }
  std::int32_t MacCount() const { return Session->Statistics().MacCount; }
  std::int32_t NameCount() const { return Session->Statistics().NameCount; }
  // The list's order, kept by the model: 0 "IP", 1 "Mac", 2 "Nom"; +1 ascending, -1 descending.
  std::uint8_t SortColumn() const { return static_cast<std::uint8_t>(ScanRows->SortColumn()); }
  std::int32_t SortDirection() const { return ScanRows->SortDirection(); }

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
  // The manager's notifications, bound by FormCreate: raised under its lock,
  // on any thread; the session queues them and applies them on the UI thread
  // in the order raised.
  void ScanResult(vireloc::TScanThreadManager* Sender, vireloc::TIPv4 Address, const std::string& Mac,
                  const std::string& Name);
  void ThreadStarted(vireloc::TScanThreadManager* Sender, vireloc::TIPv4 FirstAddress, std::uint32_t AddressCount);
  void ThreadEnded(vireloc::TScanThreadManager* Sender, vireloc::TIPv4 FirstAddress, std::uint32_t AddressCount);
  // Writes the four counters into their labels.
  void UpdateStats();
  void ListLocalNetworks();
  // Removes every row of ScanList.
  void ClearResults();
  void Wire();
  void ScanFinished();
  void SetActionButtons(bool Enabled);
  // The list's keys follow the popup's rules: no editing during a scan.
  void UpdateListActions();
  bool Idle() const;
  std::vector<int> SelectedRows() const;
  // Renames the topmost selected row; false when a scan runs or nothing is selected.
  bool RenameFirstSelected(int& Row);

  TAdapterSource Adapters;
  bool Bound = false; // the manager's notifications are bound to this window
  std::unique_ptr<TPrompts> Prompts;
  // The local networks as listed, in IFList's order.
  std::vector<std::pair<std::optional<vireloc::TIPv4>, std::optional<vireloc::TIPv4>>> Networks;
};

// The main window of the process.
extern TMacScanForm* MacScanForm;
