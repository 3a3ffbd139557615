#include "MacScanFormUnit.h"

#include "ArpServingTip.h"
#include "CompareText.h"
#include "HostProbes.h"
#include "IPAddressEdit.h"
#include "MacListFile.h"
#include "Prompts.h"
#include "ScanThread.h"
#include "SpinEdit.h"
#include "SubnetSplit.h"
#include "VirelocApplication.h"
#include "platform/NetServices.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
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
#include <QTableView>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <type_traits>
#include <variant>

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

// Start values.
constexpr QSize ClientSize(570, 437);
constexpr TIPv4 StartAddress = 3232235521u; // 192.168.0.1
constexpr TIPv4 StartMask = 4294967040u; // 255.255.255.0
constexpr int StartThreads = 0;
constexpr int CountRightEdge = 553; // shared by the four count labels
constexpr int IpColumnWidth = 100;
constexpr int MacColumnWidth = 120;
constexpr int NameColumnWidth = 150;

// A control's member in the window; its type gives the kind of control.
template <class TControl>
using TMember = TControl* TMacScanForm::*;
using TControlMember = std::variant<TMember<QLabel>, TMember<QWidget>, TMember<QPlainTextEdit>, TMember<QPushButton>,
                                    TMember<TIPAddressEdit>, TMember<QTableView>, TMember<QCheckBox>,
                                    TMember<QListWidget>, TMember<TSpinEdit>>;

struct TControlRow {
  TControlMember Member;
  const char* Name;
  QPoint Position;
  QSize Size;
  const char16_t* Caption; // at start; nullptr: none
};

// Every control with a place in the window, in the order of creation (which
// is also the order of the window's description).
const TControlRow Controls[] = {
    {&TMacScanForm::IpLabel, "IpLabel", {8, 3}, {16, 13}, u"IP :"},
    {&TMacScanForm::NetMaskLabel, "NetMaskLabel", {168, 3}, {119, 13}, u"Masque de sous-r\u00e9seau :"},
    {&TMacScanForm::ThreadsLabel, "ThreadsLabel", {328, 3}, {45, 13}, u"Threads :"},
    {&TMacScanForm::ActiveThreadCaptionLabel, "ActiveThreadCaptionLabel", {408, 144}, {73, 13}, u"Threads actifs :"},
    {&TMacScanForm::ScannedIPCaptionLabel, "ScannedIPCaptionLabel", {408, 160}, {65, 13}, u"IP scann\u00e9es :"},
    {&TMacScanForm::ThreadCountLbl, "ThreadCountLbl", {520, 144}, {33, 13}, nullptr},
    {&TMacScanForm::IPCountLbl, "IPCountLbl", {550, 160}, {3, 13}, u" "},
    {&TMacScanForm::MacReceivedCaptionLabel, "MacReceivedCaptionLabel", {408, 176}, {74, 13}, u"Mac obtenues :"},
    {&TMacScanForm::MacCountLbl, "MacCountLbl", {550, 176}, {3, 13}, u" "},
    {&TMacScanForm::NameReceivedCaptionLabel, "NameReceivedCaptionLabel", {408, 192}, {74, 13}, u"Noms obtenus :"},
    {&TMacScanForm::NameCountLbl, "NameCountLbl", {550, 192}, {3, 13}, u" "},
    {&TMacScanForm::StatsLabel, "StatsLabel", {408, 120}, {54, 13}, u"Statistiques"},
    {&TMacScanForm::Bevel1, "Bevel1", {408, 136}, {153, 9}, nullptr},
    {&TMacScanForm::ResultLabel, "ResultLabel", {408, 264}, {85, 13}, u"Filtrage recherche"},
    {&TMacScanForm::Bevel2, "Bevel2", {408, 280}, {153, 9}, nullptr},
    {&TMacScanForm::Label7,
     "Label7",
     {8, 48},
     {269, 13},
     u"R\u00e9seaux locaux : (double-clic pour utiliser les param\u00e8tres)"},
    {&TMacScanForm::Label8, "Label8", {8, 120}, {45, 13}, u"Threads :"},
    {&TMacScanForm::Label10,
     "Label10",
     {8, 264},
     {259, 13},
     u"R\u00e9sultat : (double-clic sur une ligne pour \u00e9diter un nom)"},
    {&TMacScanForm::Label1, "Label1", {8, 424}, {219, 13}, u"Vireloc - MAC et noms d'un sous-r\u00e9seau"},
    {&TMacScanForm::ThreadInfo, "ThreadInfo", {8, 136}, {393, 121}, nullptr},
    {&TMacScanForm::ScanBtn, "ScanBtn", {408, 16}, {153, 21}, u"&Scan sous-r\u00e9seau"},
    {&TMacScanForm::IPEdit, "IPEdit", {8, 16}, {150, 21}, nullptr}, // StartAddress
    {&TMacScanForm::MaskEdit, "MaskEdit", {168, 16}, {150, 21}, nullptr}, // StartMask
    {&TMacScanForm::ScanList, "ScanList", {8, 280}, {393, 134}, nullptr},
    {&TMacScanForm::ShowNameLess, "ShowNameLess", {408, 312}, {145, 17}, u"Afficher les IPs sans nom"},
    {&TMacScanForm::ShowMacLess, "ShowMacLess", {408, 288}, {145, 17}, u"Afficher les IPs sans MAC"},
    {&TMacScanForm::IFList, "IFList", {8, 64}, {553, 49}, nullptr},
    {&TMacScanForm::SaveBtn, "SaveBtn", {408, 360}, {153, 25}, u"&Enregistrer"},
    {&TMacScanForm::QuitBtn, "QuitBtn", {408, 392}, {153, 25}, u"&Quitter"},
    {&TMacScanForm::ScanIPBtn, "ScanIPBtn", {408, 40}, {153, 21}, u"S&can adresse IP"},
    {&TMacScanForm::ClearAddressesBtn, "ClearAddressesBtn", {280, 263}, {121, 17}, u"&Effacer les r\u00e9sultats"},
    {&TMacScanForm::ThreadsEdit, "ThreadsEdit", {328, 16}, {73, 21}, nullptr}, // StartThreads
};

