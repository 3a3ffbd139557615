#include "MacScanFormUnit.h"

TMacScanForm* MacScanForm = nullptr;

TMacScanForm::TMacScanForm(QWidget* Parent) : QWidget(Parent)
{
  setWindowTitle(QStringLiteral("Vireloc - Logiciel exp\u00e9rimental"));
}
