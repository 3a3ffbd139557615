/*
 * Runs the program's real input dialog and checks what it shows, accepts, refuses and returns.
 * InputBox blocks while its dialog is open, so each test first hands WhenModal the steps to
 * perform on that dialog, then calls InputBox and compares the returned text. Those steps must end
 * by closing the dialog, or the call does not return. The last test opens no dialog and checks the
 * installed French translations instead.
 */
#include "Prompts.h"

#include "DialogTestSupport.h"
#include "SaveDialog.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

using dialogtest::WhenModal;

namespace {

// The line ends are \r\n here, while the label is expected to show them as \n alone.
const QString MacPrompt = QStringLiteral(
    "Veuillez saisir l'adresse Mac du PC :\r\n(Format xx-xx-xx-xx-xx-xx)\r\nNe répondez rien pour annuler.");

class Prompts : public ::testing::Test {
protected:
  // GoogleTest constructs the fixture's members before SetUp runs, so Saves and Dialogs are built
  // before this call to App().
  void SetUp() override { dialogtest::App(); }
  // Declared ahead of Dialogs, which is constructed with it and is destroyed first.
  TSaveDialog Saves{nullptr};
  TDialogPrompts Dialogs{nullptr, Saves};
};

} // namespace

TEST_F(Prompts, InputBoxShowsCaptionPromptAndSelectedDefault)
{
  WhenModal([](QWidget* Dialog) {
    EXPECT_EQ(Dialog->windowTitle(), "Adresse Mac du PC");
    auto* Label = Dialog->findChild<QLabel*>("PromptLabel");
    ASSERT_NE(Label, nullptr);
    EXPECT_EQ(Label->text(), "Veuillez saisir l'adresse Mac du PC :\n(Format xx-xx-xx-xx-xx-xx)\n"
                             "Ne répondez rien pour annuler.");
    EXPECT_EQ(Label->textFormat(), Qt::PlainText);
    auto* Edit = Dialog->findChild<QLineEdit*>("ValueEdit");
    ASSERT_NE(Edit, nullptr);
    // The default is one character short of a full MAC: the box shows it as given, since checking
    // the format is not its work.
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
  // The text comes back as typed, lower-case letters included.
  EXPECT_EQ(Dialogs.InputBox("Adresse Mac du PC", MacPrompt, "00-0C-29-3A-4B-5"), "00-0c-29-3a-4b-5c");
}

TEST_F(Prompts, InputBoxGivesTheDefaultBackWhenCancelled)
{
  // Escape, the Annuler button and closing the window must all count as the same cancel.
  const std::function<void(QDialog*)> Ways[] = {
      [](QDialog* D) { QTest::keyClick(D->findChild<QLineEdit*>("ValueEdit"), Qt::Key_Escape); },
      [](QDialog* D) { D->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click(); },
      [](QDialog* D) { D->close(); },
  };
  for (const auto& Cancel : Ways) {
    WhenModal([Cancel](QWidget* Dialog) {
      auto* Edit = Dialog->findChild<QLineEdit*>("ValueEdit");
      // The field is changed before cancelling, so a box that returned the edited text would fail
      // the comparison with "serveur".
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
    // Keys are sent one by one, so the limit is met while typing: of 300 letters the first 255
    // stay and the other 45 are dropped.
    QTest::keyClicks(Edit, QString(300, QLatin1Char('a')));
    QTest::keyClick(Edit, Qt::Key_Return);
  });
  EXPECT_EQ(Dialogs.InputBox("Nom du PC", "Veuillez saisir le nom du PC :", ""), QString(255, QLatin1Char('a')));
}

TEST_F(Prompts, InputBoxRefusesWhatTheFileCannotHoldAndStaysOpen)
{
  const struct {
    QString Typed;
    // The exact text the box must select after refusing. The emoji takes two UTF-16 units, so the
    // selection has to cover both.
    QString Fault;
    const char* Says;
  } Cases[] = {
      {QStringLiteral("Caf€ du coin"), QStringLiteral("€"), "Latin-1"},
      {QStringLiteral("PC 😀"), QStringLiteral("😀"), "Latin-1"},
      {QStringLiteral("deux\tmots"), QStringLiteral("\t"), "caractère de contrôle"},
      {QStringLiteral("ligne\nsuivante"), QStringLiteral("\n"), "caractère de contrôle"},
  };
  for (const auto& Case : Cases) {
    WhenModal([&Case](QWidget* Dialog) {
      auto* Edit = Dialog->findChild<QLineEdit*>("ValueEdit");
      auto* Error = Dialog->findChild<QLabel*>("ErrorLabel");
      Edit->setText(Case.Typed);
      QTest::keyClick(Edit, Qt::Key_Return);
      // Enter on a refused text must leave the dialog open with the reason shown.
      EXPECT_TRUE(Dialog->isVisible());
      EXPECT_TRUE(Error->isVisibleTo(Dialog));
      EXPECT_TRUE(Error->text().contains(QString::fromUtf8(Case.Says))) << Error->text().toStdString();
      EXPECT_EQ(Edit->selectedText(), Case.Fault);
      // é is U+00E9 and ë U+00EB, both below U+0100, whereas € is U+20AC. This second, valid
      // answer also lets InputBox return.
      Edit->setText(QStringLiteral("Café Noël")); // Latin-1 letters are fine
      QTest::keyClick(Edit, Qt::Key_Return);
    });
    EXPECT_EQ(Dialogs.InputBox("Nom du PC", "Veuillez saisir le nom du PC :", ""), QStringLiteral("Café Noël"));
  }
}

// Qt's own texts (its file dialog where the desktop offers none, the text
// fields' menus, message boxes) are French like the window's, on Windows from
// the catalogue built into the program.
TEST_F(Prompts, QtsOwnTextsAreFrench)
{
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), QStringLiteral("Enregistrer sous"));
  EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Paste"), QStringLiteral("Co&ller"));
}
