// The main window: address, mask and thread count, the local networks, the
// scan buttons, the thread log, the statistics, the filters and the result
// list. Scan notifications reach it through one ordered queue onto the UI
// thread; a scan runs while ScanBtn is disabled.
#pragma once

#include "AddressText.h"
#include "NoticeScheduler.h"
#include "ScanListModel.h"
#include "platform/LocalNetworks.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class TIPAddressEdit;
class TPrompts;
namespace vireloc {
class TScanThreadManager;
} // namespace vireloc
class TSpinEdit;

class TMacScanForm final : public QWidget, private TNoticeTarget {
  Q_OBJECT
public:
  using TAdapterSource = std::function<std::optional<std::vector<vireloc::platform::TLocalAdapter>>()>;

  // Builds every control at its start value, then runs FormCreate. Adapters
  // lists the local networks (the system's by default).
  explicit TMacScanForm(QWidget* Parent = nullptr, TAdapterSource Adapters = vireloc::platform::ListLocalAdapters);
  // Unbinds the manager's notifications (TScanThreadManager::Unbind), so none
  // reaches the window once it is gone; running scan threads are neither
  // stopped nor waited for.
  ~TMacScanForm() override;

  // The prompts and the save dialog (the real dialogs by default).
  void SetPrompts(std::unique_ptr<TPrompts> NewPrompts);

  // Controls, named by role.
  QLabel* IpLabel;
  QLabel* NetMaskLabel;
  QLabel* ThreadsLabel;
  QLabel* ActiveThreadCaptionLabel;
  QLabel* ScannedIPCaptionLabel;
  QLabel* ThreadCountLbl;
  QLabel* IPCountLbl;
  QLabel* MacReceivedCaptionLabel;
  QLabel* MacCountLbl;
  QLabel* NameReceivedCaptionLabel;
  QLabel* NameCountLbl;
  QLabel* StatsLabel;
  QWidget* Bevel1;
  QLabel* ResultLabel;
  QWidget* Bevel2;
  QLabel* Label7;
  QLabel* Label8;
  QLabel* Label10;
  QLabel* Label1;
  QPlainTextEdit* ThreadInfo;
  QPushButton* ScanBtn;
  TIPAddressEdit* IPEdit;
  TIPAddressEdit* MaskEdit;
  QTableView* ScanList;
  QCheckBox* ShowNameLess;
  QCheckBox* ShowMacLess;
  QListWidget* IFList;
  QPushButton* SaveBtn;
  QPushButton* QuitBtn;
  QPushButton* ScanIPBtn;
  QPushButton* ClearAddressesBtn;
  TSpinEdit* ThreadsEdit;
  QMenu* ScanListPopup;
  QAction* AddAddressItem;
  QAction* ChangeAddressItem;
  QAction* DeleteAddressItem;
  QAction* N1;
  QAction* ClearAddressesItem;

  TScanListModel* ScanRows; // the rows of ScanList

  // Handlers.
  void FormCreate(QObject* Sender);
  void QuitBtnClick(QObject* Sender);
  void IFListDblClick(QObject* Sender);
  void ScanBtnClick(QObject* Sender);
  void ScanIPBtnClick(QObject* Sender);
  void SaveBtnClick(QObject* Sender);
  void ScanListColumnClick(int Column);
  // Negative when Item1 comes first under SortColumn and SortDirection.
  int ScanListCompare(const TScanRow& Item1, const TScanRow& Item2) const;
  void ScanListPopupPopup(QObject* Sender);
  void ScanListDblClick(QObject* Sender);
  void AddAddressItemClick(QObject* Sender);
  void ChangeAddressItemClick(QObject* Sender);
  void DeleteAddressItemClick(QObject* Sender);
  void ClearAddressesItemClick(QObject* Sender);
  void ClearAddressesBtnClick(QObject* Sender);
  // The manager's notifications, bound by FormCreate: raised under the
  // manager's lock, on any thread. They only queue; the window applies them on
  // the UI thread in the order raised.
  void ScanResult(vireloc::TScanThreadManager* Sender, vireloc::TIPv4 Address, const std::string& Mac,
                  const std::string& Name);
  void ThreadStarted(vireloc::TScanThreadManager* Sender, vireloc::TIPv4 FirstAddress, std::uint32_t AddressCount);
  void ThreadEnded(vireloc::TScanThreadManager* Sender, vireloc::TIPv4 FirstAddress, std::uint32_t AddressCount);

  // Sort state: column 0 "IP", 1 "Mac", 2 "Nom" (TScanListModel::EColumn);
  // +1 ascending, -1 descending. FormCreate sets the start values.
  static constexpr std::uint8_t StartSortColumn = TScanListModel::IpColumn;
  static constexpr std::int32_t StartSortDirection = 1;
  std::uint8_t SortColumn = StartSortColumn;
  std::int32_t SortDirection = StartSortDirection;

  // Statistics, as last shown.
  std::int32_t ActiveThreadCount = 0;
  std::int32_t ScannedCount = 0;
  std::int32_t MacCount = 0;
  std::int32_t NameCount = 0;

  // The selected rows as spreadsheets paste them: one line per row (CRLF
  // after each), tab-separated IP, MAC, name and maker. Reads the vendor
  // registries first if need be.
  QString SelectedRowsText();

protected:
  // The result list's keys: Ctrl+C, Ctrl+A, Delete ("&Supprimer"), F2 and
  // Enter (the double-click), with the menu's rules (no editing during a scan).
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void UpdateStats();
  void NameControls();
  // Shows the other MACs the ARP service saw for Address in its rows.
  void TakeOtherMacs(vireloc::TIPv4 Address);
  void ListLocalNetworks();
  void ClearResults();

  // The notices' effects on the controls (TNoticeTarget): rows and log lines
  // are gathered over a slice and handed to their controls in one insertion each.
  void ApplyNotice(const TScanNotice& Notice) override;
  void EndSlice() override;
  void FlushSlice();
  void GoIdle();

  void SetActionButtons(bool Enabled);
  void ShowCount(QLabel* Label, std::int32_t Value);
  void BuildControls();
  std::vector<int> SelectedRows() const;

  TAdapterSource Adapters;
  std::unique_ptr<TPrompts> Prompts;
  TNoticeScheduler Scheduler{*this};
  std::vector<TScanRow> SliceRows; // gathered by the current slice
  QStringList SliceLines;
  bool SliceCounted = false; // the slice changed a statistic
  bool Bound = false;
  bool Scanning = false; // from ScanBtnClick until the scan went idle
  bool SplitFinished = false; // the split's end has been applied
  std::uint64_t ScanTotal = 0; // addresses in the running (or last) scan's range; 0: none yet
};

// The main window of the process.
extern TMacScanForm* MacScanForm;
