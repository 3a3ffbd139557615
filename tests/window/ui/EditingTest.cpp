// Editing the result list by hand through scripted prompts.
#include "UiTestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

using namespace uitest;

namespace {

const QString MacCaption = QStringLiteral("Adresse Mac du PC");
const QString MacPrompt = QStringLiteral(
    "Veuillez saisir l'adresse Mac du PC :\r\n(Format xx-xx-xx-xx-xx-xx)\r\nNe répondez rien pour annuler.");

// Gives each test a window with five rows, where row index n holds 192.168.0.(n+1). Index 1 has
// neither MAC nor name, which the rename, popup and save tests rely on. Answers scripts the
// replies to the prompts in order, std::nullopt standing for Cancel, and Asked records each prompt
// with its caption and default.
class EditingTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    Form = NewForm(&Prompts);
    Form->ScanRows->Append({
        TestRow("192.168.0.1", "00-0C-29-00-00-01", "un"),
        TestRow("192.168.0.2", "", ""),
        TestRow("192.168.0.3", "00-0C-29-00-00-03", "trois"),
        TestRow("192.168.0.4", "00-0C-29-00-00-04", "quatre"),
        TestRow("192.168.0.5", "00-0C-29-00-00-05", "cinq"),
    });
  }
  std::unique_ptr<TMacScanForm> Form;
  // Filled in by NewForm, so it is usable only after SetUp has created the form.
  TScriptedPrompts* Prompts = nullptr;
};

} // namespace

TEST_F(EditingTest, AddAsksANameThenAMacUntilValid)
{
  // Cancel or an empty name: nothing more is asked, nothing added.
  Prompts->Answers = {std::nullopt};
  Form->AddAddressItemClick(Form->AddAddressItem);
  Prompts->Answers = {QString()};
  Form->AddAddressItemClick(Form->AddAddressItem);
  // One prompt for each of the two calls: neither went on to ask for a MAC.
  EXPECT_EQ(Prompts->Asked.size(), 2u);
  // A cancelled first MAC prompt adds nothing.
  Prompts->Answers = {QStringLiteral("nas"), std::nullopt};
  // The first MAC prompt has an empty default, so cancelling it yields an empty text, and that
  // ends the adding.
  Form->AddAddressItemClick(Form->AddAddressItem);
  EXPECT_EQ(Form->ScanRows->rowCount(), 5);

  // A 16-character MAC comes back pre-filled; Cancel gives it back again.
  Prompts->Asked.clear();
  // A single space is a name, since only an empty text stops the adding. The MAC then has 16
  // characters instead of 17, so it is asked again; Cancel returns that same short text, which is
  // still not valid, and only the fourth answer ends the loop.
  Prompts->Answers = {QStringLiteral(" "), QStringLiteral("00-0c-29-aa-bb-c"), std::nullopt,
                      QStringLiteral("00-0c-29-aa-bb-cc")};
  Form->AddAddressItemClick(Form->AddAddressItem);
  ASSERT_EQ(Prompts->Asked.size(), 4u);
  EXPECT_EQ(Prompts->Asked[0].Caption, QStringLiteral("Nom du PC"));
  EXPECT_EQ(Prompts->Asked[0].Prompt, QStringLiteral("Veuillez saisir le nom du PC :"));
  EXPECT_EQ(Prompts->Asked[1].Caption, MacCaption);
  EXPECT_EQ(Prompts->Asked[1].Prompt, MacPrompt);
  EXPECT_EQ(Prompts->Asked[1].Default, QString());
  EXPECT_EQ(Prompts->Asked[2].Default, QStringLiteral("00-0c-29-aa-bb-c"));
  EXPECT_EQ(Prompts->Asked[3].Default, QStringLiteral("00-0c-29-aa-bb-c"));
  ASSERT_EQ(Form->ScanRows->rowCount(), 6);
  const TScanRow& Added = Form->ScanRows->Row(5);
  // A row added by hand has no IP address: its caption is empty and its Address is 0.
  EXPECT_EQ(CaptionOf(Added), QString());
  EXPECT_EQ(MacOf(Added), QStringLiteral("00-0c-29-aa-bb-cc"));
  EXPECT_EQ(Added.Name, QStringLiteral(" "));
  EXPECT_EQ(Added.Address, 0u);
}

TEST_F(EditingTest, ModifyChangesTheTopmostSelectedRowOnly)
{
  // Row 3 is named before row 2 to show that the position in the list decides, not the order of
  // selection.
  SelectRows(*Form, {3, 2});
  Prompts->Answers = {QStringLiteral("TROIS"), QStringLiteral("00-0C-29-00-00-3"), QStringLiteral("00-0c-29-00-00-33")};
  Form->ChangeAddressItemClick(Form->ChangeAddressItem);
  EXPECT_EQ(Prompts->Asked[0].Caption, QStringLiteral("Renommer un PC"));
  EXPECT_EQ(Prompts->Asked[0].Prompt, QStringLiteral("Nouveau nom du PC :"));
  EXPECT_EQ(Prompts->Asked[0].Default, QStringLiteral("trois"));
  EXPECT_EQ(Prompts->Asked[1].Default, QStringLiteral("00-0C-29-00-00-03"));
  // The rejected text becomes the next default, in place of the row's own MAC, so the user can
  // complete it.
  EXPECT_EQ(Prompts->Asked[2].Default, QStringLiteral("00-0C-29-00-00-3"));
  const TScanRow& Changed = Form->ScanRows->Row(2);
  EXPECT_EQ(Changed.Name, QStringLiteral("TROIS"));
  EXPECT_EQ(MacOf(Changed), QStringLiteral("00-0c-29-00-00-33"));
  EXPECT_EQ(CaptionOf(Changed), QStringLiteral("192.168.0.3"));
  EXPECT_EQ(Form->ScanRows->Row(3).Name, QStringLiteral("quatre"));

  // Cancel on both prompts leaves the row as it was.
  Prompts->Answers = {std::nullopt, std::nullopt};
  Form->ChangeAddressItemClick(Form->ChangeAddressItem);
  EXPECT_EQ(Form->ScanRows->Row(2).Name, QStringLiteral("TROIS"));
  EXPECT_EQ(MacOf(Form->ScanRows->Row(2)), QStringLiteral("00-0c-29-00-00-33"));
}

