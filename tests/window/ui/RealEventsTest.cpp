// The window driven as a user drives it: mouse and key events, a context menu
// event, and the real error box. Each test goes through the event a control
// receives, so a handler left unconnected fails it.
#include "IPAddressEdit.h"
#include "SpinEdit.h"
#include "UiTestSupport.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vireloc;
using namespace uitest;

namespace {

// Each test gets a shown, active window over two scripted local networks, three result rows and
// scripted prompts. The tests send events to the controls or their viewports, then read the form's
// lists, log and recorded prompts to see what the handlers did.
class RealEvents : public ::testing::Test {
protected:
  void SetUp() override
  {
    App();
    const std::vector<platform::TLocalAdapter> Adapters = {
        {"eth0", {{"192.168.7.9", "255.255.255.0"}, {"10.1.2.3", "255.255.0.0"}}}};
    Form = std::make_unique<TMacScanForm>(nullptr, [Adapters] { return std::optional(Adapters); });
    auto Scripted = std::make_unique<TScriptedPrompts>();
    // The raw pointer is taken before the move, because Scripted is empty afterwards. It lets the
    // tests queue answers and read what was asked.
    Prompts = Scripted.get();
    Form->SetPrompts(std::move(Scripted));
    // The MACs run opposite to the addresses, so a sort by MAC visibly reverses the rows.
    Form->ScanRows->Append({
        TestRow("192.168.0.1", "00-0C-29-00-00-03", "un"),
        TestRow("192.168.0.2", "00-0C-29-00-00-02", "deux"),
        TestRow("192.168.0.3", "00-0C-29-00-00-01", "trois"),
    });
    Form->show();
    Form->activateWindow();
    // Keys and accelerators need an active window. A fatal failure here makes gtest skip the test
    // body, though TearDown still runs.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Errors().clear();
  }
  void TearDown() override
  {
    // A popup left open by a test that stopped early would go on taking input. The wait then lets
    // a scan finish before the fixture destroys the form.
    Form->ScanListPopup->hide();
    EXPECT_TRUE(WaitIdle(*Form));
  }

  // The point is in viewport coordinates, so events using it must go to ScanList->viewport(), not
  // to the list itself.
  QPoint RowPoint(int Row) const { return Form->ScanList->visualRect(Form->ScanRows->index(Row, 0)).center(); }
  QStringList Macs() const
  {
    QStringList List;
    for (const TScanRow& R : Form->ScanRows->AllRows())
      List << MacOf(R);
    return List;
  }

  std::unique_ptr<TMacScanForm> Form;
  TScriptedPrompts* Prompts = nullptr;
};

// Runs Check on the modal widget as soon as one is shown (the guard of ten
// seconds fails the test rather than hang it).
void WhenModal(const std::function<void(QWidget*)>& Check)
{
  // Both objects are on the heap because the polling outlives this call: it goes on inside the
  // nested event loop that a modal box runs. The lambda copies Check, but whatever Check captures
  // by reference must still exist when it runs.
  auto* Poll = new QTimer;
  auto* Waited = new int(0);
  QObject::connect(Poll, &QTimer::timeout, [=] {
    if (QWidget* Modal = QApplication::activeModalWidget()) {
      // The timer stops before Check runs, since Check may process events and another tick would
      // use the freed counter. deleteLater is needed because this code runs inside the timer's own
      // signal.
      Poll->stop();
      Poll->deleteLater();
      delete Waited;
      Check(Modal);
    } else if (++*Waited > 1000) {
      Poll->stop();
      Poll->deleteLater();
      delete Waited;
      ADD_FAILURE() << "no modal window was shown";
    }
  });
  Poll->start(10);
}

} // namespace

TEST_F(RealEvents, DoubleClickOnANetworkLineTakesItsAddressAndMask)
{
  QListWidgetItem* Line = Form->IFList->item(1);
  ASSERT_NE(Line, nullptr);
  const QPoint At = Form->IFList->visualItemRect(Line).center();
  QTest::mouseClick(Form->IFList->viewport(), Qt::LeftButton, {}, At);
  QTest::mouseDClick(Form->IFList->viewport(), Qt::LeftButton, {}, At);
  EXPECT_EQ(Form->IPEdit->Address(), Ip("10.1.2.3"));
  EXPECT_EQ(Form->MaskEdit->Address(), Ip("255.255.0.0"));
}

