#include "VirelocApplication.h"

#include "ProcessEnd.h"
#include "ScanThread.h"

#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace vireloc;

std::function<void(const QString&)> TVirelocApplication::ErrorSink;

TVirelocApplication::TVirelocApplication(int& Argc, char** Argv) : QApplication(Argc, Argv)
{
  setApplicationName(QStringLiteral("Vireloc"));
}

bool TVirelocApplication::notify(QObject* Receiver, QEvent* Event)
{
  // The last resort: handlers are guarded themselves (Guarded).
  bool Handled = false;
  Run([&] { Handled = QApplication::notify(Receiver, Event); });
  return Handled;
}

void TVirelocApplication::Run(const std::function<void()>& Body)
{
  try {
    Body();
  } catch (const std::exception& Error) {
    ShowError(QString::fromUtf8(Error.what()));
  } catch (...) {
    ShowError(QStringLiteral("Erreur inconnue"));
  }
}

void TVirelocApplication::ShowError(const QString& Message)
{
  if (ErrorSink) {
    ErrorSink(Message);
    return;
  }
  QMessageBox Box(QMessageBox::Critical, QStringLiteral("Vireloc"), Message, QMessageBox::Ok,
                  QApplication::activeWindow());
  Box.exec();
}

void EndProcess(int Code)
{
  if (LiveScanThreads() > 0) {
    std::fflush(nullptr);
    vireloc::common::EndProcessAtOnce(Code);
  }
  std::exit(Code);
}
