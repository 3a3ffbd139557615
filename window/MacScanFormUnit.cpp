#include "MacScanFormUnit.h"

#include "CompareText.h"
#include "HostProbes.h"
#include "IPAddressEdit.h"
#include "MacListFile.h"
#include "Prompts.h"
#include "ScanThread.h"
#include "SpinEdit.h"
#include "SubnetSplit.h"
#include "VirelocApplication.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QTableView>

#include <algorithm>
#include <exception>

using namespace vireloc;

TMacScanForm* MacScanForm = nullptr;

namespace {

const QString MacPromptText = QStringLiteral(
    "Veuillez saisir l'adresse Mac du PC :\r\n(Format xx-xx-xx-xx-xx-xx)\r\nNe r\u00e9pondez rien pour annuler.");

QString Latin1(const std::string& Text)
{
  return QString::fromLatin1(Text.data(), static_cast<qsizetype>(Text.size()));
}
QString AddressText(TIPv4 Address) { return Latin1(ShortIPToString(Address)); }

// A line along the top edge of its rectangle.
class TBevel final : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent*) override
  {
    QPainter Painter(this);
    Painter.setPen(palette().color(QPalette::Dark));
    Painter.drawLine(0, 0, width() - 1, 0);
    Painter.setPen(palette().color(QPalette::Light));
    Painter.drawLine(0, 1, width() - 1, 1);
  }
};

// The window's font: "MS Sans Serif" 8 pt does not exist here. DejaVu Sans
// Condensed at 10 px has about its widths and its 11-pixel character height;
// where only the wider DejaVu Sans is installed, 9 px keeps every caption whole.
QFont WindowFont()
{
  QFont Font;
  if (QFontDatabase::families().contains(QStringLiteral("DejaVu Sans Condensed"))) {
    Font.setFamily(QStringLiteral("DejaVu Sans Condensed"));
    Font.setPixelSize(10);
  } else {
    Font.setFamily(QStringLiteral("DejaVu Sans"));
    Font.setPixelSize(9);
  }
  return Font;
}

} // namespace

TMacScanForm::TMacScanForm(QWidget* Parent, TAdapterSource AdapterSource)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      Adapters(std::move(AdapterSource))
{
  setObjectName(QStringLiteral("MacScanForm"));
  MacScanForm = this;
  Notices = std::make_shared<TScanNotices>();
  Wake = new QSocketNotifier(static_cast<qintptr>(Notices->WakeDescriptor()), QSocketNotifier::Read, this);
  connect(Wake, &QSocketNotifier::activated, this, &TMacScanForm::NoticesWaiting);
  ApplyTimer = new QTimer(this);
  ApplyTimer->setSingleShot(true);
  ApplyTimer->setTimerType(Qt::PreciseTimer);
  connect(ApplyTimer, &QTimer::timeout, this, &TMacScanForm::ApplyNotices);
  Prompts = std::make_unique<TDialogPrompts>(this);
  BuildControls();
  try {
    FormCreate(this);
  } catch (const std::exception& Error) {
    TVirelocApplication::ShowError(QString::fromUtf8(Error.what()));
  }
}

TMacScanForm::~TMacScanForm()
{
  if (Bound && ScanThreadManager)
    ScanThreadManager->Unbind();
  delete Wake; // before the descriptor it watches closes
  if (MacScanForm == this)
    MacScanForm = nullptr;
}

void TMacScanForm::SetPrompts(std::unique_ptr<TPrompts> NewPrompts) { Prompts = std::move(NewPrompts); }

