#include "MacScanFormUnit.h"

#include "ArpServingTip.h"
#include "IPAddressEdit.h"
#include "MacListFile.h"
#include "Prompts.h"
#include "ScanThread.h"
#include "SubnetSplit.h"
#include "SpinEdit.h"
#include "TextForms.h"
#include "VirelocApplication.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <exception>
#include <stdexcept>

using namespace vireloc;

// Set by the constructor and reset by the destructor, so it is null while no form exists; with two
// forms it points to the one made last.
TMacScanForm* MacScanForm = nullptr;

namespace {

const QString MacPromptText = QStringLiteral(
    "Veuillez saisir l'adresse Mac du PC :\r\n(Format xx-xx-xx-xx-xx-xx)\r\nNe répondez rien pour annuler.");

} // namespace

TMacScanForm::TMacScanForm(QWidget* Parent, TAdapterSource AdapterSource)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      Adapters(std::move(AdapterSource))
{
  setObjectName(QStringLiteral("MacScanForm"));
  MacScanForm = this;
  ScanRows = new TScanListModel(this);
  Session = new TScanSession(this);
  BuildControls(this, ScanRows);
  Prompts = std::make_unique<TDialogPrompts>(this, *SaveDialog);
  new TArpServingTip(ScanBtn); // its tooltip: which ARP mechanism serves
  Wire();
  try {
    FormCreate(this);
  } catch (const std::exception& Error) {
    TVirelocApplication::ShowError(Utf8Text(Error.what()));
  }
}

// The manager's notifications are unbound first, so none reaches the window,
// its session or its controls once it goes; running scan threads are neither
// stopped nor waited for.
TMacScanForm::~TMacScanForm()
{
  // Bound is false if FormCreate failed before Bind returned; then there is nothing of this form's
  // to unbind.
  if (Bound && ScanThreadManager)
    ScanThreadManager->Unbind();
  // A form made later may have taken the pointer over, and it must keep it.
  if (MacScanForm == this)
    MacScanForm = nullptr;
}

// Takes ownership and destroys the previous prompts. The handlers use Prompts without a null
// check, so it must be given a real object.
void TMacScanForm::SetPrompts(std::unique_ptr<TPrompts> NewPrompts) { Prompts = std::move(NewPrompts); }

