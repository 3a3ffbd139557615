#include "SpinEdit.h"

#include <limits>

TSpinEdit::TSpinEdit(QWidget* Parent) : QSpinBox(Parent)
{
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