void TMacScanForm::BuildControls()
{
  setWindowTitle(QStringLiteral("Vireloc - Logiciel exp\u00e9rimental"));
  QIcon Icon;
  Icon.addFile(QStringLiteral(":/icons/vireloc-16.png"), QSize(16, 16));
  Icon.addFile(QStringLiteral(":/icons/vireloc-32.png"), QSize(32, 32));
  setWindowIcon(Icon);
  setFont(WindowFont());
  setFixedSize(570, 437);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);

  auto Named = [](QWidget* W, const char* Name, int X, int Y, int Width, int Height) {
    W->setObjectName(QString::fromLatin1(Name));
    W->setGeometry(X, Y, Width, Height);
  };
  // A label keeps its given width unless its caption needs more.
  auto MakeLabel = [&](const char* Name, int X, int Y, int Width, const QString& Caption) {
    auto* Label = new QLabel(Caption, this);
    Named(Label, Name, X, Y, std::max(Width, QFontMetrics(font()).horizontalAdvance(Caption)), 13);
    return Label;
  };
  auto MakeButton = [&](const char* Name, int X, int Y, int Width, int Height, const QString& Caption) {
    auto* Button = new QPushButton(Caption, this);
    Named(Button, Name, X, Y, Width, Height);
    Button->setAutoDefault(false);
    return Button;
  };

  IpLabel = MakeLabel("IpLabel", 8, 3, 16, QStringLiteral("IP :"));
  NetMaskLabel = MakeLabel("NetMaskLabel", 168, 3, 119, QStringLiteral("Masque de sous-r\u00e9seau :"));
  ThreadsLabel = MakeLabel("ThreadsLabel", 328, 3, 45, QStringLiteral("Threads :"));
  ActiveThreadCaptionLabel = MakeLabel("ActiveThreadCaptionLabel", 408, 144, 73, QStringLiteral("Threads actifs :"));
  ScannedIPCaptionLabel = MakeLabel("ScannedIPCaptionLabel", 408, 160, 65, QStringLiteral("IP scann\u00e9es :"));
  ThreadCountLbl = MakeLabel("ThreadCountLbl", 520, 144, 33, QString());
  ThreadCountLbl->setAlignment(Qt::AlignRight | Qt::AlignTop);
  IPCountLbl = MakeLabel("IPCountLbl", 550, 160, 3, QStringLiteral(" "));
  MacReceivedCaptionLabel = MakeLabel("MacReceivedCaptionLabel", 408, 176, 74, QStringLiteral("Mac obtenues :"));
  MacCountLbl = MakeLabel("MacCountLbl", 550, 176, 3, QStringLiteral(" "));
  NameReceivedCaptionLabel = MakeLabel("NameReceivedCaptionLabel", 408, 192, 74, QStringLiteral("Noms obtenus :"));
  NameCountLbl = MakeLabel("NameCountLbl", 550, 192, 3, QStringLiteral(" "));
  for (QLabel* Count : {IPCountLbl, MacCountLbl, NameCountLbl}) {
    Count->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Count->setGeometry(550, Count->y(), 3, 13);
  }
  StatsLabel = MakeLabel("StatsLabel", 408, 120, 54, QStringLiteral("Statistiques"));
  Bevel1 = new TBevel(this);
  Named(Bevel1, "Bevel1", 408, 136, 153, 9);
  ResultLabel = MakeLabel("ResultLabel", 408, 264, 85, QStringLiteral("Filtrage recherche"));
  Bevel2 = new TBevel(this);
  Named(Bevel2, "Bevel2", 408, 280, 153, 9);
  Label7 = MakeLabel("Label7", 8, 48, 269,
                     QStringLiteral("R\u00e9seaux locaux : (double-clic pour utiliser les param\u00e8tres)"));
  Label8 = MakeLabel("Label8", 8, 120, 45, QStringLiteral("Threads :"));
  Label10 = MakeLabel("Label10", 8, 264, 259,
                      QStringLiteral("R\u00e9sultat : (double-clic sur une ligne pour \u00e9diter un nom)"));
  Label1 =
      MakeLabel("Label1", 8, 424, 219, QStringLiteral("Vireloc - inventaire MAC et noms d\u0027un sous-r\u00e9seau"));

  ThreadInfo = new QPlainTextEdit(this);
  Named(ThreadInfo, "ThreadInfo", 8, 136, 393, 121);
  ThreadInfo->setReadOnly(true);
  ThreadInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
  ThreadInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ThreadInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ThreadInfo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

  ScanBtn = MakeButton("ScanBtn", 408, 16, 153, 21, QStringLiteral("&Scan sous-r\u00e9seau"));
  IPEdit = new TIPAddressEdit(3232235521u, this);
  Named(IPEdit, "IPEdit", 8, 16, 150, 21);
  MaskEdit = new TIPAddressEdit(4294967040u, this);
  Named(MaskEdit, "MaskEdit", 168, 16, 150, 21);

  ScanRows = new TScanListModel(this);
  // A table rather than a tree: a tree lays out all its rows again after
  // every insertion, which a list of tens of thousands of rows cannot afford
  // while a scan adds to it.
  ScanList = new QTableView(this);
  Named(ScanList, "ScanList", 8, 280, 393, 134);
  ScanList->setModel(ScanRows);
  ScanList->setShowGrid(false);
  ScanList->setWordWrap(false);
  ScanList->setCornerButtonEnabled(false);
  ScanList->setTabKeyNavigation(false); // Tab moves on to the next control, as in a list
  ScanList->verticalHeader()->hide();
  ScanList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ScanList->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 4);
  ScanList->horizontalHeader()->setHighlightSections(false);
  ScanList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ScanList->setSortingEnabled(false);
  ScanList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ScanList->setSelectionBehavior(QAbstractItemView::SelectRows);
  ScanList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ScanList->setContextMenuPolicy(Qt::CustomContextMenu);
  ScanList->horizontalHeader()->setSectionsClickable(true);
  ScanList->horizontalHeader()->setSectionsMovable(false);
  ScanList->horizontalHeader()->setStretchLastSection(false);
  ScanList->horizontalHeader()->setSortIndicatorShown(false);
  ScanList->setColumnWidth(TScanListModel::IpColumn, 100);
  ScanList->setColumnWidth(TScanListModel::MacColumn, 120);
  ScanList->setColumnWidth(TScanListModel::NameColumn, 150);

  ShowNameLess = new QCheckBox(QStringLiteral("Afficher les IPs sans nom"), this);
  Named(ShowNameLess, "ShowNameLess", 408, 312, 145, 17);
  ShowMacLess = new QCheckBox(QStringLiteral("Afficher les IPs sans MAC"), this);
  Named(ShowMacLess, "ShowMacLess", 408, 288, 145, 17);

  IFList = new QListWidget(this);
  Named(IFList, "IFList", 8, 64, 553, 49);
  IFList->setSelectionMode(QAbstractItemView::SingleSelection);
  IFList->setSortingEnabled(false);

  SaveBtn = MakeButton("SaveBtn", 408, 360, 153, 25, QStringLiteral("&Enregistrer"));
  QuitBtn = MakeButton("QuitBtn", 408, 392, 153, 25, QStringLiteral("&Quitter"));
  ScanIPBtn = MakeButton("ScanIPBtn", 408, 40, 153, 21, QStringLiteral("S&can adresse IP"));
  ClearAddressesBtn = MakeButton("ClearAddressesBtn", 280, 263, 121, 17, QStringLiteral("&Effacer les r\u00e9sultats"));
  ThreadsEdit = new TSpinEdit(this);
  Named(ThreadsEdit, "ThreadsEdit", 328, 16, 73, 21);

  ScanListPopup = new QMenu(this);
  ScanListPopup->setObjectName(QStringLiteral("ScanListPopup"));
  ScanListPopup->setFont(font());
  AddAddressItem = ScanListPopup->addAction(QStringLiteral("&Ajouter"));
  AddAddressItem->setObjectName(QStringLiteral("AddAddressItem"));
  ChangeAddressItem = ScanListPopup->addAction(QStringLiteral("&Modifier"));
  ChangeAddressItem->setObjectName(QStringLiteral("ChangeAddressItem"));
  DeleteAddressItem = ScanListPopup->addAction(QStringLiteral("&Supprimer"));
  DeleteAddressItem->setObjectName(QStringLiteral("DeleteAddressItem"));
  N1 = ScanListPopup->addSeparator();
  N1->setObjectName(QStringLiteral("N1"));
  ClearAddressesItem = ScanListPopup->addAction(QStringLiteral("&Tout effacer"));
  ClearAddressesItem->setObjectName(QStringLiteral("ClearAddressesItem"));

  QWidget* TabOrder[] = {ThreadInfo, ScanBtn, IPEdit,  MaskEdit,          ScanList,  ShowNameLess, ShowMacLess,
                         IFList,     SaveBtn, QuitBtn, ClearAddressesBtn, ScanIPBtn, ThreadsEdit};
  for (std::size_t I = 1; I < std::size(TabOrder); ++I)
    setTabOrder(TabOrder[I - 1], TabOrder[I]);

  connect(QuitBtn, &QPushButton::clicked, this, [this] { QuitBtnClick(QuitBtn); });
  connect(ScanBtn, &QPushButton::clicked, this, [this] { ScanBtnClick(ScanBtn); });
  connect(ScanIPBtn, &QPushButton::clicked, this, [this] { ScanIPBtnClick(ScanIPBtn); });
  connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveBtnClick(SaveBtn); });
  connect(ClearAddressesBtn, &QPushButton::clicked, this, [this] { ClearAddressesBtnClick(ClearAddressesBtn); });
  // Results are filtered as they are queued, by the filters as they are then.
  auto FiltersChanged = [this] { Notices->SetFilters(ShowMacLess->isChecked(), ShowNameLess->isChecked()); };
  connect(ShowMacLess, &QCheckBox::toggled, this, FiltersChanged);
  connect(ShowNameLess, &QCheckBox::toggled, this, FiltersChanged);
  FiltersChanged();
  connect(IFList, &QListWidget::itemDoubleClicked, this, [this] { IFListDblClick(IFList); });
  connect(ScanList->horizontalHeader(), &QHeaderView::sectionClicked, this, &TMacScanForm::ScanListColumnClick);
  connect(ScanList, &QTableView::doubleClicked, this, [this] { ScanListDblClick(ScanList); });
  connect(ScanList, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    ScanListPopupPopup(ScanListPopup);
    ScanListPopup->popup(ScanList->viewport()->mapToGlobal(At));
  });
  connect(AddAddressItem, &QAction::triggered, this, [this] { AddAddressItemClick(AddAddressItem); });
  connect(ChangeAddressItem, &QAction::triggered, this, [this] { ChangeAddressItemClick(ChangeAddressItem); });
  connect(DeleteAddressItem, &QAction::triggered, this, [this] { DeleteAddressItemClick(DeleteAddressItem); });
  connect(ClearAddressesItem, &QAction::triggered, this, [this] { ClearAddressesItemClick(ClearAddressesItem); });

  // Centred on the screen when first shown.
  if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
    QRect Area(QPoint(), size());
    Area.moveCenter(Screen->availableGeometry().center());
    move(Area.topLeft());
  }
}

