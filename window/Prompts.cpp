#include "Prompts.h"

#include "Latin1Text.h"
#include "SaveDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int MaxInputLength = 255;

// Where Text holds the first character that the MAC list file cannot take
// (outside Latin-1, or a control character such as a line break or a tab),
// with its length in UTF-16 units; nothing when there is none.
struct TBadChar {
  qsizetype At = -1;
  qsizetype Length = 0;
  bool Control = false;
};

TBadChar FindBadChar(const QString& Text)
{
  for (qsizetype I = 0; I < Text.size(); ++I) {
    const char16_t U = Text[I].unicode();
    if (vireloc::common::IsControlCode(U))
      return {I, 1, true};
    if (!vireloc::common::IsLatin1Code(U)) {
      const bool Pair = Text[I].isHighSurrogate() && I + 1 < Text.size() && Text[I + 1].isLowSurrogate();
      return {I, Pair ? 2 : 1, false};
    }
  }
  return {};
}

// The text prompt: a caption, a prompt of one or more lines, a one-line field.
class TInputDialog final : public QDialog {
public:
  TInputDialog(QWidget* Owner, const QString& Caption, const QString& Prompt, const QString& Default) : QDialog(Owner)
  {
    setWindowTitle(Caption);
    setModal(true);

    QString Lines = Prompt;
    Lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    PromptLabel = new QLabel(Lines, this);
    PromptLabel->setObjectName(QStringLiteral("PromptLabel"));
    PromptLabel->setTextFormat(Qt::PlainText);

    Edit = new QLineEdit(this);
    Edit->setObjectName(QStringLiteral("ValueEdit"));
    Edit->setMaxLength(MaxInputLength);
    Edit->setText(Default);
    Edit->selectAll();
    Edit->setMinimumWidth(Edit->fontMetrics().averageCharWidth() * 48);
    PromptLabel->setBuddy(Edit);

    ErrorLabel = new QLabel(this);
    ErrorLabel->setObjectName(QStringLiteral("ErrorLabel"));
    ErrorLabel->setTextFormat(Qt::PlainText);
    ErrorLabel->setWordWrap(true);
    ErrorLabel->setStyleSheet(QStringLiteral("color: #b00020;"));
    ErrorLabel->hide();

    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* Ok = Buttons->button(QDialogButtonBox::Ok);
    Ok->setText(QStringLiteral("OK"));
    Ok->setDefault(true);
    Buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annuler"));
    connect(Buttons, &QDialogButtonBox::accepted, this, &TInputDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &TInputDialog::reject);

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(PromptLabel);
    Layout->addWidget(Edit);
    Layout->addWidget(ErrorLabel);
    Layout->addWidget(Buttons);
    Layout->setSizeConstraint(QLayout::SetFixedSize);
    Edit->setFocus();
  }

  QString Text() const { return Edit->text(); }

  // OK: only text the MAC list file can hold leaves the dialog; otherwise the
  // dialog stays open, says why and selects the character at fault.
  void accept() override
  {
    const QString Value = Edit->text();
    const TBadChar Bad = FindBadChar(Value);
    if (Bad.At < 0) {
      QDialog::accept();
      return;
    }
    if (Bad.Control)
      ErrorLabel->setText(QStringLiteral("Le texte contient un caractère de contrôle (tabulation, saut de "
                                         "ligne…) qui ne peut pas être enregistré. Modifiez le texte ou "
                                         "cliquez sur Annuler."));
    else
      ErrorLabel->setText(QStringLiteral("Le caractère « %1 » ne peut pas être enregistré : seuls les "
                                         "caractères Latin-1 (alphabet latin d'Europe de l'Ouest) sont "
                                         "permis. Modifiez le texte ou cliquez sur Annuler.")
                              .arg(Value.mid(Bad.At, Bad.Length)));
    ErrorLabel->setMaximumWidth(Edit->width());
    ErrorLabel->show();
    Edit->setFocus();
    Edit->setSelection(static_cast<int>(Bad.At), static_cast<int>(Bad.Length));
  }

private:
  QLabel* PromptLabel = nullptr;
  QLineEdit* Edit = nullptr;
  QLabel* ErrorLabel = nullptr;
};

} // namespace

TDialogPrompts::TDialogPrompts(QWidget* O, TSaveDialog& Save) : Owner(O), SaveDialog(Save) {}

QString TDialogPrompts::InputBox(const QString& Caption, const QString& Prompt, const QString& Default)
{
  TInputDialog Dialog(Owner, Caption, Prompt, Default);
  return Dialog.exec() == QDialog::Accepted ? Dialog.Text() : Default;
}

bool TDialogPrompts::ExecuteSaveDialog(QString& FileName)
{
  if (!SaveDialog.Execute())
    return false;
  FileName = SaveDialog.FileName;
  return true;
}

void TDialogPrompts::Notice(const QString& Message)
{
  QMessageBox Box(QMessageBox::Warning, QStringLiteral("Vireloc"), Message, QMessageBox::Ok, Owner);
  Box.exec();
}