// Creates the row's control into its member: placed, named and captioned.
template <class TControl>
void MakeControl(TControl*& Control, const TControlRow& Row, QWidget* Parent)
{
  if constexpr (std::is_same_v<TControl, QWidget>)
    Control = new TBevel(Parent); // the window's only plain widgets
  else if constexpr (std::is_same_v<TControl, TIPAddressEdit>)
    Control = new TIPAddressEdit(0, Parent); // its start address is set afterwards
  else
    Control = new TControl(Parent);
  if constexpr (std::is_same_v<TControl, QPushButton>)
    Control->setAutoDefault(false);
  Control->setObjectName(QString::fromLatin1(Row.Name));
  Control->setGeometry(QRect(Row.Position, Row.Size));
  if constexpr (std::is_base_of_v<QLabel, TControl> || std::is_base_of_v<QAbstractButton, TControl>) {
    if (Row.Caption)
      Control->setText(QString::fromUtf16(Row.Caption));
  }
}

} // namespace

TMacScanForm::TMacScanForm(QWidget* Parent, TAdapterSource AdapterSource)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      Adapters(std::move(AdapterSource))
{
  setObjectName(QStringLiteral("MacScanForm"));
  MacScanForm = this;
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
  setFixedSize(ClientSize);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);

  for (const TControlRow& Row : Controls)
    std::visit([&](auto Member) { MakeControl(this->*Member, Row, this); }, Row.Member);

  // A label keeps its given width unless its caption needs more; the counts
  // keep theirs and size themselves to their numbers (ShowCount).
  QLabel* const Counts[] = {ThreadCountLbl, IPCountLbl, MacCountLbl, NameCountLbl};
  for (QLabel* Label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (std::find(std::begin(Counts), std::end(Counts), Label) == std::end(Counts))
      Label->resize(std::max(Label->width(), QFontMetrics(font()).horizontalAdvance(Label->text())), Label->height());
  for (QLabel* Count : Counts)
    Count->setAlignment(Qt::AlignRight | Qt::AlignTop);

  ThreadInfo->setReadOnly(true);
  ThreadInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
  ThreadInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ThreadInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ThreadInfo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

  IPEdit->SetAddress(StartAddress);
  MaskEdit->SetAddress(StartMask);
  ThreadsEdit->setValue(StartThreads);

  ScanRows = new TScanListModel(this);
  // A table rather than a tree: a tree lays out all its rows again after
  // every insertion, which a list of tens of thousands of rows cannot afford
  // while a scan adds to it.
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
  ScanList->setColumnWidth(TScanListModel::IpColumn, IpColumnWidth);
  ScanList->setColumnWidth(TScanListModel::MacColumn, MacColumnWidth);
  ScanList->setColumnWidth(TScanListModel::NameColumn, NameColumnWidth);

  IFList->setSelectionMode(QAbstractItemView::SingleSelection);
  IFList->setSortingEnabled(false);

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

  ScanList->installEventFilter(this);
  // The conflict icon fits the row.
  ScanList->setIconSize(QSize(QFontMetrics(font()).height(), QFontMetrics(font()).height()));
  NameControls();

  QWidget* TabOrder[] = {ThreadInfo, ScanBtn, IPEdit,  MaskEdit,          ScanList,  ShowNameLess, ShowMacLess,
                         IFList,     SaveBtn, QuitBtn, ClearAddressesBtn, ScanIPBtn, ThreadsEdit};
  for (std::size_t I = 1; I < std::size(TabOrder); ++I)
    setTabOrder(TabOrder[I - 1], TabOrder[I]);

  connect(QuitBtn, &QPushButton::clicked, this, Guarded([this] { QuitBtnClick(QuitBtn); }));
  connect(ScanBtn, &QPushButton::clicked, this, Guarded([this] { ScanBtnClick(ScanBtn); }));
  new TArpServingTip(ScanBtn); // its tooltip: which ARP mechanism serves
  connect(ScanIPBtn, &QPushButton::clicked, this, Guarded([this] { ScanIPBtnClick(ScanIPBtn); }));
  connect(SaveBtn, &QPushButton::clicked, this, Guarded([this] { SaveBtnClick(SaveBtn); }));
  connect(ClearAddressesBtn, &QPushButton::clicked, this,
          Guarded([this] { ClearAddressesBtnClick(ClearAddressesBtn); }));
  // Results are filtered as they are queued, by the filters as they are then.
  auto FiltersChanged = [this] { Scheduler.Notices().SetFilters(ShowMacLess->isChecked(), ShowNameLess->isChecked()); };
  connect(ShowMacLess, &QCheckBox::toggled, this, FiltersChanged);
  connect(ShowNameLess, &QCheckBox::toggled, this, FiltersChanged);
  FiltersChanged();
  connect(IFList, &QListWidget::itemDoubleClicked, this, Guarded([this] { IFListDblClick(IFList); }));
  connect(ScanList->horizontalHeader(), &QHeaderView::sectionClicked, this,
          Guarded([this](int Column) { ScanListColumnClick(Column); }));
  connect(ScanList, &QTableView::doubleClicked, this, Guarded([this] { ScanListDblClick(ScanList); }));
  connect(ScanList, &QWidget::customContextMenuRequested, this, Guarded([this](const QPoint& At) {
            ScanListPopupPopup(ScanListPopup);
            ScanListPopup->popup(ScanList->viewport()->mapToGlobal(At));
          }));
  connect(AddAddressItem, &QAction::triggered, this, Guarded([this] { AddAddressItemClick(AddAddressItem); }));
  connect(ChangeAddressItem, &QAction::triggered, this, Guarded([this] { ChangeAddressItemClick(ChangeAddressItem); }));
  connect(DeleteAddressItem, &QAction::triggered, this, Guarded([this] { DeleteAddressItemClick(DeleteAddressItem); }));
  connect(ClearAddressesItem, &QAction::triggered, this,
          Guarded([this] { ClearAddressesItemClick(ClearAddressesItem); }));

  // Centred on the screen when first shown.
  if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
    QRect Area(QPoint(), size());
    Area.moveCenter(Screen->availableGeometry().center());
    move(Area.topLeft());
  }
}