void TMacScanForm::FormCreate(QObject*)
{
  if (!ScanThreadManager)
    ScanThreadManager = new TScanThreadManager; // lives until the process ends
  ScanThreadManager->Bind(
      [this](TScanThreadManager* Sender, TIPv4 Address, const std::string& Mac, const std::string& Name) {
        ScanResult(Sender, Address, Mac, Name);
      },
      [this](TScanThreadManager* Sender, TIPv4 First, std::uint32_t Count) { ThreadStarted(Sender, First, Count); },
      [this](TScanThreadManager* Sender, TIPv4 First, std::uint32_t Count) { ThreadEnded(Sender, First, Count); });
  Bound = true;
  SortColumn = 0;
  SortDirection = 1;
  ListLocalNetworks();
}

void TMacScanForm::QuitBtnClick(QObject*) { close(); }

void TMacScanForm::ListLocalNetworks()
{
  const auto List = Adapters ? Adapters() : std::nullopt;
  if (!List)
    return;
  for (const auto& Adapter : *List)
    for (const auto& Entry : Adapter.Addresses)
      IFList->addItem(Latin1(Entry.Address) + QStringLiteral(" / ") + Latin1(Entry.Mask));
}

void TMacScanForm::IFListDblClick(QObject*)
{
  const QList<QListWidgetItem*> Selected = IFList->selectedItems();
  if (Selected.isEmpty())
    return;
  const QString Line = Selected.front()->text();
  const qsizetype Separator = Line.indexOf(QStringLiteral(" / "));
  if (Separator < 0)
    return;
  IPEdit->SetAddressText(Line.left(Separator));
  MaskEdit->SetAddressText(Line.mid(Separator + 3));
}

