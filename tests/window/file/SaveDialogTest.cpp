// The save dialog where the desktop offers none: Qt's own, in French, opening
// in the documents folder, and leaving nothing behind.
#include "SaveDialog.h"

#include "DialogTestSupport.h"
#include "Prompts.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using dialogtest::WhenModal;

namespace {

QString Documents() { return dialogtest::Home() + QStringLiteral("/Documents"); }

QFileDialog* FileDialog(QWidget* Modal)
{
  auto* Dialog = qobject_cast<QFileDialog*>(Modal);
  EXPECT_NE(Dialog, nullptr);
  return Dialog;
}

// Types Name into the dialog's name field and presses Enter.
void Choose(QFileDialog* Dialog, const QString& Name)
{
  auto* NameEdit = Dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(NameEdit, nullptr);
  NameEdit->setText(Name);
  QTest::keyClick(NameEdit, Qt::Key_Return);
}

// The files the dialog lists in Folder, once its model has read at least
// Least of them.
QStringList Listed(QFileDialog* Dialog, const QString& Folder, int Least)
{
  auto* Model = Dialog->findChild<QFileSystemModel*>();
  if (!Model)
    return {};
  const QModelIndex Root = Model->index(Folder);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Model->rowCount(Root) >= Least; }));
  QStringList Shown;
  for (int Row = 0; Row < Model->rowCount(Root); ++Row)
    Shown << Model->fileName(Model->index(Row, 0, Root));
  return Shown;
}

class SaveDialogTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    dialogtest::App();
    ASSERT_TRUE(WorkingFolder.isValid());
    // Started elsewhere (a shortcut starts the program in its own folder).
    OldWorkingFolder = QDir::currentPath();
    QDir::setCurrent(WorkingFolder.path());
  }
  void TearDown() override { QDir::setCurrent(OldWorkingFolder); }

  QTemporaryDir WorkingFolder;
  QString OldWorkingFolder;
  TSaveDialog Dialog{nullptr};
};

} // namespace

TEST_F(SaveDialogTest, OpensInDocumentsOffersOnlyMacIniAndThenTheLastName)
{
  for (const char* Name : {"mac.ini", "autre.ini", "liste.txt"}) {
    QFile File(Documents() + u'/' + QString::fromLatin1(Name));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  }
  QDir().mkpath(Documents() + QStringLiteral("/listes"));

  WhenModal([&](QWidget* Modal) {
    QFileDialog* D = FileDialog(Modal);
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(QDir(D->directory()).canonicalPath(), QDir(Documents()).canonicalPath());
    EXPECT_TRUE(D->defaultSuffix().isEmpty());
    EXPECT_TRUE(D->testOption(QFileDialog::DontConfirmOverwrite));
    // The file-type list shows the name alone; mac.ini is the pattern behind it.
    auto* Types = D->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(Types, nullptr);
    ASSERT_EQ(Types->count(), 1);
    EXPECT_EQ(Types->itemText(0), QStringLiteral("Liste d'adresses mac"));
    // Only files named mac.ini are listed (not even greyed out), beside folders.
    EXPECT_EQ(Listed(D, Documents(), 2), (QStringList{"listes", "mac.ini"}));
    Choose(D, QStringLiteral("liste"));
  });
  ASSERT_TRUE(Dialog.Execute());
  EXPECT_EQ(Dialog.FileName, Documents() + QStringLiteral("/liste")); // no suffix added

  // The next save offers the last name; choosing an existing file asks nothing.
  const QString Other = Documents() + QStringLiteral("/listes/mac.ini");
  WhenModal([&](QWidget* Modal) {
    QFileDialog* D = FileDialog(Modal);
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->selectedFiles(), QStringList{Documents() + QStringLiteral("/liste")});
    Choose(D, Other);
  });
  ASSERT_TRUE(Dialog.Execute());
  EXPECT_EQ(Dialog.FileName, Other);

  WhenModal([&](QWidget* Modal) {
    QFileDialog* D = FileDialog(Modal);
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(QDir(D->directory()).canonicalPath(), QDir(Documents() + QStringLiteral("/listes")).canonicalPath());
    D->reject();
  });
  EXPECT_FALSE(Dialog.Execute()); // cancelled: the name stays
  EXPECT_EQ(Dialog.FileName, Other);
}

