// The thread count field: a whole number stepped by 1 with up and down
// buttons, over the whole signed 32-bit range (no bound of its own).
#pragma once

#include <QSpinBox>

class TSpinEdit final : public QSpinBox {
  Q_OBJECT
public:
  explicit TSpinEdit(QWidget* Parent = nullptr);
};