TEST_F(RealEvents, DoubleClickOnAResultRowAsksItsNewName)
{
  Prompts->Answers = {QStringLiteral("nouveau")};
  QTest::mouseClick(Form->ScanList->viewport(), Qt::LeftButton, {}, RowPoint(1));
  QTest::mouseDClick(Form->ScanList->viewport(), Qt::LeftButton, {}, RowPoint(1));
  // A double-click asks for the name alone, so one answer is enough; the popup's "&Modifier" asks
  // for the MAC as well.
  ASSERT_EQ(Prompts->Asked.size(), 1u);
  EXPECT_EQ(Prompts->Asked[0].Default, QStringLiteral("deux"));
  EXPECT_EQ(Form->ScanRows->Row(1).Name, QStringLiteral("nouveau"));
}

TEST_F(RealEvents, RightClickOpensThePopupWithItsItemsSetForTheSelection)
{
  QTest::mouseClick(Form->ScanList->viewport(), Qt::LeftButton, {}, RowPoint(2));
  const QPoint At = RowPoint(2);
  QContextMenuEvent Event(QContextMenuEvent::Mouse, At, Form->ScanList->viewport()->mapToGlobal(At));
  // sendEvent delivers the event before it returns, so the popup can be checked on the next line.
  // This works only while the popup opens without a nested event loop, which would block here.
  QApplication::sendEvent(Form->ScanList->viewport(), &Event);
  EXPECT_TRUE(Form->ScanListPopup->isVisible());
  EXPECT_TRUE(Form->ChangeAddressItem->isEnabled());
  EXPECT_TRUE(Form->DeleteAddressItem->isEnabled());
  // Its "Supprimer" by its accelerator removes the selected row.
  QTest::keyClick(Form->ScanListPopup, Qt::Key_S);
  EXPECT_FALSE(Form->ScanListPopup->isVisible());
  EXPECT_EQ(Macs(), (QStringList{"00-0C-29-00-00-03", "00-0C-29-00-00-02"}));
}

// Each of the popup's other items, chosen by its accelerator in the popup
// opened by a context menu event.
TEST_F(RealEvents, ThePopupsItemsAddRenameAndClearRows)
{
  // An ASSERT in a lambda returns from the lambda only: if the popup fails to open, the test
  // carries on with the next key.
  const auto OpenPopupOn = [this](int Row) {
    QTest::mouseClick(Form->ScanList->viewport(), Qt::LeftButton, {}, RowPoint(Row));
    const QPoint At = RowPoint(Row);
    QContextMenuEvent Event(QContextMenuEvent::Mouse, At, Form->ScanList->viewport()->mapToGlobal(At));
    QApplication::sendEvent(Form->ScanList->viewport(), &Event);
    ASSERT_TRUE(Form->ScanListPopup->isVisible());
  };

  // Answers are used in the order asked, name then MAC. No address is asked for, so the added
  // row's text starts with an empty field.
  Prompts->Answers = {QStringLiteral("ajout"), QStringLiteral("00-0C-29-00-00-09")};
  OpenPopupOn(0);
  QTest::keyClick(Form->ScanListPopup, Qt::Key_A); // "&Ajouter"
  EXPECT_EQ(RowTexts(*Form).last(), QStringLiteral("|00-0C-29-00-00-09|ajout"));

  Prompts->Answers = {QStringLiteral("renommé"), QStringLiteral("00-0C-29-00-00-22")};
  OpenPopupOn(1);
  QTest::keyClick(Form->ScanListPopup, Qt::Key_M); // "&Modifier"
  EXPECT_EQ(RowTexts(*Form)[1], QStringLiteral("192.168.0.2|00-0C-29-00-00-22|renommé"));

  OpenPopupOn(2);
  QTest::keyClick(Form->ScanListPopup, Qt::Key_T); // "&Tout effacer"
  EXPECT_EQ(Form->ScanRows->rowCount(), 0);
  // Asked accumulates over the whole test: two prompts for the addition, two for the change and
  // none for the clearing.
  EXPECT_EQ(Prompts->Asked.size(), 4u);
}