void TMacScanForm::Wire()
{
  connect(QuitBtn, &QPushButton::clicked, this, Guarded([this] { QuitBtnClick(QuitBtn); }));
  connect(ScanBtn, &QPushButton::clicked, this, Guarded([this] { ScanBtnClick(ScanBtn); }));
  connect(ScanIPBtn, &QPushButton::clicked, this, Guarded([this] { ScanIPBtnClick(ScanIPBtn); }));
  connect(SaveBtn, &QPushButton::clicked, this, Guarded([this] { SaveBtnClick(SaveBtn); }));
  connect(ClearAddressesBtn, &QPushButton::clicked, this,
          Guarded([this] { ClearAddressesBtnClick(ClearAddressesBtn); }));
  // Reads both boxes each time, so one function serves either of them; the direct call below gives
  // the session the start state, for which no toggled signal comes.
  auto FiltersChanged = [this] { Session->SetFilters(ShowMacLess->isChecked(), ShowNameLess->isChecked()); };
  connect(ShowMacLess, &QCheckBox::toggled, this, FiltersChanged);
  connect(ShowNameLess, &QCheckBox::toggled, this, FiltersChanged);
  FiltersChanged();
  connect(IFList, &QListWidget::itemDoubleClicked, this, Guarded([this] { IFListDblClick(IFList); }));
  connect(ScanList->horizontalHeader(), &QHeaderView::sectionClicked, this,
          Guarded([this](int Column) { ScanListColumnClick(Column); }));
  connect(ScanList, &QTableView::doubleClicked, this, Guarded([this] { ScanListDblClick(ScanList); }));
  // The items are enabled or disabled before the menu appears. The position arrives in the
  // viewport's coordinates, not those of the whole table with its header, hence the mapping
  // through viewport().
  connect(ScanList, &QWidget::customContextMenuRequested, this, Guarded([this](const QPoint& At) {
            ScanListPopupPopup(ScanListPopup);
            ScanListPopup->popup(ScanList->viewport()->mapToGlobal(At));
          }));
  connect(AddAddressItem, &QAction::triggered, this, Guarded([this] { AddAddressItemClick(AddAddressItem); }));
  connect(ChangeAddressItem, &QAction::triggered, this, Guarded([this] { ChangeAddressItemClick(ChangeAddressItem); }));
  connect(DeleteAddressItem, &QAction::triggered, this, Guarded([this] { DeleteAddressItemClick(DeleteAddressItem); }));
  connect(ClearAddressesItem, &QAction::triggered, this,
          Guarded([this] { ClearAddressesItemClick(ClearAddressesItem); }));

  // With no text to copy, the clipboard keeps what it held.
  connect(CopyRowsAction, &QAction::triggered, this, Guarded([this] {
            if (const QString Text = ScanRows->RowsText(SelectedRows()); !Text.isEmpty())
              QGuiApplication::clipboard()->setText(Text);
          }));
  connect(SelectAllRowsAction, &QAction::triggered, ScanList, &QTableView::selectAll);
  // DeleteAddressItemClick does not ask whether a scan runs, so the key's path checks it here, as
  // ScanListPopupPopup does for the menu.
  connect(DeleteRowsAction, &QAction::triggered, this, Guarded([this] {
            if (Idle() && !SelectedRows().empty())
              DeleteAddressItemClick(DeleteAddressItem);
          }));
  connect(EditRowAction, &QAction::triggered, this,
          Guarded([this] { ScanListDblClick(ScanList); })); // checks the rules itself
  connect(ScanList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateListActions(); });
  // A model reset drops the selection without a selectionChanged signal, so the reset has to be
  // watched as well.
  connect(ScanRows, &QAbstractItemModel::modelReset, this, [this] { UpdateListActions(); });
  UpdateListActions();

  connect(Session, &TScanSession::ScanStarted, this,
          [this](std::uint64_t Total) { IPCountLbl->setToolTip(QStringLiteral("0 sur %1").arg(Total)); });
  connect(Session, &TScanSession::RowsReady, ScanRows,
          [this](const std::vector<TScanRow>& Rows) { ScanRows->Append(Rows); });
  connect(Session, &TScanSession::LogLinesReady, ThreadInfo, &QPlainTextEdit::appendPlainText);
  connect(Session, &TScanSession::StatisticsChanged, this, [this] { UpdateStats(); });
  connect(Session, &TScanSession::OtherMacsSeen, ScanRows, &TScanListModel::SetOtherMacs);
  connect(Session, &TScanSession::ScanWentIdle, this, &TMacScanForm::ScanFinished);
}

void TMacScanForm::FormCreate(QObject*)
{
  // One manager serves every form of the process: a later form finds it here and binds itself to
  // it.
  if (!ScanThreadManager)
    ScanThreadManager = new TScanThreadManager; // lives until the process ends
  // The three callbacks hold a bare pointer to this form, which is why the destructor must unbind
  // them.
  ScanThreadManager->Bind(
      [this](TScanThreadManager* Sender, TIPv4 Address, const std::string& Mac, const std::string& Name) {
        ScanResult(Sender, Address, Mac, Name);
      },
      [this](TScanThreadManager* Sender, TIPv4 First, std::uint32_t Count) { ThreadStarted(Sender, First, Count); },
      [this](TScanThreadManager* Sender, TIPv4 First, std::uint32_t Count) { ThreadEnded(Sender, First, Count); });
  // Set only once Bind has returned, as the destructor relies on it.
  Bound = true;
  ScanRows->SetOrder(TScanListModel::StartSortColumn, TScanListModel::StartSortDirection);
  ListLocalNetworks();
}

void TMacScanForm::QuitBtnClick(QObject*) { close(); }

void TMacScanForm::ListLocalNetworks()
{
  const auto List = Adapters ? Adapters() : std::nullopt;
  if (!List)
    return;
  for (const auto& Adapter : *List)
    for (const auto& Entry : Adapter.Addresses) {
      IFList->addItem(Utf8Text(Entry.Address) + QStringLiteral(" / ") + Utf8Text(Entry.Mask));
      Networks.emplace_back(ParseIPv4(Entry.Address), ParseIPv4(Entry.Mask));
    }
}

void TMacScanForm::IFListDblClick(QObject*)
{
  const QList<QListWidgetItem*> Selected = IFList->selectedItems();
  if (Selected.isEmpty())
    return;
  // The row number serves as the index because the list is unsorted and filled in step with
  // Networks. A part that did not parse leaves its edit field as it is.
  const auto& [Address, Mask] = Networks.at(static_cast<std::size_t>(IFList->row(Selected.front())));
  if (Address)
    IPEdit->SetAddress(*Address);
  if (Mask)
    MaskEdit->SetAddress(*Mask);
}

