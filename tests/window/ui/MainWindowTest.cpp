// Start-up state, layout and captions, the address and thread count fields,
// the local network list.
#include "UiTestSupport.h"

#include "IPAddressEdit.h"
#include "SaveDialog.h"
#include "SpinEdit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTableView>

#include <gtest/gtest.h>

#include <limits>

using namespace uitest;
using vireloc::platform::TLocalAdapter;

namespace {

struct TControl {
  const char* Name;
  QRect Geometry;
  const char* Caption; // nullptr: no caption to check
};

// Every control of the window with its place, size and start caption.
const TControl Controls[] = {
    {"IpLabel", {8, 3, 16, 13}, "IP :"},
    {"NetMaskLabel", {168, 3, 119, 13}, "Masque de sous-réseau :"},
    {"ThreadsLabel", {328, 3, 45, 13}, "Threads :"},
    {"ActiveThreadCaptionLabel", {408, 144, 73, 13}, "Threads actifs :"},
    {"ScannedIPCaptionLabel", {408, 160, 65, 13}, "IP scannées :"},
    {"ThreadCountLbl", {520, 144, 33, 13}, ""},
    {"IPCountLbl", {550, 160, 3, 13}, " "},
    {"MacReceivedCaptionLabel", {408, 176, 74, 13}, "Mac obtenues :"},
    {"MacCountLbl", {550, 176, 3, 13}, " "},
    {"NameReceivedCaptionLabel", {408, 192, 74, 13}, "Noms obtenus :"},
    {"NameCountLbl", {550, 192, 3, 13}, " "},
    {"StatsLabel", {408, 120, 54, 13}, "Statistiques"},
    {"Bevel1", {408, 136, 153, 9}, nullptr},
    {"ResultLabel", {408, 264, 85, 13}, "Filtrage recherche"},
    {"Bevel2", {408, 280, 153, 9}, nullptr},
    {"Label7", {8, 48, 269, 13}, "Réseaux locaux : (double-clic pour utiliser les paramètres)"},
    {"Label8", {8, 120, 45, 13}, "Threads :"},
    {"Label10", {8, 264, 259, 13}, "Résultat : (double-clic sur une ligne pour éditer un nom)"},
    {"Label1", {8, 424, 219, 13}, nullptr},
    {"ThreadInfo", {8, 136, 393, 121}, ""},
    {"ScanBtn", {408, 16, 153, 21}, "&Scan sous-réseau"},
    {"IPEdit", {8, 16, 150, 21}, "192.168.0.1"},
    {"MaskEdit", {168, 16, 150, 21}, "255.255.255.0"},
    {"ScanList", {8, 280, 393, 134}, nullptr},
    {"ShowNameLess", {408, 312, 145, 17}, "Afficher les IPs sans nom"},
    {"ShowMacLess", {408, 288, 145, 17}, "Afficher les IPs sans MAC"},
    {"IFList", {8, 64, 553, 49}, nullptr},
    {"SaveBtn", {408, 360, 153, 25}, "&Enregistrer"},
    {"QuitBtn", {408, 392, 153, 25}, "&Quitter"},
    {"ScanIPBtn", {408, 40, 153, 21}, "S&can adresse IP"},
    {"ClearAddressesBtn", {280, 263, 121, 17}, "&Effacer les résultats"},
    {"ThreadsEdit", {328, 16, 73, 21}, "0"},
};

QString TextOf(QWidget* W)
{
  if (auto* L = qobject_cast<QLabel*>(W))
    return L->text();
  if (auto* B = qobject_cast<QAbstractButton*>(W))
    return B->text();
  if (auto* E = qobject_cast<QLineEdit*>(W))
    return E->text();
  if (auto* S = qobject_cast<QSpinBox*>(W))
    return S->text();
  if (auto* M = qobject_cast<QPlainTextEdit*>(W))
    return M->toPlainText();
  return {};
}

#ifdef _WIN32
// Windows' font engine measures the same DejaVu font a few pixels wider at
// this size than FreeType does: there a label grows to keep its caption whole.
constexpr bool LabelsMayGrow = true;
#else
constexpr bool LabelsMayGrow = false;
#endif

} // namespace

