/*
 * Opens the real dialogs of TDialogPrompts and works them through their widgets. InputBox and
 * ExecuteSaveDialog block until their dialog closes, so each test first queues its checks and key
 * presses with WhenModal and then makes the call, whose event loop runs them. Many widgets are
 * looked up by object name, so those names are part of what the tests rely on.
 */
#include "Prompts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

void EnsureApplication()
{
  // QApplication keeps using argc and argv for as long as it lives, so they must be static too.
  static int Argc = 1;
  static char Name[] = "vireloc-prompts-test";
  static char* Argv[] = {Name, nullptr};
  static QApplication* App = new QApplication(Argc, Argv); // lives until the process ends
  (void)App;
}

// Runs Act on the modal dialog that the next call opens, once it is shown. A
// dialog that Act leaves open (a failed assertion) is cancelled so that the
// test goes on.
void WhenModal(std::function<void(QWidget*)> Act)
{
  // The timer fires once an event loop runs, which is normally the dialog's own. If no modal
  // dialog is up yet, the same action is queued again. Act is captured by value because the
  // caller's copy is gone by then.
  QTimer::singleShot(0, [Act] {
    QWidget* Modal = QApplication::activeModalWidget();
    if (!Modal) {
      WhenModal(Act);
      return;
    }
    Act(Modal);
    // An Act that confirmed or closed the dialog has hidden it already, and its result must not be
    // replaced by a rejection.
    if (auto* Dialog = qobject_cast<QDialog*>(Modal); Dialog && Dialog->isVisible())
      Dialog->reject();
  });
}

const QString MacPrompt = QStringLiteral(
    "Veuillez saisir l'adresse Mac du PC :\r\n(Format xx-xx-xx-xx-xx-xx)\r\nNe répondez rien pour annuler.");

class Prompts : public ::testing::Test {
protected:
  // Dialogs is constructed before SetUp runs, so for the first test no QApplication exists yet:
  // the constructor of TDialogPrompts must not create widgets.
  void SetUp() override { EnsureApplication(); }
  TDialogPrompts Dialogs{nullptr};
};

} // namespace

TEST_F(Prompts, InputBoxShowsCaptionPromptAndSelectedDefault)
{
  WhenModal([](QWidget* Dialog) {
    EXPECT_EQ(Dialog->windowTitle(), "Adresse Mac du PC");
    auto* Label = Dialog->findChild<QLabel*>("PromptLabel");
    // A failed ASSERT leaves only this lambda, not the test. WhenModal then cancels the dialog and
    // InputBox returns.
    ASSERT_NE(Label, nullptr);
    // The \r\n of MacPrompt must arrive in the label as plain \n.
    EXPECT_EQ(Label->text(), "Veuillez saisir l'adresse Mac du PC :\n(Format xx-xx-xx-xx-xx-xx)\n"
                             "Ne répondez rien pour annuler.");
    // Plain text keeps the label from reading markup in a prompt.
    EXPECT_EQ(Label->textFormat(), Qt::PlainText);
    auto* Edit = Dialog->findChild<QLineEdit*>("ValueEdit");
    ASSERT_NE(Edit, nullptr);
    EXPECT_EQ(Edit->text(), "00-0C-29-3A-4B-5");
    EXPECT_EQ(Edit->selectedText(), Edit->text());
    EXPECT_EQ(Edit->maxLength(), 255);
    auto* Buttons = Dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(Buttons, nullptr);
    EXPECT_TRUE(Buttons->button(QDialogButtonBox::Ok)->isDefault());
    EXPECT_EQ(Buttons->button(QDialogButtonBox::Cancel)->text(), "Annuler");
    // Typing replaces the selected default; Enter confirms.
    QTest::keyClicks(Edit, "00-0c-29-3a-4b-5c");
    QTest::keyClick(Edit, Qt::Key_Return);
  });
  EXPECT_EQ(Dialogs.InputBox("Adresse Mac du PC", MacPrompt, "00-0C-29-3A-4B-5"), "00-0c-29-3a-4b-5c");
}