// ---------------------------------------------------------------------------
// Scans

void TMacScanForm::SetActionButtons(bool Enabled)
{
  for (QPushButton* Button : {ScanBtn, SaveBtn, ScanIPBtn, ClearAddressesBtn})
    Button->setEnabled(Enabled);
}

void TMacScanForm::ScanBtnClick(QObject*)
{
  ActiveThreadCount = 0;
  ScannedCount = 0;
  MacCount = 0;
  NameCount = 0;
  ThreadInfo->clear();
  ScanRows->Clear();
  SetActionButtons(false);
  Scanning = true;
  SplitFinished = false;

  bool IsInt = false;
  int Threads = ThreadsEdit->cleanText().toInt(&IsInt);
  if (!IsInt)
    Threads = 0;

  // The split's end is queued behind its last start: the window goes idle
  // only once every share has been started and every started thread has ended.
  try {
    ExploreNet(IPEdit->Address(), MaskEdit->Address(), Threads);
  } catch (...) {
    Notices->Push({TScanNotice::SplitDone, 0, 0, 0, 0, 0, {}, {}});
    throw;
  }
  Notices->Push({TScanNotice::SplitDone, 0, 0, 0, 0, 0, {}, {}});
}

void TMacScanForm::ScanIPBtnClick(QObject*)
{
  const TIPv4 Address = IPEdit->Address();
  const std::string Text = ShortIPToString(Address);
  const std::string Mac = MacFromIP(Text);
  if (Mac.empty())
    return;
  const std::string Name = IPAddrToName(Text);
  if (!ShowNameLess->isChecked() && Name.empty())
    return;
  ScanRows->Append({TScanRow{Latin1(Text), Latin1(Mac), Latin1(Name), Address}});
}

