#include "IPAddressEdit.h"

#include "TextForms.h"

#include <QValidator>

using namespace vireloc;

namespace {

// Accepts the beginning of a dotted quad: at most four groups of at most three
// digits, each at most 255. Complete when ParseIPv4 takes it.
class TIPv4Validator final : public QValidator {
public:
  using QValidator::QValidator;
  State validate(QString& Input, int&) const override
  {
    const QStringList Groups = Input.split(u'.');
    if (Groups.size() > 4)
      return Invalid;
    for (const QString& G : Groups) {
      if (G.size() > 3)
        return Invalid;
      for (QChar C : G)
        if (C < u'0' || C > u'9')
          return Invalid;
      if (!G.isEmpty() && G.toInt() > 255)
        return Invalid;
    }
    return ParseAddressText(Input) ? Acceptable : Intermediate;
  }
  void fixup(QString&) const override {}
};

} // namespace

TIPAddressEdit::TIPAddressEdit(TIPv4 Start, QWidget* Parent) : QLineEdit(Parent), Held(Start)
{
  setValidator(new TIPv4Validator(this));
  setMaxLength(15);
  QLineEdit::setText(AddressText(Held));
  connect(this, &QLineEdit::textChanged, this, &TIPAddressEdit::TextEdited);
  connect(this, &QLineEdit::editingFinished, this, &TIPAddressEdit::RestoreText);
}

void TIPAddressEdit::SetAddress(TIPv4 Value)
{
  Held = Value;
  QLineEdit::setText(AddressText(Held));
}

bool TIPAddressEdit::SetAddressText(const QString& Text)
{
  const auto Parsed = ParseAddressText(Text);
  if (!Parsed)
    return false;
  SetAddress(*Parsed);
  return true;
}

void TIPAddressEdit::TextEdited(const QString& Text)
{
  if (const auto Parsed = ParseAddressText(Text))
    Held = *Parsed;
}

void TIPAddressEdit::RestoreText()
{
  const QString Shown = AddressText(Held);
  if (text() != Shown)
    QLineEdit::setText(Shown);
}

// editingFinished is not emitted for an unfinished text; losing focus still
// puts the held address back.
void TIPAddressEdit::focusOutEvent(QFocusEvent* Event)
{
  QLineEdit::focusOutEvent(Event);
  RestoreText();
}