TEST_F(Prompts, InputBoxGivesTheDefaultBackWhenCancelled)
{
  // Escape, the Cancel button and closing the window must all count as a cancel.
  const std::function<void(QDialog*)> Ways[] = {
      [](QDialog* D) { QTest::keyClick(D->findChild<QLineEdit*>("ValueEdit"), Qt::Key_Escape); },
      [](QDialog* D) { D->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click(); },
      [](QDialog* D) { D->close(); },
  };
  for (const auto& Cancel : Ways) {
    WhenModal([Cancel](QWidget* Dialog) {
      auto* Edit = Dialog->findChild<QLineEdit*>("ValueEdit");
      // The text is changed first, so getting "serveur" back proves that the default is returned
      // and not the content of the field.
      Edit->setText("autre chose");
      Cancel(qobject_cast<QDialog*>(Dialog));
    });
    EXPECT_EQ(Dialogs.InputBox("Renommer un PC", "Nouveau nom du PC :", "serveur"), "serveur");
  }
}

TEST_F(Prompts, InputBoxTakesAtMost255Characters)
{
  WhenModal([](QWidget* Dialog) {
    auto* Edit = Dialog->findChild<QLineEdit*>("ValueEdit");
    Edit->clear();
    // 300 characters are typed and the field stops at 255; the surplus is dropped without an
    // error.
    QTest::keyClicks(Edit, QString(300, QLatin1Char('a')));
    QTest::keyClick(Edit, Qt::Key_Return);
  });
  EXPECT_EQ(Dialogs.InputBox("Nom du PC", "Veuillez saisir le nom du PC :", ""), QString(255, QLatin1Char('a')));
}

TEST_F(Prompts, InputBoxRefusesWhatTheFileCannotHoldAndStaysOpen)
{
  const struct {
    QString Typed;
    QString Fault;
    const char* Says;
  } Cases[] = {
      {QStringLiteral("Caf€ du coin"), QStringLiteral("€"), "Latin-1"},
      {QStringLiteral("PC 😀"), QStringLiteral("😀"), "Latin-1"},
      {QStringLiteral("deux\tmots"), QStringLiteral("\t"), "caractère de contrôle"},
      {QStringLiteral("ligne\nsuivante"), QStringLiteral("\n"), "caractère de contrôle"},
  };
  for (const auto& Case : Cases) {
    // Capturing Case by reference works because InputBox returns only after the action has run,
    // within the same turn of the loop.
    WhenModal([&Case](QWidget* Dialog) {
      auto* Edit = Dialog->findChild<QLineEdit*>("ValueEdit");
      auto* Error = Dialog->findChild<QLabel*>("ErrorLabel");
      // setText puts in the tab and the line break directly; a Tab key press would move the focus
      // instead.
      Edit->setText(Case.Typed);
      QTest::keyClick(Edit, Qt::Key_Return);
      EXPECT_TRUE(Dialog->isVisible());
      EXPECT_TRUE(Error->isVisibleTo(Dialog));
      EXPECT_TRUE(Error->text().contains(QString::fromUtf8(Case.Says))) << Error->text().toStdString();
      // The offending character alone is selected, ready to be typed over. The emoji takes two
      // UTF-16 units and both must be selected.
      EXPECT_EQ(Edit->selectedText(), Case.Fault);
      // The dialog has to accept a corrected text after a refusal, without being opened again.
      Edit->setText(QStringLiteral("Café Noël")); // Latin-1 letters are fine
      QTest::keyClick(Edit, Qt::Key_Return);
    });
    EXPECT_EQ(Dialogs.InputBox("Nom du PC", "Veuillez saisir le nom du PC :", ""), QStringLiteral("Café Noël"));
  }
}