void TMacScanForm::ScanResult(TScanThreadManager*, TIPv4 Address, const std::string& Mac, const std::string& Name)
{
  Notices->PushResult(Address, Mac, Name);
}

void TMacScanForm::ThreadStarted(TScanThreadManager* Sender, TIPv4 FirstAddress, std::uint32_t AddressCount)
{
  Notices->Push({TScanNotice::Started, FirstAddress, AddressCount, Sender->ActiveThreads, 0, 0, {}, {}});
}

void TMacScanForm::ThreadEnded(TScanThreadManager* Sender, TIPv4 FirstAddress, std::uint32_t AddressCount)
{
  Notices->Push({TScanNotice::Ended, FirstAddress, AddressCount, Sender->ActiveThreads, 0, 0, {}, {}});
}

// Notices are applied at most about once a frame while they keep coming, so
// between two applications the UI thread sleeps and the system lets it run at
// once when input arrives, even while busy scan threads compete for the CPU.
namespace {
constexpr qint64 FrameMs = 15;
constexpr int BacklogPauseMs = 2; // between the slices of a backlog
} // namespace

void TMacScanForm::NoticesWaiting()
{
  Wake->setEnabled(false);
  const qint64 Since = SinceApply.isValid() ? SinceApply.elapsed() : FrameMs;
  ApplyTimer->start(static_cast<int>(std::max<qint64>(0, FrameMs - Since)));
}

