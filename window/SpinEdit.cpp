#include "SpinEdit.h"

#include <limits>

TSpinEdit::TSpinEdit(QWidget* Parent) : QSpinBox(Parent)
{
  setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  setSingleStep(1);
  setValue(0);
  setAccelerated(true);
}
