#include "VirelocApplication.h"

#include "ProcessEnd.h"
#include "ScanThread.h"
#include "TextForms.h"

#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace vireloc;

std::function<void(const QString&)> TVirelocApplication::ErrorSink;

TVirelocApplication::TVirelocApplication(int& Argc, char** Argv) : QApplication(Argc, Argv)
{
  setApplicationName(QStringLiteral("Vireloc"));
  // The window is in French, and so are Qt's own texts: its file dialog where
  // the desktop offers none, the text fields' menus, the message boxes. The
  // catalogue comes built into the program where the system has none
  // (Windows), else from the system's Qt translations.
  auto* QtTexts = new QTranslator(this);
  if (QtTexts->load(QStringLiteral("qtbase_fr"), QStringLiteral(":/vireloc/translations")) ||
      QtTexts->load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    installTranslator(QtTexts);
  else
    delete QtTexts;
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
    ShowError(Utf8Text(Error.what()));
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