// The probe is over when the click returns, so the new row is checked without WaitIdle. It joins
// the three rows of SetUp, making four.
TEST_F(RealEvents, ScanAddressButtonProbesTheAddressTyped)
{
  auto Net = InstallFakeNetwork();
  Net->AddHost(Ip("192.168.0.10"), Host(0x10, "pc-dix"));
  Form->IPEdit->SetAddressText(QStringLiteral("192.168.0.10"));
  QTest::mouseClick(Form->ScanIPBtn, Qt::LeftButton);
  EXPECT_EQ(RowTexts(*Form).last(), QStringLiteral("192.168.0.10|02-00-5E-10-00-10|pc-dix"));
  EXPECT_EQ(Form->ScanRows->rowCount(), 4);
}

TEST_F(RealEvents, HeaderClickSortsByThatColumn)
{
  QHeaderView* Header = Form->ScanList->horizontalHeader();
  // Five pixels in from the section's left edge keeps the press off the border, where a header
  // starts a resize instead of a sort.
  const QPoint MacHeader(Header->sectionViewportPosition(TScanListModel::MacColumn) + 5, Header->height() / 2);
  QTest::mouseClick(Header->viewport(), Qt::LeftButton, {}, MacHeader);
  EXPECT_EQ(Macs(), (QStringList{"00-0C-29-00-00-01", "00-0C-29-00-00-02", "00-0C-29-00-00-03"}));
}

TEST_F(RealEvents, ButtonsAnswerClicksAndAltAccelerators)
{
  auto Net = InstallFakeNetwork();
  Net->AddHost(Ip("192.168.0.10"), Host(0x10, "pc-dix"));
  Form->IPEdit->SetAddressText(QStringLiteral("192.168.0.0"));
  Form->MaskEdit->SetAddressText(QStringLiteral("255.255.255.0"));

  // An emptied thread count reads as 0, one thread, not the count before.
  Form->ThreadsEdit->setValue(3);
  QTest::mouseClick(Form->ThreadsEdit, Qt::LeftButton);
  Form->ThreadsEdit->selectAll();
  QTest::keyClick(Form->ThreadsEdit, Qt::Key_Backspace);
  QTest::mouseClick(Form->ScanBtn, Qt::LeftButton);
  ASSERT_TRUE(WaitIdle(*Form));
  // Each scan thread logs one end line, so a stale count of 3 would give three. The filter text
  // stops before the accented letter.
  EXPECT_EQ(LogLines(*Form).filter(QStringLiteral("Thread termin")).size(), 1)
      << LogLines(*Form).join('|').toStdString();
  EXPECT_EQ(Form->ThreadsEdit->value(), 0);
  // The three rows from SetUp are gone: a subnet scan replaces the list, while a single probe adds
  // to it.
  EXPECT_EQ(RowTexts(*Form), QStringList{"192.168.0.10|02-00-5E-10-00-10|pc-dix"});

  // Alt+S is "&Scan sous-réseau", with the field emptied while it has the focus.
  Form->ThreadsEdit->setValue(2);
  Form->ThreadsEdit->setFocus();
  Form->ThreadsEdit->selectAll();
  QTest::keyClick(Form->ThreadsEdit, Qt::Key_Backspace);
  QTest::keyClick(Form.get(), Qt::Key_S, Qt::AltModifier);
  ASSERT_TRUE(WaitIdle(*Form));
  // The log starts afresh with each scan, so the first scan's end line is not counted; a stale
  // count of 2 would give two lines.
  EXPECT_EQ(LogLines(*Form).filter(QStringLiteral("Thread termin")).size(), 1);

  QTest::mouseClick(Form->ClearAddressesBtn, Qt::LeftButton);
  EXPECT_EQ(Form->ScanRows->rowCount(), 0);
}

// A save that fails shows the default error display itself: a critical box
// captioned "Vireloc" with the message, closed by its button.
TEST_F(RealEvents, AFailedSaveShowsTheRealErrorBox)
{
  // With no sink set, errors go to the default display. The sink is static and shared with other
  // tests, so it is put back after the click.
  const auto Sink = std::exchange(TVirelocApplication::ErrorSink, nullptr);
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  // The directory "absent" is never created, so the file cannot be opened for writing.
  const QString Missing = Dir.filePath(QStringLiteral("absent/mac.ini"));
  Prompts->SaveAnswers = {Missing};
  bool Checked = false;
  // The check must be armed before the click on SaveBtn, which does not return until the box is
  // closed. Clicking Ok inside the check is what lets it return.
  WhenModal([&](QWidget* Modal) {
    auto* Box = qobject_cast<QMessageBox*>(Modal);
    ASSERT_NE(Box, nullptr);
    EXPECT_EQ(Box->windowTitle(), QStringLiteral("Vireloc"));
    EXPECT_EQ(Box->icon(), QMessageBox::Critical);
    // The file is named in the platform's own form (backslashes on Windows).
    EXPECT_EQ(Box->text(), QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(Missing));
    QTest::mouseClick(Box->button(QMessageBox::Ok), Qt::LeftButton);
    Checked = true;
  });
  QTest::mouseClick(Form->SaveBtn, Qt::LeftButton);
  TVirelocApplication::ErrorSink = Sink;
  EXPECT_TRUE(Checked);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The result list's model keeps Qt's model rules through every change.
TEST(ScanListModelRules, HoldThroughAppendEditInsertRemoveSortAndClear)
{
  App();
  TScanListModel Model;
  // The tester is attached before the first change so that it sees them all. In Fatal mode a
  // broken rule ends the process instead of failing one expectation.
  QAbstractItemModelTester Tester(&Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  Model.Append({TestRow("10.0.0.2", "00-00-00-00-00-02", "b"), TestRow("10.0.0.1", "", ""),
                TestRow("10.0.0.3", "00-00-00-00-00-03", "c")});
  // An empty append must announce no insertion, since Qt's row ranges cannot be empty.
  Model.Append({});
  EXPECT_TRUE(Model.setData(Model.index(1, TScanListModel::NameColumn), QStringLiteral("a")));
  EXPECT_TRUE(Model.setData(Model.index(1, TScanListModel::MacColumn), QStringLiteral("00-00-00-00-00-01")));
  // Refused: an address, a MAC text that is not valid, a role other than editing.
  EXPECT_FALSE(Model.setData(Model.index(1, TScanListModel::IpColumn), QStringLiteral("10.0.0.9")));
  EXPECT_FALSE(Model.setData(Model.index(1, TScanListModel::MacColumn), QStringLiteral("00:00:00:00:00:01")));
  EXPECT_FALSE(Model.setData(Model.index(1, TScanListModel::NameColumn), QStringLiteral("x"), Qt::DisplayRole));
  EXPECT_EQ(Model.Text(1, TScanListModel::MacColumn), QStringLiteral("00-00-00-00-00-01"));
  EXPECT_EQ(Model.Text(1, TScanListModel::IpColumn), QStringLiteral("10.0.0.1"));
  // Inserting at 3, the row count, adds blank rows 3 and 4. With five rows, position 6 is past the
  // end and is refused.
  EXPECT_TRUE(Model.insertRows(3, 2));
  EXPECT_FALSE(Model.insertRows(6, 1));
  EXPECT_EQ(Model.Text(4, TScanListModel::IpColumn), QString());
  EXPECT_TRUE(Model.removeRows(3, 2));
  // Three rows are left, so removing two from row 2 would run past the end; the call is refused
  // whole rather than cut short.
  EXPECT_FALSE(Model.removeRows(2, 2));
  Model.SetOrder(TScanListModel::IpColumn, 1);
  Model.Sort();
  EXPECT_EQ(Model.Row(0).Name, QStringLiteral("a"));
  EXPECT_TRUE(Model.removeRows(2, 1));
  EXPECT_TRUE(Model.removeRows(0, 1));
  EXPECT_EQ(Model.rowCount(), 1);
  Model.Clear();
  // The second Clear meets an empty model and must not announce a removal of no rows.
  Model.Clear();
  EXPECT_EQ(Model.rowCount(), 0);
}
