#include "MacScanFormUnit.h"

#include <QApplication>

int main(int argc, char* argv[])
{
  QApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vireloc"));
  TMacScanForm Form;
  MacScanForm = &Form;
  Form.show();
  return QApplication::exec();
}