TEST_F(EditingTest, RenameByDoubleClickAndEmptyName)
{
  SelectRows(*Form, {1});
  // The row's MAC is empty, so Cancel returns an empty text and the asking stops there. The new
  // name is kept all the same, unlike in adding, where a cancelled MAC drops the whole entry.
  Prompts->Answers = {QStringLiteral("sans-mac"), std::nullopt}; // Cancel at the MAC prompt: still no MAC
  Form->ChangeAddressItemClick(Form->ChangeAddressItem);
  EXPECT_EQ(Form->ScanRows->Row(1).Name, QStringLiteral("sans-mac"));
  EXPECT_EQ(MacOf(Form->ScanRows->Row(1)), QString());

  Form->ScanList->clearSelection();
  SelectRows(*Form, {0});
  Prompts->Asked.clear();
  // When renaming, an empty answer is a real value, whereas in adding it means giving up. The
  // double click asks for the name alone, hence a single prompt.
  Prompts->Answers = {QString()}; // OK on an empty field empties the name
  Form->ScanListDblClick(Form->ScanList);
  EXPECT_EQ(Prompts->Asked.size(), 1u);
  EXPECT_EQ(Form->ScanRows->Row(0).Name, QString());

  Form->ScanList->clearSelection();
  // With no row selected the double click does nothing, so the count of prompts stays at 1.
  Form->ScanListDblClick(Form->ScanList);
  EXPECT_EQ(Prompts->Asked.size(), 1u);
}

TEST_F(EditingTest, DeleteRemovesExactlyTheSelectedRows)
{
  // The rows are not adjacent, so removing one shifts the others: indices 0, 2 and 3 are .1, .3
  // and .4, and exactly .2 and .5 must remain.
  SelectRows(*Form, {0, 2, 3});
  Form->DeleteAddressItemClick(Form->DeleteAddressItem);
  EXPECT_EQ(Captions(*Form), (QStringList{"192.168.0.2", "192.168.0.5"}));
  Form->ClearAddressesBtnClick(Form->ClearAddressesBtn);
  EXPECT_EQ(Form->ScanRows->rowCount(), 0);
  // Clearing a list that is already empty must do no harm.
  Form->ClearAddressesItemClick(Form->ClearAddressesItem);
  EXPECT_EQ(Form->ScanRows->rowCount(), 0);
}

TEST_F(EditingTest, PopupItemsFollowTheScanStateAndTheSelection)
{
  // The popup handler sets the items' states, so it has to run before they are read. The order is
  // add, change, delete, clear.
  auto Enabled = [&] {
    Form->ScanListPopupPopup(Form->ScanListPopup);
    return std::vector<bool>{Form->AddAddressItem->isEnabled(), Form->ChangeAddressItem->isEnabled(),
                             Form->DeleteAddressItem->isEnabled(), Form->ClearAddressesItem->isEnabled()};
  };
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, false, false, true}));
  SelectRows(*Form, {1});
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true}));
  // The form takes a disabled scan button as the sign of a running scan, so no real scan is needed
  // here.
  Form->ScanBtn->setEnabled(false); // a scan runs
  EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false, false}));
  // Row 1 is still selected, so it is the scan state that stops both handlers. They must refuse by
  // themselves, not rely on the greyed items.
  Form->ScanListDblClick(Form->ScanList);
  Form->ChangeAddressItemClick(Form->ChangeAddressItem);
  EXPECT_TRUE(Prompts->Asked.empty());
}

// "&Enregistrer" hands the rows to the MAC list in list order; the file gets
// the rows that have both a MAC text and a name.
TEST_F(EditingTest, SaveWritesTheRowsWithMacAndNameInListOrder)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  // A sixth row without an IP address: the save must keep it, as it has a MAC and a name.
  Form->ScanRows->Append({TestRow(QString(), "00-0c-29-aa-bb-cc", "ajouté")});
  Form->ScanListColumnClick(2); // by name: (none), ajouté, cinq, quatre, trois, un
  // The chosen name has no extension, and the file is then read as liste.ini: the save adds it.
  Prompts->SaveAnswers = {std::nullopt, Dir.filePath("liste")};
  Form->SaveBtnClick(Form->SaveBtn); // cancelled: no file
  EXPECT_TRUE(QDir(Dir.path()).isEmpty());
  Form->SaveBtnClick(Form->SaveBtn);
  QFile File(Dir.filePath("liste.ini"));
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  // The row without MAC and name sorts first and is left out. The others follow in the sorted
  // order, each MAC in its own letter case, é as the single Latin-1 byte E9 and lines ending in
  // \r\n.
  EXPECT_EQ(File.readAll(), QByteArray("[mac]\r\n00-0c-29-aa-bb-cc=ajout\xe9\r\n00-0C-29-00-00-05=cinq\r\n"
                                       "00-0C-29-00-00-04=quatre\r\n00-0C-29-00-00-03=trois\r\n"
                                       "00-0C-29-00-00-01=un\r\n"));
}