TEST_F(SaveDialogTest, FirstSaveOpensInTheHomeFolderWhereThereIsNoDocumentsFolder)
{
  ASSERT_TRUE(QDir(Documents()).removeRecursively());
  EXPECT_EQ(Dialog.Setup().Folder, QDir::homePath());
  EXPECT_EQ(QDir::homePath(), dialogtest::Home());
  ASSERT_TRUE(QDir().mkpath(Documents()));
  EXPECT_EQ(Dialog.Setup().Folder, Documents());
}

TEST_F(SaveDialogTest, SpeaksFrenchAndShowsItsColumnsWhole)
{
  WhenModal([&](QWidget* Modal) {
    QFileDialog* D = FileDialog(Modal);
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->windowTitle(), QStringLiteral("Enregistrer sous"));
    auto* Buttons = D->findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(Buttons, nullptr);
    EXPECT_EQ(Buttons->button(QDialogButtonBox::Save)->text().remove(u'&'), QStringLiteral("Enregistrer"));
    EXPECT_EQ(Buttons->button(QDialogButtonBox::Cancel)->text().remove(u'&'), QStringLiteral("Annuler"));
    QStringList Captions;
    for (const char* Name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
      if (auto* Label = D->findChild<QLabel*>(Name))
        Captions << Label->text().remove(u'&');
    EXPECT_EQ(Captions, (QStringList{"Voir dans :", "Nom de fichier :", "Fichiers de type :"}));
    auto* Details = D->findChild<QTreeView*>("treeView");
    ASSERT_NE(Details, nullptr);
    QHeaderView* Header = Details->header();
    for (int Column = 0; Column < Header->count(); ++Column) {
      const QString Caption = Details->model()->headerData(Column, Qt::Horizontal).toString();
      EXPECT_GE(Header->sectionSize(Column), Header->sectionSizeHint(Column)) << Caption.toStdString();
    }
    EXPECT_LE(Header->length(), Details->viewport()->width()); // every column in view
  });
  EXPECT_FALSE(Dialog.Execute());
}

// Qt's dialog would read its history, folders and sidebar from the user's Qt
// settings and write them back when it goes; the program keeps no state
// between runs, whatever another Qt program left there.
TEST_F(SaveDialogTest, NothingOfTheDialogIsReadOrWrittenBetweenRuns)
{
  const QString Seeded = WorkingFolder.filePath(QStringLiteral("ailleurs"));
  ASSERT_TRUE(QDir().mkpath(Seeded));
  const QByteArray Left = "[FileDialog]\nhistory=file://" + QFile::encodeName(Seeded) + "\nlastVisited=file://" +
                          QFile::encodeName(Seeded) + "\nshortcuts=file://" + QFile::encodeName(Seeded) + "\n";
  const QString Settings = dialogtest::Config() + QStringLiteral("/QtProject.conf");
  for (const bool LeftByAnother : {false, true}) {
    SCOPED_TRACE(LeftByAnother ? "settings left by another Qt program" : "no settings");
    QFile::remove(Settings);
    if (LeftByAnother) {
      QFile File(Settings);
      ASSERT_TRUE(File.open(QIODevice::WriteOnly));
      File.write(Left);
    }
    {
      TSaveDialog Saves(nullptr);
      WhenModal([&](QWidget* Modal) {
        QFileDialog* D = FileDialog(Modal);
        ASSERT_NE(D, nullptr);
        EXPECT_FALSE(D->history().contains(Seeded));
        if (auto* Side = D->findChild<QListView*>("sidebar")) {
          for (int Row = 0; Row < Side->model()->rowCount(); ++Row)
            for (const int Role : {int(Qt::ToolTipRole), Qt::UserRole + 1}) // the place's path, its URL
              EXPECT_FALSE(Side->model()->index(Row, 0).data(Role).toString().contains(Seeded));
        }
        Choose(D, QStringLiteral("mac.ini"));
      });
      ASSERT_TRUE(Saves.Execute());
      EXPECT_EQ(Saves.FileName, Documents() + QStringLiteral("/mac.ini"));
    }
    QStringList Kept;
    for (QDirIterator It(dialogtest::Home(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
         It.hasNext();)
      if (const QString Path = It.next(); Path.contains(QStringLiteral("QtProject")) && Path != Settings)
        Kept << Path;
    EXPECT_EQ(Kept, QStringList());
    QFile File(Settings);
    if (LeftByAnother) {
      ASSERT_TRUE(File.open(QIODevice::ReadOnly));
      EXPECT_EQ(File.readAll(), Left);
    } else {
      EXPECT_FALSE(File.exists());
    }
  }
}