// Each control is named, for assistive technology, after the label that heads
// it (the caption up to its colon, the words in brackets as the description),
// and that label is its buddy; a button or a box is named after its caption.
void TMacScanForm::NameControls()
{
  const std::pair<QLabel*, QWidget*> Headed[] = {
      {IpLabel, IPEdit},
      {NetMaskLabel, MaskEdit},
      {ThreadsLabel, ThreadsEdit},
      {Label7, IFList},
      {Label8, ThreadInfo},
      {Label10, ScanList},
      {ActiveThreadCaptionLabel, ThreadCountLbl},
      {ScannedIPCaptionLabel, IPCountLbl},
      {MacReceivedCaptionLabel, MacCountLbl},
      {NameReceivedCaptionLabel, NameCountLbl},
  };
  for (const auto& [Label, Field] : Headed) {
    const QString Caption = Label->text();
    const qsizetype Colon = Caption.indexOf(u':');
    Field->setAccessibleName(Caption.left(Colon < 0 ? Caption.size() : Colon).trimmed());
    const qsizetype Open = Caption.indexOf(u'(');
    const qsizetype Close = Caption.lastIndexOf(u')');
    if (Open >= 0 && Close > Open)
      Field->setAccessibleDescription(Caption.mid(Open + 1, Close - Open - 1));
    Label->setBuddy(Field);
  }
  for (QAbstractButton* Button : findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
    Button->setAccessibleName(QString(Button->text()).remove(u'&'));
  for (QCheckBox* Box : {ShowMacLess, ShowNameLess})
    Box->setAccessibleDescription(ResultLabel->text());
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
  SortColumn = StartSortColumn;
  SortDirection = StartSortDirection;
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
  bool IsInt = false;
  int Threads = ThreadsEdit->cleanText().toInt(&IsInt);
  if (!IsInt)
    Threads = 0;
  // Refused before anything changes: the previous results and log stay.
  if (Threads > MaxThreadCount)
    throw std::runtime_error(
        QStringLiteral("Nombre de threads trop grand : au plus %1.").arg(MaxThreadCount).toUtf8().toStdString());

  ActiveThreadCount = 0;
  ScannedCount = 0;
  MacCount = 0;
  NameCount = 0;
  ThreadInfo->clear();
  ScanRows->Clear();
  SetActionButtons(false);
  Scanning = true;
  SplitFinished = false;

  // The progress tooltip's total, and a new record of the answers for conflicts.
  ScanTotal = 0;
  ForEachShare(IPEdit->Address(), MaskEdit->Address(), 1, [this](TIPv4, std::uint32_t Count) { ScanTotal += Count; });
  IPCountLbl->setToolTip(QStringLiteral("0 sur %1").arg(ScanTotal));
  platform::ArpService().ForgetAnswers();

  // The split's end is queued behind its last start: the window goes idle
  // only once every share has been started and every started thread has ended.
  try {
    ExploreNet(IPEdit->Address(), MaskEdit->Address(), Threads);
  } catch (...) {
    Scheduler.Notices().Push({TScanNotice::SplitDone, 0, 0, 0, 0, 0, {}, {}});
    throw;
  }
  Scheduler.Notices().Push({TScanNotice::SplitDone, 0, 0, 0, 0, 0, {}, {}});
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
  TakeOtherMacs(Address);
}

void TMacScanForm::TakeOtherMacs(TIPv4 Address)
{
  QStringList Others;
  for (const TMacBytes& Mac : platform::ArpService().OtherMacs(Address))
    Others.append(Latin1(MacBytesToString(Mac)));
  ScanRows->SetOtherMacs(Address, std::move(Others));
}

void TMacScanForm::ScanResult(TScanThreadManager*, TIPv4 Address, const std::string& Mac, const std::string& Name)
{
  Scheduler.Notices().PushResult(Address, Mac, Name);
}

void TMacScanForm::ThreadStarted(TScanThreadManager* Sender, TIPv4 FirstAddress, std::uint32_t AddressCount)
{
  Scheduler.Notices().Push({TScanNotice::Started, FirstAddress, AddressCount, Sender->ActiveThreads, 0, 0, {}, {}});
}

void TMacScanForm::ThreadEnded(TScanThreadManager* Sender, TIPv4 FirstAddress, std::uint32_t AddressCount)
{
  Scheduler.Notices().Push({TScanNotice::Ended, FirstAddress, AddressCount, Sender->ActiveThreads, 0, 0, {}, {}});
}

// ---------------------------------------------------------------------------
// Notices, applied on the UI thread in the order raised (TNoticeScheduler)

void TMacScanForm::ApplyNotice(const TScanNotice& N)
{
  switch (N.Kind) {
  case TScanNotice::Started:
    ActiveThreadCount = N.Active;
    SliceLines.append(QStringLiteral("Thread d\u00e9marr\u00e9 %1 - %2 (%3 IPs)")
                          .arg(AddressText(N.Address), AddressText(N.Address + N.Count))
                          .arg(N.Count));
    break;
  case TScanNotice::Ended:
    SliceLines.append(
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
    SliceRows.push_back({AddressText(N.Address), Latin1(N.Mac), Latin1(N.Name), N.Address});
    if (!N.Mac.empty())
      TakeOtherMacs(N.Address);
    break;
  case TScanNotice::Counts:
    ScannedCount += static_cast<std::int32_t>(N.Count);
    MacCount += static_cast<std::int32_t>(N.Macs);
    NameCount += static_cast<std::int32_t>(N.Names);
    break;
  case TScanNotice::EmptyRows:
    for (std::uint32_t I = 0; I < N.Count; ++I)
      SliceRows.push_back({AddressText(N.Address + I), QString(), QString(), N.Address + I});
    ScannedCount += static_cast<std::int32_t>(N.Count);
    break;
  case TScanNotice::SplitDone:
    SplitFinished = true;
    if (ActiveThreadCount == 0)
      GoIdle();
    break;
  }
  if (N.Kind != TScanNotice::SplitDone)
    SliceCounted = true;
}

void TMacScanForm::FlushSlice()
{
  if (!SliceLines.isEmpty())
    ThreadInfo->appendPlainText(SliceLines.join(u'\n'));
  SliceLines.clear();
  ScanRows->Append(std::move(SliceRows));
  SliceRows.clear();
}

void TMacScanForm::EndSlice()
{
  FlushSlice();
  if (SliceCounted)
    UpdateStats();
  SliceCounted = false;
}

// Once per scan: after the split's end, when no started thread still runs.
void TMacScanForm::GoIdle()
{
  if (!Scanning)
    return;
  Scanning = false;
  FlushSlice();
  // Answers that came after a row was shown (a second host claiming its address).
  for (const TScanRow& Row : ScanRows->AllRows())
    if (!Row.Mac.isEmpty() && !Row.Caption.isEmpty())
      TakeOtherMacs(Row.Address);
  ScanRows->Sort([this](const TScanRow& A, const TScanRow& B) { return ScanListCompare(A, B); });
  SetActionButtons(true);
}

// Each count label keeps its right edge and takes the width of its text.
void TMacScanForm::ShowCount(QLabel* Label, std::int32_t Value)
{
  const QString Text = QString::number(Value);
  Label->setText(Text);
  if (Label != ThreadCountLbl) {
    const int Width = QFontMetrics(Label->font()).horizontalAdvance(Text);
    Label->setGeometry(CountRightEdge - Width, Label->y(), Width, Label->height());
  }
}

void TMacScanForm::UpdateStats()
{
  ShowCount(ThreadCountLbl, ActiveThreadCount);
  ShowCount(IPCountLbl, ScannedCount);
  if (ScanTotal > 0)
    IPCountLbl->setToolTip(QStringLiteral("%1 sur %2").arg(ScannedCount).arg(ScanTotal));
  ShowCount(MacCountLbl, MacCount);
  ShowCount(NameCountLbl, NameCount);
}

// ---------------------------------------------------------------------------
// Ordering

int TMacScanForm::ScanListCompare(const TScanRow& Item1, const TScanRow& Item2) const
{
  int Compare = 0;
  switch (SortColumn) {
  case TScanListModel::IpColumn:
    Compare = Item1.Address < Item2.Address ? -1 : (Item1.Address > Item2.Address ? 1 : 0);
    break;
  case TScanListModel::MacColumn:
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

QString TMacScanForm::SelectedRowsText()
{
  // A field never holds a tab or a line break of its own: it would shift the cells.
  auto Field = [](QString Text) {
    for (QChar& C : Text)
      if (C == u'\t' || C == u'\r' || C == u'\n')
        C = u' ';
    return Text;
  };
  QString Text;
  for (const int Index : SelectedRows()) {
    const TScanRow& Row = ScanRows->Row(Index);
    Text += Field(Row.Caption) + u'\t' + Field(Row.Mac) + u'\t' + Field(Row.Name) + u'\t' +
            Field(ScanRows->VendorOf(Row.Mac, true)) + QStringLiteral("\r\n");
  }
  return Text;
}

bool TMacScanForm::eventFilter(QObject* Watched, QEvent* Event)
{
  if (Watched != ScanList || Event->type() != QEvent::KeyPress)
    return QWidget::eventFilter(Watched, Event);
  const auto* Key = static_cast<QKeyEvent*>(Event);
  const bool Plain = (Key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  const bool Idle = ScanBtn->isEnabled();
  if (Key->matches(QKeySequence::Copy)) {
    if (const QString Text = SelectedRowsText(); !Text.isEmpty())
      QGuiApplication::clipboard()->setText(Text);
    return true;
  }
  if (Key->matches(QKeySequence::SelectAll)) {
    ScanList->selectAll();
    return true;
  }
  if (Plain && Key->key() == Qt::Key_Delete) {
    if (Idle && !SelectedRows().empty())
      TVirelocApplication::Run([this] { DeleteAddressItemClick(DeleteAddressItem); });
    return true;
  }
  if (Plain && (Key->key() == Qt::Key_F2 || Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter)) {
    // Does nothing during a scan or with nothing selected.
    TVirelocApplication::Run([this] { ScanListDblClick(ScanList); });
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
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
