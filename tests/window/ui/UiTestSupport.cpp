/*
 * Lets the window tests drive a form without a user, real dialogs or a real network. NewForm makes
 * sure the one application object exists, then builds a form that sees no local adapters and takes
 * its prompts from a script. After a test starts a scan, WaitIdle turns the event loop until the
 * scan button is enabled again, and the text helpers turn the log, rows and notices into strings
 * to compare. The application object and the error list are shared by the whole process, so errors
 * from one test stay in the list for the next unless a test clears it.
 */
#include "UiTestSupport.h"

#include "TextForms.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QTableView>

#include <gtest/gtest.h>

using namespace vireloc;

namespace uitest {

namespace {

std::unique_ptr<TVirelocApplication> Instance;

// Ends the application object after the last test.
class TAppEnvironment final : public ::testing::Environment {
public:
  // Destroys the application while main still runs, not among the static destructors, whose order
  // across source files is not fixed.
  void TearDown() override { Instance.reset(); }
};
// The initialiser registers the environment before the tests start; GoogleTest takes ownership of
// the pointer.
const auto* const Registered = ::testing::AddGlobalTestEnvironment(new TAppEnvironment);

} // namespace

TVirelocApplication& App()
{
  // Qt needs argc and argv to outlive the application object, hence the static storage.
  static int Argc = 1;
  static char Name[] = "vireloc-ui-tests";
  static char* Argv[] = {Name, nullptr};
  if (!Instance) {
    Instance = std::make_unique<TVirelocApplication>(Argc, Argv);
    TVirelocApplication::ErrorSink = [](const QString& Message) { Errors().append(Message); };
  }
  return *Instance;
}

QStringList& Errors()
{
  static QStringList List;
  return List;
}

QString TScriptedPrompts::InputBox(const QString& Caption, const QString& Prompt, const QString& Default)
{
  // Recorded before the script is consulted, so a question without a scripted answer is in Asked
  // too.
  Asked.push_back({Caption, Prompt, Default});
  if (Answers.empty())
    return Default;
  std::optional<QString> Answer = Answers.front();
  Answers.pop_front();
  // A scripted text of 300 characters comes back as its first 255; Cancel returns Default uncut,
  // as an empty script does.
  return Answer ? Answer->left(255) : Default;
}

bool TScriptedPrompts::ExecuteSaveDialog(QString& FileName)
{
  // An empty script and a scripted nullopt both mean Cancel and leave FileName untouched, but the
  // nullopt is used up so that the next call gets the next answer.
  if (SaveAnswers.empty() || !SaveAnswers.front()) {
    if (!SaveAnswers.empty())
      SaveAnswers.pop_front();
    return false;
  }
  FileName = *SaveAnswers.front();
  SaveAnswers.pop_front();
  return true;
}

TIPv4 Ip(const char* Text) { return ParseIPv4(Text).value(); }

vireloc::platform::TFakeHost Host(std::uint8_t LastMacByte, const char* Name, int DelayMs)
{
  return {{0x02, 0x00, 0x5E, 0x10, 0x00, LastMacByte}, Name, std::chrono::milliseconds(DelayMs)};
}

std::shared_ptr<vireloc::platform::TFakeNetwork> InstallFakeNetwork()
{
  auto Net = std::make_shared<vireloc::platform::TFakeNetwork>();
  vireloc::platform::InstallArpService(Net);
  vireloc::platform::InstallNameService(Net);
  return Net;
}

bool WaitIdle(TMacScanForm& Form)
{
  QElapsedTimer Guard;
  Guard.start();
  // An enabled button ends the loop at once, so the scan must have disabled it before this is
  // called.
  while (!Form.ScanBtn->isEnabled() && Guard.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  // Let any notice still queued (there should be none) show itself.
  QCoreApplication::processEvents();
  return Form.ScanBtn->isEnabled();
}

TIdleCounter::TIdleCounter(QPushButton* B) : Button(B) { Button->installEventFilter(this); }

bool TIdleCounter::eventFilter(QObject* Watched, QEvent* Event)
{
  // Qt sends EnabledChange after the change, so isEnabled() gives the new state and disabling is
  // not counted.
  if (Watched == Button && Event->type() == QEvent::EnabledChange && Button->isEnabled()) {
    ++Count;
    auto* Form = qobject_cast<TMacScanForm*>(Button->window());
    LogLinesAtIdle.push_back(Form ? static_cast<int>(LogLines(*Form).size()) : -1);
  }
  return false;
}

QStringList LogLines(const TMacScanForm& Form)
{
  const QString Text = Form.ThreadInfo->toPlainText();
  // Splitting an empty text would give one empty line instead of none.
  return Text.isEmpty() ? QStringList() : Text.split(u'\n');
}

QStringList RowTexts(const TMacScanForm& Form)
{
  QStringList Rows;
  for (const TScanRow& R : Form.ScanRows->AllRows())
    Rows.append(CaptionOf(R) + u'|' + MacOf(R) + u'|' + R.Name);
  return Rows;
}

TScanRow TestRow(const QString& Address, const QString& Mac, const QString& Name)
{
  TScanRow R;
  if (!Address.isEmpty()) {
    R.HasAddress = true;
    R.Address = vireloc::ParseIPv4(Address.toStdString()).value();
  }
  R.Mac = vireloc::ParseMac(Mac.toStdString());
  // Only a MAC that parses but is written differently from MacText's form is kept as typed.
  if (R.Mac && MacText(*R.Mac) != Mac)
    R.TypedMac = Mac;
  R.Name = Name;
  return R;
}

QString CaptionOf(const TScanRow& R) { return TScanListModel::CellText(R, TScanListModel::IpColumn); }
QString MacOf(const TScanRow& R) { return TScanListModel::CellText(R, TScanListModel::MacColumn); }

std::unique_ptr<TMacScanForm> NewForm(TScriptedPrompts** Prompts)
{
  // Qt needs the application object before the first widget is built.
  App();
  auto Form = std::make_unique<TMacScanForm>(nullptr, [] {
    return std::optional<std::vector<vireloc::platform::TLocalAdapter>>(
        std::vector<vireloc::platform::TLocalAdapter>{});
  });
  auto Scripted = std::make_unique<TScriptedPrompts>();
  if (Prompts)
    *Prompts = Scripted.get();
  Form->SetPrompts(std::move(Scripted));
  return Form;
}

void SelectRows(TMacScanForm& Form, std::initializer_list<int> Rows)
{
  // The Select flag below only adds to the selection, so earlier rows must go first.
  Form.ScanList->clearSelection();
  for (int R : Rows)
    Form.ScanList->selectionModel()->select(Form.ScanRows->index(R, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QStringList Captions(const TMacScanForm& Form)
{
  QStringList C;
  for (const TScanRow& R : Form.ScanRows->AllRows())
    C.append(CaptionOf(R));
  return C;
}

QString HoverText(QPushButton* Button)
{
  QHelpEvent Hover(QEvent::ToolTip, QPoint(2, 2), Button->mapToGlobal(QPoint(2, 2)));
  // Delivered synchronously, so a tooltip set in answer to this event is in place when it is read.
  QCoreApplication::sendEvent(Button, &Hover);
  return Button->toolTip();
}

std::string Describe(const TScanNotice& N)
{
  switch (N.Kind) {
  case TScanNotice::Started:
    return "start " + std::to_string(N.Address);
  case TScanNotice::Ended:
    return "end " + std::to_string(N.Address);
  case TScanNotice::Idle:
    return "idle";
  case TScanNotice::Result:
    return "row " + std::to_string(N.Address) + " " + (N.Mac ? vireloc::MacBytesToString(*N.Mac) : std::string()) +
           " " + N.Name;
  case TScanNotice::Counts:
    return "counts " + std::to_string(N.Count) + "/" + std::to_string(N.Macs) + "/" + std::to_string(N.Names);
  case TScanNotice::EmptyRows:
    return "empty " + std::to_string(N.Address) + "+" + std::to_string(N.Count);
  }
  return "?";
}

} // namespace uitest

// Leaks that LeakSanitizer reports in the test processes and that are not
// ours: fontconfig keeps its configuration for the life of the process, and an
// exception from a click handler (the default error display's case) unwinds
// through Qt frames built without exception cleanups, so the guard pointer of
// QAbstractButton::click is never released.
extern "C" const char* __lsan_default_suppressions();
// LeakSanitizer looks this function up by its unmangled name, hence the C linkage.
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libfontconfig.so\n"
         "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n";
}
