// Shared pieces of the window tests: one application object for the test
// process, scripted prompts, a fake network and waiting for a scan's end.
#pragma once

#include "AddressText.h"
#include "MacScanFormUnit.h"
#include "Prompts.h"
#include "VirelocApplication.h"
#include "platform/FakeNetwork.h"

#include <QPushButton>
#include <QStringList>

#include <deque>
#include <initializer_list>
#include <ostream>
#include <memory>
#include <optional>

namespace uitest {

// The process's application object (created on first use), with the default
// error display redirected into Errors.
TVirelocApplication& App();
QStringList& Errors();

// Answers prompts from a script; records every question.
class TScriptedPrompts final : public TPrompts {
public:
  struct TAsked {
    QString Caption, Prompt, Default;
  };
  // An answer: text confirmed with OK, or nullopt for Cancel (the default comes back).
  std::deque<std::optional<QString>> Answers;
  std::vector<TAsked> Asked;
  std::deque<std::optional<QString>> SaveAnswers; // file names; nullopt: cancelled
  QStringList Notices; // every message box of Notice, in order

  QString InputBox(const QString& Caption, const QString& Prompt, const QString& Default) override;
  bool ExecuteSaveDialog(QString& FileName) override;
  void Notice(const QString& Message) override { Notices.append(Message); }
};

vireloc::TIPv4 Ip(const char* Text);
vireloc::platform::TFakeHost Host(std::uint8_t LastMacByte, const char* Name = "", int DelayMs = 0);

// A fake network installed as both services for the life of the object.
std::shared_ptr<vireloc::platform::TFakeNetwork> InstallFakeNetwork();

// Runs the event loop until ScanBtn is enabled again (a guard of one minute
// against a hang; the test fails then).
bool WaitIdle(TMacScanForm& Form);

// Counts the times ScanBtn went from disabled to enabled.
class TIdleCounter final : public QObject {
public:
  explicit TIdleCounter(QPushButton* Button);
  int Count = 0;
  // The log line count at each return to idle.
  std::vector<int> LogLinesAtIdle;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  QPushButton* Button;
};

QStringList LogLines(const TMacScanForm& Form);
// Rows as "caption|mac|name".
QStringList RowTexts(const TMacScanForm& Form);

// A row from its texts as the list shows them: an empty address for a row
// added by hand; a MAC not in the engine's form is kept as typed.
TScanRow TestRow(const QString& Address, const QString& Mac, const QString& Name);
// The address and MAC cells' texts.
QString CaptionOf(const TScanRow& R);
QString MacOf(const TScanRow& R);
// Selects exactly Rows of the form's result list (the earlier selection cleared).
void SelectRows(TMacScanForm& Form, std::initializer_list<int> Rows);
// The rows' captions, in the list's order.
QStringList Captions(const TMacScanForm& Form);
// What the user sees on hovering Button: its tooltip, once a tooltip event came.
QString HoverText(QPushButton* Button);

// A scan notice as short text: "start A", "end A", "split", "row A MAC NAME",
// "counts SCANNED/MACS/NAMES", "empty A+COUNT".
std::string Describe(const TScanNotice& N);

// A window with no local networks and scripted prompts.
std::unique_ptr<TMacScanForm> NewForm(TScriptedPrompts** Prompts = nullptr);

} // namespace uitest

// Readable QStrings in failure messages.
inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }
