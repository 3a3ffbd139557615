// What the result list offers beyond its columns: the keyboard, the
// clipboard, the maker and conflict tooltips, the conflict icon, the progress
// tooltip and the controls' accessible names.
#include "UiTestSupport.h"

#include "IPAddressEdit.h"
#include "SpinEdit.h"

#include <QCheckBox>
#include <QClipboard>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace uitest;

namespace {

const std::filesystem::path DataDir = VIRELOC_TEST_DATA;

class ResultExtrasTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    Form = NewForm(&Prompts);
    Form->ScanRows->SetVendorFiles({DataDir / "oui36.csv", DataDir / "mam.csv", DataDir / "oui.csv"});
    Form->ScanRows->Append({
        TestRow("192.168.0.1", "00-11-22-00-00-01", "un"),
        TestRow("192.168.0.2", "", ""),
        TestRow("192.168.0.3", "02-00-5E-00-00-03", "trois"),
        TestRow("", "00-11-22-00-00-04", "à la main"),
    });
    // The list's keys reach it as a user's do: with the list focused in the active window.
    Form->show();
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Form->ScanList->setFocus();
  }
  QVariant Cell(int Row, int Column, int Role) const { return Form->ScanRows->index(Row, Column).data(Role); }

  std::unique_ptr<TMacScanForm> Form;
  TScriptedPrompts* Prompts = nullptr;
};

} // namespace

// Tab-separated IP, MAC, name and maker, CRLF after each selected row, in
// list order; the maker waits for the registries.
TEST_F(ResultExtrasTest, CtrlCCopiesTheSelectedRowsAsTabSeparatedText)
{
  QGuiApplication::clipboard()->setText(QStringLiteral("avant"));
  SelectRows(*Form, {3, 0, 2});
  Form->ScanBtn->setEnabled(false); // copying is no edit: allowed during a scan
  QTest::keyClick(Form->ScanList, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("192.168.0.1\t00-11-22-00-00-01\tun\tAcme Networks, Inc.\r\n"
                           "192.168.0.3\t02-00-5E-00-00-03\ttrois\t\r\n"
                           "\t00-11-22-00-00-04\tà la main\tAcme Networks, Inc.\r\n"));

  Form->ScanList->clearSelection(); // nothing selected: the clipboard keeps what it held
  QGuiApplication::clipboard()->setText(QStringLiteral("avant"));
  QTest::keyClick(Form->ScanList, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("avant"));
}

TEST_F(ResultExtrasTest, CtrlASelectsEveryRow)
{
  QTest::keyClick(Form->ScanList, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Form->ScanList->selectionModel()->selectedRows().size(), 4);
}

// Delete acts as "&Supprimer", F2, Return and keypad Enter as the
// double-click; during a scan none of them changes anything or asks.
TEST_F(ResultExtrasTest, EditingKeysActWhenIdleAndAreRefusedDuringAScan)
{
  for (const bool Scanning : {true, false}) {
    SCOPED_TRACE(Scanning ? "scanning" : "idle");
    Form->ScanBtn->setEnabled(!Scanning);
    Prompts->Asked.clear();

    SelectRows(*Form, {0, 2});
    QTest::keyClick(Form->ScanList, Qt::Key_Delete);
    EXPECT_EQ(Captions(*Form), Scanning ? (QStringList{"192.168.0.1", "192.168.0.2", "192.168.0.3", ""})
                                        : (QStringList{"192.168.0.2", ""}));

    const struct {
      Qt::Key Key;
      Qt::KeyboardModifiers Modifiers;
      const char* NewName;
    } Renames[] = {{Qt::Key_F2, Qt::NoModifier, "par F2"},
                   {Qt::Key_Return, Qt::NoModifier, "par Entrée"},
                   {Qt::Key_Enter, Qt::KeypadModifier, "par le pavé"}};
    for (const auto& R : Renames) {
      SelectRows(*Form, {Form->ScanRows->rowCount() - 1});
      Prompts->Answers.push_back(QString::fromUtf8(R.NewName));
      QTest::keyClick(Form->ScanList, R.Key, R.Modifiers);
      const QString Last = Form->ScanRows->Row(Form->ScanRows->rowCount() - 1).Name;
      EXPECT_EQ(Last, Scanning ? QStringLiteral("à la main") : QString::fromUtf8(R.NewName)) << R.NewName;
    }
    EXPECT_EQ(Prompts->Asked.size(), Scanning ? 0u : 3u);
    Prompts->Answers.clear();
  }
}

// The keys' actions follow the popup's rules: Delete, F2 and Enter only while
// idle and with a selection, whatever took the selection away.
TEST_F(ResultExtrasTest, EditingKeysAreEnabledByThePopupsRules)
{
  const auto Editing = [this] { return Form->DeleteRowsAction->isEnabled() && Form->EditRowAction->isEnabled(); };
  EXPECT_FALSE(Form->DeleteRowsAction->isEnabled() || Form->EditRowAction->isEnabled()); // nothing selected
  SelectRows(*Form, {0});
  EXPECT_TRUE(Editing());
  QTest::keyClick(Form->ScanList, Qt::Key_Delete); // the selected row goes, and the selection with it
  EXPECT_FALSE(Form->DeleteRowsAction->isEnabled() || Form->EditRowAction->isEnabled());
  SelectRows(*Form, {0});
  EXPECT_TRUE(Editing());
  QTest::mouseClick(Form->ClearAddressesBtn, Qt::LeftButton);
  EXPECT_FALSE(Form->DeleteRowsAction->isEnabled() || Form->EditRowAction->isEnabled());
  EXPECT_TRUE(Form->CopyRowsAction->isEnabled() && Form->SelectAllRowsAction->isEnabled());
}

// The MAC cell names the maker once the registries are in (read off the UI
// thread on the first tooltip); a locally administered address says so, or
// names its maker where its block is registered with the local bit.
TEST_F(ResultExtrasTest, MacCellTooltipNamesTheMaker)
{
  QSignalSpy Changed(Form->ScanRows, &QAbstractItemModel::dataChanged);
  const QString First = Cell(0, TScanListModel::MacColumn, Qt::ToolTipRole).toString();
  if (First != QStringLiteral("Fabricant : Acme Networks, Inc.")) {
    EXPECT_EQ(First, QStringLiteral("Fabricant : recherche en cours…"));
    ASSERT_TRUE(Changed.wait(10000));
    EXPECT_EQ(Changed.front().at(2).value<QList<int>>(), QList<int>{Qt::ToolTipRole});
  }
  EXPECT_EQ(Cell(0, TScanListModel::MacColumn, Qt::ToolTipRole).toString(),
            QStringLiteral("Fabricant : Acme Networks, Inc."));
  EXPECT_EQ(Cell(2, TScanListModel::MacColumn, Qt::ToolTipRole).toString(),
            QStringLiteral("Adresse administrée localement (souvent aléatoire)"));
  Form->ScanRows->Append({TestRow("192.168.0.5", "AA-00-00-12-34-56", "vax")});
  EXPECT_EQ(Cell(4, TScanListModel::MacColumn, Qt::ToolTipRole).toString(),
            QStringLiteral("Fabricant : DIGITAL EQUIPMENT CORPORATION"));
}

