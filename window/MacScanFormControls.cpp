#include "MacScanFormControls.h"

#include "IPAddressEdit.h"
#include "SaveDialog.h"
#include "ScanListModel.h"
#include "SpinEdit.h"
#include "WholeCaptionStyle.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

namespace {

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
  // Fonts built into the program (the Windows build carries DejaVu Sans
  // Condensed; elsewhere the system's are used), registered once.
  static const bool Registered = [] {
    for (const QString& Name : QDir(QStringLiteral(":/vireloc/fonts")).entryList(QDir::Files))
      QFontDatabase::addApplicationFont(QStringLiteral(":/vireloc/fonts/") + Name);
    return true;
  }();
  (void)Registered;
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
constexpr vireloc::TIPv4 StartAddress = 3232235521u; // 192.168.0.1
constexpr vireloc::TIPv4 StartMask = 4294967040u; // 255.255.255.0
constexpr int StartThreads = 0;
constexpr int CountRightEdge = 553; // shared by the four count labels
constexpr int IpColumnWidth = 100;
constexpr int MacColumnWidth = 120;
constexpr int NameColumnWidth = 150;

// A control's member in the window; its type gives the kind of control.
template <class TControl>
using TMember = TControl* TMacScanFormControls::*;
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
    {&TMacScanFormControls::IpLabel, "IpLabel", {8, 3}, {16, 13}, u"IP :"},
    {&TMacScanFormControls::NetMaskLabel, "NetMaskLabel", {168, 3}, {119, 13}, u"Masque de sous-réseau :"},
    {&TMacScanFormControls::ThreadsLabel, "ThreadsLabel", {328, 3}, {45, 13}, u"Threads :"},
    {&TMacScanFormControls::ActiveThreadCaptionLabel,
     "ActiveThreadCaptionLabel",
     {408, 144},
     {73, 13},
     u"Threads actifs :"},
    {&TMacScanFormControls::ScannedIPCaptionLabel, "ScannedIPCaptionLabel", {408, 160}, {65, 13}, u"IP scannées :"},
    {&TMacScanFormControls::ThreadCountLbl, "ThreadCountLbl", {520, 144}, {33, 13}, nullptr},
    {&TMacScanFormControls::IPCountLbl, "IPCountLbl", {550, 160}, {3, 13}, u" "},
    {&TMacScanFormControls::MacReceivedCaptionLabel,
     "MacReceivedCaptionLabel",
     {408, 176},
     {74, 13},
     u"Mac obtenues :"},
    {&TMacScanFormControls::MacCountLbl, "MacCountLbl", {550, 176}, {3, 13}, u" "},
    {&TMacScanFormControls::NameReceivedCaptionLabel,
     "NameReceivedCaptionLabel",
     {408, 192},
     {74, 13},
     u"Noms obtenus :"},
    {&TMacScanFormControls::NameCountLbl, "NameCountLbl", {550, 192}, {3, 13}, u" "},
    {&TMacScanFormControls::StatsLabel, "StatsLabel", {408, 120}, {54, 13}, u"Statistiques"},
    {&TMacScanFormControls::Bevel1, "Bevel1", {408, 136}, {153, 9}, nullptr},
    {&TMacScanFormControls::ResultLabel, "ResultLabel", {408, 264}, {85, 13}, u"Filtrage recherche"},
    {&TMacScanFormControls::Bevel2, "Bevel2", {408, 280}, {153, 9}, nullptr},
    {&TMacScanFormControls::Label7,
     "Label7",
     {8, 48},
     {269, 13},
     u"Réseaux locaux : (double-clic pour utiliser les paramètres)"},
    {&TMacScanFormControls::Label8, "Label8", {8, 120}, {45, 13}, u"Threads :"},
    {&TMacScanFormControls::Label10,
     "Label10",
     {8, 264},
     {259, 13},
     u"Résultat : (double-clic sur une ligne pour éditer un nom)"},
    {&TMacScanFormControls::Label1, "Label1", {8, 424}, {219, 13}, u"Vireloc - MAC et noms d'un sous-réseau"},
    {&TMacScanFormControls::ThreadInfo, "ThreadInfo", {8, 136}, {393, 121}, nullptr},
    {&TMacScanFormControls::ScanBtn, "ScanBtn", {408, 16}, {153, 21}, u"&Scan sous-réseau"},
    {&TMacScanFormControls::IPEdit, "IPEdit", {8, 16}, {150, 21}, nullptr}, // StartAddress
    {&TMacScanFormControls::MaskEdit, "MaskEdit", {168, 16}, {150, 21}, nullptr}, // StartMask
    {&TMacScanFormControls::ScanList, "ScanList", {8, 280}, {393, 134}, nullptr},
    {&TMacScanFormControls::ShowNameLess, "ShowNameLess", {408, 312}, {145, 17}, u"Afficher les IPs sans nom"},
    {&TMacScanFormControls::ShowMacLess, "ShowMacLess", {408, 288}, {145, 17}, u"Afficher les IPs sans MAC"},
    {&TMacScanFormControls::IFList, "IFList", {8, 64}, {553, 49}, nullptr},
    {&TMacScanFormControls::SaveBtn, "SaveBtn", {408, 360}, {153, 25}, u"&Enregistrer"},
    {&TMacScanFormControls::QuitBtn, "QuitBtn", {408, 392}, {153, 25}, u"&Quitter"},
    {&TMacScanFormControls::ScanIPBtn, "ScanIPBtn", {408, 40}, {153, 21}, u"S&can adresse IP"},
    {&TMacScanFormControls::ClearAddressesBtn, "ClearAddressesBtn", {280, 263}, {121, 17}, u"&Effacer les résultats"},
    {&TMacScanFormControls::ThreadsEdit, "ThreadsEdit", {328, 16}, {73, 21}, nullptr}, // StartThreads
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

void TMacScanFormControls::BuildControls(QWidget* Form, QAbstractItemModel* Rows)
{
  Form->setWindowTitle(QStringLiteral("Vireloc - Logiciel expérimental"));
  QIcon Icon;
  Icon.addFile(QStringLiteral(":/icons/vireloc-16.png"), QSize(16, 16));
  Icon.addFile(QStringLiteral(":/icons/vireloc-32.png"), QSize(32, 32));
  Form->setWindowIcon(Icon);
  Form->setFont(WindowFont());
  Form->setFixedSize(ClientSize);
  Form->setAutoFillBackground(true);
  Form->setBackgroundRole(QPalette::Button);

  for (const TControlRow& Row : Controls)
    std::visit([&](auto Member) { MakeControl(this->*Member, Row, Form); }, Row.Member);
  // Every button's caption whole, its mnemonic's underline included, on every
  // platform's style (the widgets hold their style by QPointer).
  auto* const CaptionStyle = new TWholeCaptionStyle(Form);
  for (QPushButton* Button : Form->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
    Button->setStyle(CaptionStyle);

  // A label keeps its given width unless its caption needs more; the counts
  // keep theirs and size themselves to their numbers (ShowCount).
  QLabel* const Counts[] = {ThreadCountLbl, IPCountLbl, MacCountLbl, NameCountLbl};
  for (QLabel* Label : Form->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (std::find(std::begin(Counts), std::end(Counts), Label) == std::end(Counts))
      Label->resize(std::max(Label->width(), QFontMetrics(Form->font()).horizontalAdvance(Label->text())),
                    Label->height());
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

  // A table rather than a tree: a tree lays out all its rows again after
  // every insertion, which a list of tens of thousands of rows cannot afford
  // while a scan adds to it.
  ScanList->setModel(Rows);
  ScanList->setShowGrid(false);
  ScanList->setWordWrap(false);
  ScanList->setCornerButtonEnabled(false);
  ScanList->setTabKeyNavigation(false); // Tab moves on to the next control, as in a list
  ScanList->verticalHeader()->hide();
  ScanList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ScanList->verticalHeader()->setDefaultSectionSize(QFontMetrics(Form->font()).height() + 4);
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

  SaveDialog = new TSaveDialog(Form);

  ScanListPopup = new QMenu(Form);
  ScanListPopup->setObjectName(QStringLiteral("ScanListPopup"));
  ScanListPopup->setFont(Form->font());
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

  // The result list's keys, on the list alone: Ctrl+C, Ctrl+A, Delete (the
  // popup's "&Supprimer"), F2 and Enter (the double-click); a key of the
  // keypad counts as the same key.
  const auto ListAction = [this](const char* Name, std::initializer_list<QKeySequence> Keys) {
    auto* Action = new QAction(ScanList);
    Action->setObjectName(QString::fromLatin1(Name));
    Action->setShortcuts(QList<QKeySequence>(Keys));
    Action->setShortcutContext(Qt::WidgetShortcut);
    ScanList->addAction(Action);
    return Action;
  };
  CopyRowsAction = ListAction("CopyRowsAction", {QKeySequence::Copy});
  SelectAllRowsAction = ListAction("SelectAllRowsAction", {QKeySequence::SelectAll});
  DeleteRowsAction = ListAction("DeleteRowsAction", {QKeySequence(Qt::Key_Delete)});
  EditRowAction = ListAction("EditRowAction",
                             {QKeySequence(Qt::Key_F2), QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});

  // The conflict icon fits the row.
  ScanList->setIconSize(QSize(QFontMetrics(Form->font()).height(), QFontMetrics(Form->font()).height()));
  NameControls(Form);

  QWidget* TabOrder[] = {ThreadInfo, ScanBtn, IPEdit,  MaskEdit,          ScanList,  ShowNameLess, ShowMacLess,
                         IFList,     SaveBtn, QuitBtn, ClearAddressesBtn, ScanIPBtn, ThreadsEdit};
  for (std::size_t I = 1; I < std::size(TabOrder); ++I)
    QWidget::setTabOrder(TabOrder[I - 1], TabOrder[I]);

  // Centred on the screen when first shown.
  if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
    QRect Area(QPoint(), Form->size());
    Area.moveCenter(Screen->availableGeometry().center());
    Form->move(Area.topLeft());
  }
}

// Each control is named, for assistive technology, after the label that heads
// it (the caption up to its colon, the words in brackets as the description),
// and that label is its buddy; a button or a box is named after its caption.
void TMacScanFormControls::NameControls(QWidget* Form)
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
  for (QAbstractButton* Button : Form->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
    Button->setAccessibleName(QString(Button->text()).remove(u'&'));
  for (QCheckBox* Box : {ShowMacLess, ShowNameLess})
    Box->setAccessibleDescription(ResultLabel->text());
}

// Each count label keeps its right edge and takes the width of its text.
void TMacScanFormControls::ShowCount(QLabel* Label, qint64 Value)
{
  const QString Text = QString::number(Value);
  Label->setText(Text);
  if (Label != ThreadCountLbl) {
    const int Width = QFontMetrics(Label->font()).horizontalAdvance(Text);
    Label->setGeometry(CountRightEdge - Width, Label->y(), Width, Label->height());
  }
}
