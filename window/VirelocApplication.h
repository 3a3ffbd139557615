// The application object: title "Vireloc" and the default error display. An
// exception that leaves an event handler is shown in a critical message box
// captioned "Vireloc", and the event loop goes on.
#pragma once

#include <QApplication>

#include <functional>

class TVirelocApplication final : public QApplication {
  Q_OBJECT
public:
  TVirelocApplication(int& Argc, char** Argv);

  bool notify(QObject* Receiver, QEvent* Event) override;

  // Shows Message as the default error display does. Tests replace the sink
  // to collect the messages instead of opening a modal box.
  static void ShowError(const QString& Message);
  static std::function<void(const QString&)> ErrorSink;
};

// Ends the process with Code. Scan threads are never waited for: while any
// still runs, the process ends without running static destructors, which
// those threads may still be using.
[[noreturn]] void EndProcess(int Code);