// ---------------------------------------------------------------------------
// Scans

void TMacScanForm::SetActionButtons(bool Enabled)
{
  for (QPushButton* Button : {ScanBtn, SaveBtn, ScanIPBtn, ClearAddressesBtn})
    Button->setEnabled(Enabled);
  // Comes after the buttons, because UpdateListActions asks Idle(), which reads the state just set
  // on ScanBtn.
  UpdateListActions();
}

// No separate flag is kept: enabling or disabling ScanBtn anywhere other than SetActionButtons
// would also change what may be edited.
bool TMacScanForm::Idle() const { return ScanBtn->isEnabled(); }

void TMacScanForm::ScanBtnClick(QObject*)
{
  bool IsInt = false;
  int Threads = ThreadsEdit->cleanText().toInt(&IsInt);
  if (!IsInt)
    Threads = 0;
  // Refused before anything changes: the previous results and log stay.
  if (Threads > MaxThreadCount)
    throw std::runtime_error(
        Utf8Bytes(QStringLiteral("Nombre de threads trop grand : au plus %1.").arg(MaxThreadCount)));

  ThreadInfo->clear();
  ScanRows->Clear();
  SetActionButtons(false);
  // Whatever fails from here on, the session finishes the scan (ScanFinished
  // brings the buttons back) and the error is shown.
  Session->Start(IPEdit->Address(), MaskEdit->Address(), Threads);
}

// Unlike a subnet scan, this neither clears the list and log nor turns the buttons off here.
void TMacScanForm::ScanIPBtnClick(QObject*) { Session->ProbeAddress(IPEdit->Address(), ShowNameLess->isChecked()); }

void TMacScanForm::ScanResult(TScanThreadManager* Sender, TIPv4 Address, const std::string& Mac,
                              const std::string& Name)
{
  Session->Driver().Result(Sender, Address, Mac, Name);
}

void TMacScanForm::ThreadStarted(TScanThreadManager* Sender, TIPv4 FirstAddress, std::uint32_t AddressCount)
{
  Session->Driver().ThreadStart(Sender, FirstAddress, AddressCount);
}

void TMacScanForm::ThreadEnded(TScanThreadManager* Sender, TIPv4 FirstAddress, std::uint32_t AddressCount)
{
  Session->Driver().ThreadEnd(Sender, FirstAddress, AddressCount);
}

void TMacScanForm::UpdateStats()
{
  const TScanStatistics& S = Session->Statistics();
  ShowCount(ThreadCountLbl, S.ActiveThreadCount);
  ShowCount(IPCountLbl, S.ScannedCount);
  // For example "12 sur 254"; with a total of 0 the tooltip stays as it was.
  if (S.ScanTotal > 0)
    IPCountLbl->setToolTip(QStringLiteral("%1 sur %2").arg(S.ScannedCount).arg(S.ScanTotal));
  ShowCount(MacCountLbl, S.MacCount);
  ShowCount(NameCountLbl, S.NameCount);
}

void TMacScanForm::ScanFinished()
{
  // Sorts the rows that arrived during the scan before editing is allowed again.
  ScanRows->Sort();
  SetActionButtons(true);
}

// ---------------------------------------------------------------------------
// Ordering

int TMacScanForm::ScanListCompare(const TScanRow& Item1, const TScanRow& Item2) const
{
  return ScanRows->Compare(Item1, Item2);
}

void TMacScanForm::ScanListColumnClick(int Column) { ScanRows->SortBy(Column); }

// ---------------------------------------------------------------------------
// Editing and saving

std::vector<int> TMacScanForm::SelectedRows() const
{
  std::vector<int> Rows;
  for (const QModelIndex& Index : ScanList->selectionModel()->selectedRows())
    Rows.push_back(Index.row());
  // The selection model gives rows in the order of its ranges, not from top to bottom.
  // RenameFirstSelected needs the topmost row first, and deletion needs ascending numbers to walk
  // backwards.
  std::sort(Rows.begin(), Rows.end());
  return Rows;
}

