// The thread count field: a whole number in ASCII digits on every locale,
// stepped by 1 with up and down buttons, over the whole signed 32-bit range
// (no bound of its own). A text that is not a whole number (an emptied field,
// a lone sign) reads as 0 when the field takes it, on leaving the field as on
// Enter, rather than bringing back the previous value.
#pragma once

#include <QSpinBox>

class TSpinEdit final : public QSpinBox {
  Q_OBJECT
public:
  explicit TSpinEdit(QWidget* Parent = nullptr);

protected:
  void fixup(QString& Input) const override;
};
