// The application object: title "Vireloc", Qt's own texts in French and the
// default error display. An exception that leaves an event handler is shown in
// a critical message box captioned "Vireloc", and the event loop goes on.
#pragma once

#include <QApplication>

#include <functional>
#include <type_traits>
#include <utility>

class TVirelocApplication final : public QApplication {
  Q_OBJECT
public:
  TVirelocApplication(int& Argc, char** Argv);

  bool notify(QObject* Receiver, QEvent* Event) override;

  // Shows Message as the default error display does. Tests replace the sink
  // to collect the messages instead of opening a modal box.
  static void ShowError(const QString& Message);
  static std::function<void(const QString&)> ErrorSink;

  // Runs Body; an exception leaving it is shown by the default error display.
  static void Run(const std::function<void()>& Body);
};

// A handler for a Qt connection or event filter: an exception leaving it is
// shown at once, inside the handler, since Qt's own frames must never be
// unwound by an exception (they would leak what they hold).
template <class THandler>
auto Guarded(THandler Handler)
{
  // Constrained, so that Qt passes it only the signal's arguments it takes.
  return [Handler = std::move(Handler)](auto&&... Args) requires std::is_invocable_v<const THandler&, decltype(Args)...>
  {
    TVirelocApplication::Run([&] { Handler(std::forward<decltype(Args)>(Args)...); });
  };
}

// Ends the process with Code. Scan threads are never waited for: while any
// still runs, the process ends without running static destructors, which
// those threads may still be using.
[[noreturn]] void EndProcess(int Code);
