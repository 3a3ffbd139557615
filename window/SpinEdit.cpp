#include "SpinEdit.h"

#include <QLocale>

#include <limits>

TSpinEdit::TSpinEdit(QWidget* Parent) : QSpinBox(Parent)
{
  // Plain ASCII digits whatever the system's locale, as the window's other
  // numbers: under fa_IR, ar_EG or bn_BD the field would otherwise show and
  // take digits that the thread count is not read from.
  setLocale(QLocale::c());
  setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  setSingleStep(1);
  setValue(0);
  setAccelerated(true);
}

void TSpinEdit::fixup(QString& Input) const
{
  bool IsInt = false;
  (void)Input.trimmed().toInt(&IsInt);
  if (!IsInt)
    Input = QStringLiteral("0");
}