// A disabled action does not react to its key. Has to run whenever the idle state or the selection
// changes.
void TMacScanForm::UpdateListActions()
{
  DeleteRowsAction->setEnabled(Idle() && ScanList->selectionModel()->hasSelection());
  EditRowAction->setEnabled(Idle() && ScanList->selectionModel()->hasSelection());
}

void TMacScanForm::ScanListPopupPopup(QObject*)
{
  const bool AnySelected = !SelectedRows().empty();
  AddAddressItem->setEnabled(Idle());
  ChangeAddressItem->setEnabled(Idle() && AnySelected);
  DeleteAddressItem->setEnabled(Idle() && AnySelected);
  ClearAddressesItem->setEnabled(Idle());
}

void TMacScanForm::AddAddressItemClick(QObject*)
{
  const QString Name =
      Prompts->InputBox(QStringLiteral("Nom du PC"), QStringLiteral("Veuillez saisir le nom du PC :"), QString());
  if (Name.isEmpty())
    return;
  QString Mac;
  while (!IsMacText(Mac)) {
    Mac = Prompts->InputBox(QStringLiteral("Adresse Mac du PC"), MacPromptText, Mac);
    if (Mac.isEmpty())
      return;
  }
  const int Row = ScanRows->rowCount();
  ScanRows->insertRows(Row, 1);
  ScanRows->setData(ScanRows->index(Row, TScanListModel::MacColumn), Mac);
  ScanRows->setData(ScanRows->index(Row, TScanListModel::NameColumn), Name);
}

// Renames the topmost selected row and gives its number in Row. On false, during a scan or without
// a selection, Row is untouched and nothing is asked; true means that the question was put, not
// that the name changed.
bool TMacScanForm::RenameFirstSelected(int& Row)
{
  const std::vector<int> Selected = SelectedRows();
  if (!Idle() || Selected.empty())
    return false;
  Row = Selected.front();
  const QModelIndex Name = ScanRows->index(Row, TScanListModel::NameColumn);
  ScanRows->setData(Name, Prompts->InputBox(QStringLiteral("Renommer un PC"), QStringLiteral("Nouveau nom du PC :"),
                                            ScanRows->Row(Row).Name));
  return true;
}

void TMacScanForm::ChangeAddressItemClick(QObject*)
{
  // The MAC question goes to the row just renamed, by the number RenameFirstSelected returned. An
  // empty answer keeps the old MAC, while the new name stays.
  int Row = 0;
  if (!RenameFirstSelected(Row))
    return;
  const QModelIndex Cell = ScanRows->index(Row, TScanListModel::MacColumn);
  QString Mac = ScanRows->Text(Row, TScanListModel::MacColumn);
  for (;;) {
    Mac = Prompts->InputBox(QStringLiteral("Adresse Mac du PC"), MacPromptText, Mac);
    if (Mac.isEmpty() || ScanRows->setData(Cell, Mac)) // a MAC that is not valid is asked again
      return;
  }
}

// Also serves F2 and Enter. The result is ignored, as there is nothing more to do when no row
// could be renamed.
void TMacScanForm::ScanListDblClick(QObject*)
{
  int Row = 0;
  RenameFirstSelected(Row);
}

void TMacScanForm::DeleteAddressItemClick(QObject*)
{
  const std::vector<int> Selected = SelectedRows();
  // From the bottom up, so that the numbers still to come stay right: for rows 1, 3 and 4 it
  // removes 4, 3, 1. Going down, removing 1 would move old row 3 to 2, and number 3 would then hit
  // old row 4.
  for (auto It = Selected.rbegin(); It != Selected.rend(); ++It)
    ScanRows->removeRows(*It, 1);
}

void TMacScanForm::ClearResults() { ScanRows->Clear(); }
void TMacScanForm::ClearAddressesItemClick(QObject*) { ClearResults(); }
void TMacScanForm::ClearAddressesBtnClick(QObject*) { ClearResults(); }

// Hands over every row of the model in list order, whatever is selected; rows without MAC text or
// name are left out by the save. A cancelled dialog needs no handling, and a failed save leaves
// here as an exception.
void TMacScanForm::SaveBtnClick(QObject*)
{
  std::vector<TMacEntry> Rows;
  Rows.reserve(ScanRows->AllRows().size());
  for (int I = 0; I < ScanRows->rowCount(); ++I)
    Rows.push_back({ScanRows->Text(I, TScanListModel::MacColumn), ScanRows->Row(I).Name});
  SaveMacListAs(*Prompts, Rows);
}