TEST_F(Prompts, SaveDialogOffersOnlyMacIniAndRemembersTheName)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  // Opening for writing creates the files, empty. Only the first should pass the filter: autre.ini
  // shares its extension and liste.txt shares neither.
  for (const char* Name : {"mac.ini", "autre.ini", "liste.txt"}) {
    QFile File(Dir.filePath(Name));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  }
  const QString Chosen = Dir.filePath("liste");

  WhenModal([&](QWidget* Widget) {
    auto* Dialog = qobject_cast<QFileDialog*>(Widget);
    ASSERT_NE(Dialog, nullptr);
    EXPECT_EQ(Dialog->acceptMode(), QFileDialog::AcceptSave);
    // The file-type list shows the name alone; mac.ini is the pattern behind it.
    auto* Types = Dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(Types, nullptr);
    ASSERT_EQ(Types->count(), 1);
    EXPECT_EQ(Types->itemText(0), QStringLiteral("Liste d'adresses mac"));
    EXPECT_TRUE(Types->isVisibleTo(Dialog));
    EXPECT_TRUE(Dialog->defaultSuffix().isEmpty());
    EXPECT_TRUE(Dialog->testOption(QFileDialog::DontConfirmOverwrite));
    // Only files named mac.ini are listed (not even greyed out).
    Dialog->setDirectory(Dir.path());
    auto* Model = Dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(Model, nullptr);
    const QModelIndex Root = Model->index(Dir.path());
    // QFileSystemModel reads folders in the background, so the rows appear some time after
    // setDirectory.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Model->rowCount(Root) >= 1; }));
    QStringList Shown;
    for (int Row = 0; Row < Model->rowCount(Root); ++Row) {
      Shown << Model->fileName(Model->index(Row, 0, Root));
    }
    EXPECT_EQ(Shown, QStringList{"mac.ini"});
    // The user types a name without extension and presses Enter.
    auto* NameEdit = Dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(NameEdit, nullptr);
    NameEdit->setText("liste");
    QTest::keyClick(NameEdit, Qt::Key_Return);
  });
  QString FileName;
  ASSERT_TRUE(Dialogs.ExecuteSaveDialog(FileName));
  // The name comes back without .ini because adding it is left to the save. The dialog creates no
  // file, so "liste" still does not exist.
  EXPECT_EQ(FileName, Chosen); // no suffix added

  // The next save offers the last name; choosing an existing file asks nothing.
  WhenModal([&](QWidget* Widget) {
    auto* Dialog = qobject_cast<QFileDialog*>(Widget);
    // The same Dialogs object serves both calls, and it is what carries the last name over.
    EXPECT_EQ(Dialog->selectedFiles(), QStringList{Chosen});
    auto* NameEdit = Dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(NameEdit, nullptr);
    // This file exists. A confirmation box would keep the call from returning at once with the
    // name.
    NameEdit->setText("mac.ini");
    QTest::keyClick(NameEdit, Qt::Key_Return);
  });
  ASSERT_TRUE(Dialogs.ExecuteSaveDialog(FileName));
  EXPECT_EQ(FileName, Dir.filePath("mac.ini"));

  // Cancel: false, the name given is left alone.
  WhenModal([](QWidget* Widget) { qobject_cast<QDialog*>(Widget)->reject(); });
  // A value set beforehand shows whether a cancelled dialog writes to its output.
  QString Untouched = "inchangé";
  EXPECT_FALSE(Dialogs.ExecuteSaveDialog(Untouched));
  EXPECT_EQ(Untouched, "inchangé");
}

// fontconfig keeps its configuration for the life of the process: not a leak
// of ours, but LeakSanitizer reports it.
extern "C" const char* __lsan_default_suppressions();
// LeakSanitizer finds this hook by its exact name, hence the C linkage and the place outside the
// unnamed namespace. Leaks whose stack passes through the named library are left out of the
// report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