TEST(MainWindow, StartsWithEveryControlInPlace)
{
  auto Form = NewForm();
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("Vireloc - Logiciel expérimental"));
  EXPECT_EQ(Form->size(), QSize(570, 437));
  EXPECT_EQ(Form->minimumSize(), Form->maximumSize());
  EXPECT_FALSE(Form->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(Form->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(Form->windowIcon().isNull());
  EXPECT_EQ(MacScanForm, Form.get());

  for (const TControl& C : Controls) {
    SCOPED_TRACE(C.Name);
    auto* W = Form->findChild<QWidget*>(QString::fromLatin1(C.Name));
    ASSERT_NE(W, nullptr);
    EXPECT_TRUE(W->isEnabled());
    EXPECT_EQ(W->pos(), C.Geometry.topLeft());
    if (LabelsMayGrow && qobject_cast<QLabel*>(W)) {
      EXPECT_GE(W->width(), C.Geometry.width());
      EXPECT_EQ(W->height(), C.Geometry.height());
    } else {
      EXPECT_EQ(W->size(), C.Geometry.size()); // labels too: every caption fits its described size
    }
    if (C.Caption) {
      EXPECT_EQ(TextOf(W), QString::fromUtf8(C.Caption));
    }
  }
  EXPECT_EQ(Form->IPEdit->Address(), 3232235521u);
  EXPECT_EQ(Form->MaskEdit->Address(), 4294967040u);
  EXPECT_EQ(Form->ThreadsEdit->value(), 0);
  EXPECT_FALSE(Form->ShowNameLess->isChecked());
  EXPECT_FALSE(Form->ShowMacLess->isChecked());
  EXPECT_EQ(Form->ScanRows->rowCount(), 0);
  EXPECT_EQ(Form->IFList->count(), 0);
  EXPECT_TRUE(Form->ThreadInfo->isReadOnly());
  EXPECT_EQ(Form->SortColumn(), 0);
  EXPECT_EQ(Form->SortDirection(), 1);
  for (const std::int32_t Count :
       {Form->ActiveThreadCount(), Form->ScannedCount(), Form->MacCount(), Form->NameCount()})
    EXPECT_EQ(Count, 0);

  // The result list: three columns, whole rows, several at once, no in-place edit, no sort of its own.
  QTableView* List = Form->ScanList;
  EXPECT_EQ(List->model()->columnCount(), 3);
  EXPECT_EQ(List->model()->headerData(0, Qt::Horizontal), QStringLiteral("IP"));
  EXPECT_EQ(List->model()->headerData(1, Qt::Horizontal), QStringLiteral("Mac"));
  EXPECT_EQ(List->model()->headerData(2, Qt::Horizontal), QStringLiteral("Nom"));
  EXPECT_EQ(List->columnWidth(0), 100);
  EXPECT_EQ(List->columnWidth(1), 120);
  EXPECT_EQ(List->columnWidth(2), 150);
  EXPECT_EQ(List->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(List->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(List->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_FALSE(List->isSortingEnabled());
  EXPECT_EQ(Form->IFList->selectionMode(), QAbstractItemView::SingleSelection);

  QStringList Items;
  for (QAction* A : Form->ScanListPopup->actions())
    Items.append(A->isSeparator() ? QStringLiteral("-") : A->text());
  EXPECT_EQ(Items, (QStringList{"&Ajouter", "&Modifier", "&Supprimer", "-", "&Tout effacer"}));

  // The save dialog: the window's, with its one filter and no name yet.
  ASSERT_NE(Form->SaveDialog, nullptr);
  EXPECT_EQ(Form->SaveDialog->parent(), Form.get());
  EXPECT_EQ(Form->SaveDialog->objectName(), QStringLiteral("SaveDialog"));
  EXPECT_EQ(Form->SaveDialog->Filter, QStringLiteral("Liste d'adresses mac|mac.ini"));
  EXPECT_TRUE(Form->SaveDialog->FileName.isEmpty());

  // Tab order.
  const char* Order[] = {"ThreadInfo",        "ScanBtn",     "IPEdit",     "MaskEdit", "ScanList",
                         "ShowNameLess",      "ShowMacLess", "IFList",     "SaveBtn",  "QuitBtn",
                         "ClearAddressesBtn", "ScanIPBtn",   "ThreadsEdit"};
  for (std::size_t I = 1; I < std::size(Order); ++I) {
    QWidget* Next = Form->findChild<QWidget*>(QString::fromLatin1(Order[I - 1]))->nextInFocusChain();
    while (Next->parentWidget() != Form.get()) // inner parts of a control
      Next = Next->nextInFocusChain();
    EXPECT_EQ(Next->objectName(), QString::fromLatin1(Order[I])) << Order[I - 1];
  }
}

// No caption is clipped: every label's text fits its width and height, every
// button's and check box's text fits the room its style leaves.
TEST(MainWindow, NoCaptionIsClipped)
{
  auto Form = NewForm();
  Form->show();
  for (QLabel* L : Form->findChildren<QLabel*>()) {
    SCOPED_TRACE(L->objectName().toStdString());
    const QFontMetrics Metrics(L->font());
    EXPECT_LE(Metrics.horizontalAdvance(L->text()), L->width());
    EXPECT_LE(Metrics.height(), L->height());
    // A label never runs into a sibling to its right.
    for (QWidget* Other : Form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (Other != L && Other->isVisible() && !qobject_cast<QLabel*>(Other) && Other != Form->Bevel1 &&
          Other != Form->Bevel2) {
        EXPECT_FALSE(L->geometry().intersects(Other->geometry())) << Other->objectName().toStdString();
      }
  }
  for (QAbstractButton* B : Form->findChildren<QAbstractButton*>()) {
    if (B->text().isEmpty())
      continue;
    SCOPED_TRACE(B->objectName().toStdString());
    EXPECT_LE(B->sizeHint().width(), B->width());
    EXPECT_LE(QFontMetrics(B->font()).height(), B->height());
  }
}

// Every button's caption is drawn whole, its mnemonic's underline included:
// the button drawn with "&" differs from the one drawn without it. (The
// Windows style left the 17 px "Effacer les résultats" 13 px and cut off the
// font's last row, where the underline lies.)
TEST(MainWindow, EveryButtonShowsItsMnemonicUnderline)
{
  auto Form = NewForm();
  Form->show();
  for (QPushButton* B : Form->findChildren<QPushButton*>()) {
    const QString Caption = B->text();
    if (!Caption.contains(u'&'))
      continue;
    SCOPED_TRACE(B->objectName().toStdString());
    if (!B->style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, B))
      GTEST_SKIP() << "this style shows no underline until Alt is pressed";
    const QImage With = B->grab().toImage();
    B->setText(QString(Caption).remove(u'&'));
    const QImage Without = B->grab().toImage();
    B->setText(Caption);
    EXPECT_NE(With, Without);
  }
}

TEST(MainWindow, AddressFieldAlwaysHoldsAValidAddress)
{
  auto Form = NewForm();
  TIPAddressEdit* Edit = Form->IPEdit;
  Edit->setFocus();
  Edit->selectAll();
  QTest::keyClicks(Edit, "10.1.2.3");
  EXPECT_EQ(Edit->Address(), Ip("10.1.2.3"));

  // An octet above 255, a fifth group or a letter is refused as typed.
  Edit->selectAll();
  QTest::keyClicks(Edit, "10.1.2.256");
  EXPECT_EQ(Edit->text(), QStringLiteral("10.1.2.25"));
  EXPECT_EQ(Edit->Address(), Ip("10.1.2.25"));
  QTest::keyClicks(Edit, ".7x");
  EXPECT_EQ(Edit->text(), QStringLiteral("10.1.2.25"));

  // An unfinished text keeps the last address and is put back when editing ends.
  Edit->selectAll();
  QTest::keyClicks(Edit, "172.16.");
  EXPECT_EQ(Edit->Address(), Ip("10.1.2.25"));
  QFocusEvent FocusOut(QEvent::FocusOut);
  QCoreApplication::sendEvent(Edit, &FocusOut);
  EXPECT_EQ(Edit->text(), QStringLiteral("10.1.2.25"));

  EXPECT_FALSE(Edit->SetAddressText(QStringLiteral("1.2.3")));
  EXPECT_EQ(Edit->Address(), Ip("10.1.2.25"));
  EXPECT_TRUE(Edit->SetAddressText(QStringLiteral("0.0.0.0")));
  EXPECT_EQ(Edit->Address(), 0u);
}

// The maker's notice keeps the size it is given and shows whole in it.
TEST(MainWindow, MakersNoticeFitsItsGivenSize)
{
  auto Form = NewForm();
  auto* Label1 = Form->findChild<QLabel*>(QStringLiteral("Label1"));
  ASSERT_NE(Label1, nullptr);
  EXPECT_EQ(Label1->geometry(), QRect(8, 424, 219, 13));
  const QFontMetrics Metrics(Label1->font());
  EXPECT_LE(Metrics.horizontalAdvance(Label1->text()), 219) << Label1->text().toStdString();
  EXPECT_LE(Metrics.height(), 13);
}

TEST(MainWindow, ThreadCountTakesTheWholeSigned32BitRange)
{
  auto Form = NewForm();
  TSpinEdit* Spin = Form->ThreadsEdit;
  EXPECT_EQ(Spin->minimum(), std::numeric_limits<int>::min());
  EXPECT_EQ(Spin->maximum(), std::numeric_limits<int>::max());
  Spin->setValue(-5);
  EXPECT_EQ(Spin->value(), -5);
  Spin->stepUp();
  EXPECT_EQ(Spin->value(), -4);
  Spin->setValue(std::numeric_limits<int>::max());
  EXPECT_EQ(Spin->value(), std::numeric_limits<int>::max());
}

// Under locales with digits of their own the thread count still shows, takes
// and gives plain ASCII digits: a count that shows 4 scans with 4 threads.
TEST(MainWindow, ThreadCountIsInAsciiDigitsUnderEveryLocale)
{
  const QLocale Before;
  for (const char* Name : {"fa_IR", "ar_EG", "bn_BD"}) {
    SCOPED_TRACE(Name);
    QLocale::setDefault(QLocale(QString::fromLatin1(Name)));
    ASSERT_NE(QLocale().zeroDigit(), QStringLiteral("0")); // the locale has digits of its own
    auto Form = NewForm();
    Form->show();
    auto Net = InstallFakeNetwork();
    Net->AddHost(Ip("192.168.0.10"), Host(0x10, "pc-dix"));
    EXPECT_EQ(Form->ThreadsEdit->text(), QStringLiteral("0"));
    Form->ThreadsEdit->setValue(3);
    Form->ThreadsEdit->stepUp();
    EXPECT_EQ(Form->ThreadsEdit->text(), QStringLiteral("4"));
    Form->ThreadsEdit->setFocus();
    Form->ThreadsEdit->selectAll();
    QTest::keyClicks(Form->ThreadsEdit, QStringLiteral("12"));
    EXPECT_EQ(Form->ThreadsEdit->value(), 12);
    Form->ThreadsEdit->setValue(4);
    Form->ScanBtnClick(Form->ScanBtn);
    ASSERT_TRUE(WaitIdle(*Form));
    EXPECT_EQ(LogLines(*Form).filter(QStringLiteral("Thread démarré")).size(), 4);
    EXPECT_EQ(Form->IPCountLbl->text(), QStringLiteral("254"));
  }
  QLocale::setDefault(Before);
}

TEST(LocalNetworks, ListsEveryAddressOfEveryAdapterInOrder)
{
  App();
  const std::vector<TLocalAdapter> Adapters = {
      {"eth0", {{"192.168.0.1", "255.255.255.0"}, {"10.0.0.5", "255.0.0.0"}, {"0.0.0.0", "0.0.0.0"}}},
      {"wlan0", {{"172.16.4.2", "255.255.240.0"}}},
  };
  TMacScanForm Form(nullptr, [&] { return std::optional(Adapters); });
  QStringList Lines;
  for (int I = 0; I < Form.IFList->count(); ++I)
    Lines.append(Form.IFList->item(I)->text());
  EXPECT_EQ(Lines, (QStringList{"192.168.0.1 / 255.255.255.0", "10.0.0.5 / 255.0.0.0", "0.0.0.0 / 0.0.0.0",
                                "172.16.4.2 / 255.255.240.0"}));

  // Nothing selected: a double-click changes nothing.
  Form.IPEdit->SetAddressText(QStringLiteral("1.1.1.1"));
  Form.IFListDblClick(Form.IFList);
  EXPECT_EQ(Form.IPEdit->Address(), Ip("1.1.1.1"));

  Form.IFList->setCurrentRow(3);
  Form.IFListDblClick(Form.IFList);
  EXPECT_EQ(Form.IPEdit->Address(), Ip("172.16.4.2"));
  EXPECT_EQ(Form.MaskEdit->Address(), Ip("255.255.240.0"));
  EXPECT_EQ(Form.ScanRows->rowCount(), 0);
  EXPECT_TRUE(Form.ScanBtn->isEnabled());
}

TEST(LocalNetworks, AFailedEnumerationLeavesTheListEmpty)
{
  App();
  TMacScanForm Form(nullptr, [] { return std::optional<std::vector<TLocalAdapter>>(); });
  EXPECT_EQ(Form.IFList->count(), 0);
  EXPECT_TRUE(Form.isEnabled());
}

// An error while the window is created is shown; the window still comes up.
TEST(LocalNetworks, AnErrorWhileListingIsShownAndStartUpGoesOn)
{
  App();
  Errors().clear();
  TMacScanForm Form(nullptr, []() -> std::optional<std::vector<TLocalAdapter>> { throw std::bad_alloc(); });
  EXPECT_EQ(Errors().size(), 1);
  EXPECT_EQ(Form.IFList->count(), 0);
  EXPECT_TRUE(Form.ScanBtn->isEnabled());
}

// The window started on the system's own list shows each of its pairs, in its order.
TEST(LocalNetworks, TheWindowShowsTheSystemList)
{
  App();
  const auto Adapters = vireloc::platform::ListLocalAdapters();
  ASSERT_TRUE(Adapters.has_value());
  QStringList Expected;
  for (const auto& A : *Adapters) {
    EXPECT_FALSE(A.Addresses.empty());
    for (const auto& Entry : A.Addresses)
      Expected.append(QString::fromStdString(Entry.Address + " / " + Entry.Mask));
  }
  TMacScanForm Form;
  QStringList Lines;
  for (int I = 0; I < Form.IFList->count(); ++I)
    Lines.append(Form.IFList->item(I)->text());
  EXPECT_EQ(Lines, Expected);
}

// An exception leaving a handler is shown by the default error display and the loop goes on.
TEST(ErrorDisplay, AnEscapedExceptionIsShownAndTheLoopGoesOn)
{
  App();
  Errors().clear();
  QPushButton Button;
  QObject::connect(&Button, &QPushButton::clicked, [] { throw std::runtime_error("Unable to write to /x/mac.ini"); });
  for (int Round = 1; Round <= 2; ++Round) {
    QMetaObject::invokeMethod(&Button, &QPushButton::click, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    EXPECT_EQ(Errors(), QStringList(Round, QStringLiteral("Unable to write to /x/mac.ini")));
  }
}