// A scan of the fake network where 10.0.0.2 is claimed by a second MAC and one
// MAC answers for 10.0.0.3 to .5: the conflict row carries the icon (its text
// unchanged) and says which MACs, the shared MAC says where else it answers.
TEST(ResultConflicts, IconAndTooltipsAfterAScan)
{
  auto Form = NewForm();
  Form->show();
  auto Net = InstallFakeNetwork();
  auto Named = Host(0x01, "seul");
  Named.Source = vireloc::platform::ENameSource::Netbios;
  Net->AddHost(Ip("10.0.0.1"), Named);
  Net->AddHost(Ip("10.0.0.2"), Host(0x02, "double"));
  Net->AddClaimant(Ip("10.0.0.2"), {0x02, 0x00, 0x5E, 0x10, 0x00, 0x99});
  for (const char* A : {"10.0.0.3", "10.0.0.4", "10.0.0.5"})
    Net->AddHost(Ip(A), Host(0x35, "proxy"));
  Form->IPEdit->SetAddressText("10.0.0.1");
  Form->MaskEdit->SetAddressText("255.255.255.248"); // .1 .. .5
  QTest::mouseClick(Form->ScanBtn, Qt::LeftButton);
  ASSERT_TRUE(WaitIdle(*Form));

  const TScanListModel& M = *Form->ScanRows;
  ASSERT_EQ(RowTexts(*Form), (QStringList{"10.0.0.1|02-00-5E-10-00-01|seul", "10.0.0.2|02-00-5E-10-00-02|double",
                                          "10.0.0.3|02-00-5E-10-00-35|proxy", "10.0.0.4|02-00-5E-10-00-35|proxy",
                                          "10.0.0.5|02-00-5E-10-00-35|proxy"}));
  auto Cell = [&](int Row, int Column, int Role) { return M.index(Row, Column).data(Role); };
  EXPECT_TRUE(Cell(0, TScanListModel::IpColumn, Qt::DecorationRole).isNull());
  EXPECT_FALSE(Cell(1, TScanListModel::IpColumn, Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_EQ(Cell(1, TScanListModel::IpColumn, Qt::DisplayRole).toString(), QStringLiteral("10.0.0.2"));
  EXPECT_EQ(Cell(1, TScanListModel::IpColumn, Qt::ToolTipRole).toString(),
            QStringLiteral("Conflit d'adresse : 02-00-5E-10-00-99"));
  // The name cell says where the name came from, then the conflict.
  EXPECT_EQ(Cell(1, TScanListModel::NameColumn, Qt::ToolTipRole).toString(),
            QStringLiteral("Nom obtenu par la recherche DNS inverse\nConflit d'adresse : 02-00-5E-10-00-99"));
  EXPECT_EQ(Cell(0, TScanListModel::NameColumn, Qt::ToolTipRole).toString(),
            QStringLiteral("Nom donné par l'hôte lui-même (NetBIOS)"));
  // A name typed over it came from no lookup.
  Form->ScanRows->setData(M.index(0, TScanListModel::NameColumn), QStringLiteral("tapé"), Qt::EditRole);
  EXPECT_TRUE(Cell(0, TScanListModel::NameColumn, Qt::ToolTipRole).isNull());
  EXPECT_TRUE(Cell(1, TScanListModel::MacColumn, Qt::ToolTipRole)
                  .toString()
                  .endsWith(QStringLiteral("\nConflit d'adresse : 02-00-5E-10-00-99")));
  EXPECT_TRUE(Cell(0, TScanListModel::IpColumn, Qt::ToolTipRole).isNull());
  EXPECT_TRUE(Cell(3, TScanListModel::MacColumn, Qt::ToolTipRole)
                  .toString()
                  .endsWith(QStringLiteral("Répond aussi pour : 10.0.0.3, 10.0.0.5")));
  EXPECT_TRUE(Cell(3, TScanListModel::IpColumn, Qt::DecorationRole).isNull());
  EXPECT_EQ(Form->IPCountLbl->toolTip(), QStringLiteral("6 sur 6"));

  Form->ClearAddressesBtnClick(Form->ClearAddressesBtn); // the conflicts go with the rows
  Form->ScanRows->Append({TestRow("10.0.0.2", "02-00-5E-10-00-02", "double")});
  EXPECT_TRUE(Cell(0, TScanListModel::IpColumn, Qt::DecorationRole).isNull());
}

// Each field is named after the label that heads it, which is its buddy; the
// captions stay as they were.
TEST(ResultAccessibility, FieldsAreNamedAfterTheirLabels)
{
  auto Form = NewForm();
  const struct {
    QLabel* Label;
    QWidget* Field;
    const char* Name;
    const char* Description;
  } Cases[] = {
      {Form->IpLabel, Form->IPEdit, "IP", ""},
      {Form->NetMaskLabel, Form->MaskEdit, "Masque de sous-réseau", ""},
      {Form->ThreadsLabel, Form->ThreadsEdit, "Threads", ""},
      {Form->Label7, Form->IFList, "Réseaux locaux", "double-clic pour utiliser les paramètres"},
      {Form->Label8, Form->ThreadInfo, "Threads", ""},
      {Form->Label10, Form->ScanList, "Résultat", "double-clic sur une ligne pour éditer un nom"},
      {Form->ScannedIPCaptionLabel, Form->IPCountLbl, "IP scannées", ""},
      {Form->NameReceivedCaptionLabel, Form->NameCountLbl, "Noms obtenus", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.Label->buddy(), C.Field);
    EXPECT_EQ(C.Field->accessibleName(), QString::fromUtf8(C.Name));
    EXPECT_EQ(C.Field->accessibleDescription(), QString::fromUtf8(C.Description));
  }
  EXPECT_EQ(Form->IpLabel->text(), QStringLiteral("IP :"));
  EXPECT_EQ(Form->ScanBtn->accessibleName(), QStringLiteral("Scan sous-réseau"));
  EXPECT_EQ(Form->ShowMacLess->accessibleDescription(), QStringLiteral("Filtrage recherche"));
}
