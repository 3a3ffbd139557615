// Placeholder until the dialogs land.
#include "Prompts.h"

TDialogPrompts::TDialogPrompts(QWidget* O) : Owner(O) {}
QString TDialogPrompts::InputBox(const QString&, const QString&, const QString& Default) { return Default; }
bool TDialogPrompts::ExecuteSaveDialog(QString&) { return false; }