// Applies the queued notices in order, in slices: a slice gathers rows and log
// lines, hands them to their controls in one insertion each and ends once its
// time budget is spent, so the event loop (input, painting) gets its turn
// between slices whatever the result rate.
void TMacScanForm::ApplyNotices()
{
  if (PendingAt == Pending.size()) {
    Pending = Notices->TakeAll();
    PendingAt = 0;
    if (Pending.empty()) {
      Wake->setEnabled(true);
      return;
    }
  }
  // Well under a frame, leaving room for painting and input before the next.
  constexpr qint64 BudgetNs = 6'000'000;
  constexpr std::uint32_t Step = 64; // notices or rows between looks at the clock
  QElapsedTimer Slice;
  Slice.start();
  std::vector<TScanRow> NewRows;
  QStringList NewLines;
  bool Counted = false;
  auto Flush = [&] {
    if (!NewLines.isEmpty())
      ThreadInfo->appendPlainText(NewLines.join(u'\n'));
    NewLines.clear();
    ScanRows->Append(std::move(NewRows));
    NewRows.clear();
  };
  auto GoIdle = [&] {
    if (!Scanning)
      return;
    Scanning = false;
    Flush();
    ScanRows->Sort([this](const TScanRow& A, const TScanRow& B) { return ScanListCompare(A, B); });
    SetActionButtons(true);
  };
  std::uint32_t SinceLook = 0;
  while (PendingAt < Pending.size()) {
    if (SinceLook >= Step) {
      SinceLook = 0;
      if (Slice.nsecsElapsed() >= BudgetNs)
        break;
    }
    TScanNotice& N = Pending[PendingAt];
    switch (N.Kind) {
    case TScanNotice::Started:
      ActiveThreadCount = N.Active;
      NewLines.append(QStringLiteral("Thread d\u00e9marr\u00e9 %1 - %2 (%3 IPs)")
                          .arg(AddressText(N.Address), AddressText(N.Address + N.Count))
                          .arg(N.Count));
      break;
    case TScanNotice::Ended:
      NewLines.append(
          QStringLiteral("Thread termin\u00e9 %1 - %2").arg(AddressText(N.Address), AddressText(N.Address + N.Count)));
      ActiveThreadCount = N.Active;
      if (ActiveThreadCount == 0 && SplitFinished)
        GoIdle();
      break;
    case TScanNotice::Result:
      ++ScannedCount;
      if (!N.Mac.empty())
        ++MacCount;
      if (!N.Name.empty())
        ++NameCount;
      NewRows.push_back({AddressText(N.Address), Latin1(N.Mac), Latin1(N.Name), N.Address});
      break;
    case TScanNotice::Counts:
      ScannedCount += static_cast<std::int32_t>(N.Count);
      MacCount += static_cast<std::int32_t>(N.Macs);
      NameCount += static_cast<std::int32_t>(N.Names);
      break;
    case TScanNotice::EmptyRows: {
      // A long run is split over slices: the rest stays pending.
      const std::uint32_t Taken = std::min(N.Count, Step);
      for (std::uint32_t I = 0; I < Taken; ++I)
        NewRows.push_back({AddressText(N.Address + I), QString(), QString(), N.Address + I});
      ScannedCount += static_cast<std::int32_t>(Taken);
      N.Address += Taken;
      N.Count -= Taken;
      SinceLook += Taken;
      Counted = true;
      if (N.Count > 0)
        continue;
      break;
    }
    case TScanNotice::SplitDone:
      SplitFinished = true;
      if (ActiveThreadCount == 0)
        GoIdle();
      break;
    }
    if (N.Kind != TScanNotice::SplitDone)
      Counted = true;
    ++PendingAt;
    ++SinceLook;
  }
  const bool Drained = PendingAt == Pending.size();
  if (Drained) {
    Pending = {}; // the batch's memory goes back at once
    PendingAt = 0;
  }
  Flush();
  if (Counted)
    UpdateStats();
  SinceApply.start();
  if (Drained)
    Wake->setEnabled(true); // fires at once if more came meanwhile
  else
    ApplyTimer->start(BacklogPauseMs); // the rest after pending input
}

// Each count label keeps its right edge at 553 and takes the width of its text.
void TMacScanForm::ShowCount(QLabel* Label, std::int32_t Value)
{
  const QString Text = QString::number(Value);
  Label->setText(Text);
  if (Label != ThreadCountLbl) {
    const int Width = QFontMetrics(Label->font()).horizontalAdvance(Text);
    Label->setGeometry(553 - Width, Label->y(), Width, Label->height());
  }
}

void TMacScanForm::UpdateStats()
{
  ShowCount(ThreadCountLbl, ActiveThreadCount);
  ShowCount(IPCountLbl, ScannedCount);
  ShowCount(MacCountLbl, MacCount);
  ShowCount(NameCountLbl, NameCount);
}

// ---------------------------------------------------------------------------
// Ordering

int TMacScanForm::ScanListCompare(const TScanRow& Item1, const TScanRow& Item2) const
{
  int Compare = 0;
  switch (SortColumn) {
  case 0:
    Compare = Item1.Address < Item2.Address ? -1 : (Item1.Address > Item2.Address ? 1 : 0);
    break;
  case 1:
    Compare = CompareText(Item1.Mac, Item2.Mac);
    break;
  default:
    Compare = CompareText(Item1.Name, Item2.Name);
    break;
  }
  return Compare * SortDirection;
}

