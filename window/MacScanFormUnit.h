// The main window (placeholder until the window lands).
#pragma once

#include <QWidget>

class TMacScanForm : public QWidget {
  Q_OBJECT
public:
  explicit TMacScanForm(QWidget* Parent = nullptr);
};

extern TMacScanForm* MacScanForm;