void TMacScanForm::ScanListColumnClick(int Column)
{
  if (Column == SortColumn)
    SortDirection = -SortDirection;
  else
    SortColumn = static_cast<std::uint8_t>(Column);
  ScanRows->Sort([this](const TScanRow& A, const TScanRow& B) { return ScanListCompare(A, B); });
}

// ---------------------------------------------------------------------------
// Editing and saving

std::vector<int> TMacScanForm::SelectedRows() const
{
  std::vector<int> Rows;
  for (const QModelIndex& Index : ScanList->selectionModel()->selectedRows())
    Rows.push_back(Index.row());
  std::sort(Rows.begin(), Rows.end());
  return Rows;
}

void TMacScanForm::ScanListPopupPopup(QObject*)
{
  const bool Idle = ScanBtn->isEnabled();
  const bool AnySelected = !SelectedRows().empty();
  AddAddressItem->setEnabled(Idle);
  ChangeAddressItem->setEnabled(Idle && AnySelected);
  DeleteAddressItem->setEnabled(Idle && AnySelected);
  ClearAddressesItem->setEnabled(Idle);
}

void TMacScanForm::AddAddressItemClick(QObject*)
{
  const QString Name =
      Prompts->InputBox(QStringLiteral("Nom du PC"), QStringLiteral("Veuillez saisir le nom du PC :"), QString());
  if (Name.isEmpty())
    return;
  QString Mac;
  while (!IsMacValid(Mac.toStdString())) {
    Mac = Prompts->InputBox(QStringLiteral("Adresse Mac du PC"), MacPromptText, Mac);
    if (Mac.isEmpty())
      return;
  }
  ScanRows->Append({TScanRow{QString(), Mac, Name, 0}});
}

// Renames the topmost selected row; false when a scan runs or nothing is selected.
static bool RenameFirstSelected(TMacScanForm& Form, TPrompts& Prompts, const std::vector<int>& Selected, int& Row)
{
  if (!Form.ScanBtn->isEnabled() || Selected.empty())
    return false;
  Row = Selected.front();
  TScanRow Changed = Form.ScanRows->Row(Row);
  Changed.Name =
      Prompts.InputBox(QStringLiteral("Renommer un PC"), QStringLiteral("Nouveau nom du PC :"), Changed.Name);
  Form.ScanRows->Replace(Row, std::move(Changed));
  return true;
}

void TMacScanForm::ChangeAddressItemClick(QObject*)
{
  int Row = 0;
  if (!RenameFirstSelected(*this, *Prompts, SelectedRows(), Row))
    return;
  QString Mac = ScanRows->Row(Row).Mac;
  for (;;) {
    Mac = Prompts->InputBox(QStringLiteral("Adresse Mac du PC"), MacPromptText, Mac);
    if (Mac.isEmpty())
      return;
    if (IsMacValid(Mac.toStdString())) {
      TScanRow Changed = ScanRows->Row(Row);
      Changed.Mac = Mac;
      ScanRows->Replace(Row, std::move(Changed));
      return;
    }
  }
}

void TMacScanForm::ScanListDblClick(QObject*)
{
  int Row = 0;
  RenameFirstSelected(*this, *Prompts, SelectedRows(), Row);
}

void TMacScanForm::DeleteAddressItemClick(QObject*)
{
  const std::vector<int> Selected = SelectedRows();
  for (auto It = Selected.rbegin(); It != Selected.rend(); ++It)
    ScanRows->Remove(*It);
}

void TMacScanForm::ClearResults() { ScanRows->Clear(); }
void TMacScanForm::ClearAddressesItemClick(QObject*) { ClearResults(); }
void TMacScanForm::ClearAddressesBtnClick(QObject*) { ClearResults(); }

void TMacScanForm::SaveBtnClick(QObject*)
{
  std::vector<TMacEntry> Rows;
  Rows.reserve(ScanRows->AllRows().size());
  for (const TScanRow& Row : ScanRows->AllRows())
    Rows.push_back({Row.Mac, Row.Name});
  SaveMacListAs(*Prompts, Rows);
}
