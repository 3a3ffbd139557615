// Scans from the window against a fake network: log lines, counters, rows,
// filters, the single-address probe and the return to idle.
#include "UiTestSupport.h"

#include "IPAddressEdit.h"
#include "ScanThread.h"
#include "SpinEdit.h"
#include "SubnetSplit.h"
#include "ThreadCreationFailures.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <system_error>

using namespace vireloc;

using namespace uitest;

namespace {

// 192.168.0.0/24 with a named host, a host without a name and a named host
// further on; every other address is silent.
class ScanTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    Form = NewForm(&Prompts);
    Form->show();
    Net = InstallFakeNetwork();
    Net->AddHost(Ip("192.168.0.10"), Host(0x10, "pc-dix"));
    Net->AddHost(Ip("192.168.0.5"), Host(0x05));
    Net->AddHost(Ip("192.168.0.200"), Host(0xC8, "imprimante"));
    Errors().clear();
  }
  void TearDown() override { EXPECT_TRUE(WaitIdle(*Form)); }

  void Scan(int Threads)
  {
    Form->ThreadsEdit->setValue(Threads);
    QTest::mouseClick(Form->ScanBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitIdle(*Form));
  }
  QStringList Counters() const
  {
    return {Form->ThreadCountLbl->text(), Form->IPCountLbl->text(), Form->MacCountLbl->text(),
            Form->NameCountLbl->text()};
  }

  std::unique_ptr<TMacScanForm> Form;
  TScriptedPrompts* Prompts = nullptr;
  std::shared_ptr<vireloc::platform::TFakeNetwork> Net;
};

} // namespace

TEST_F(ScanTest, OneThreadScanLogsCountsAndListsNamedHosts)
{
  Form->ScanRows->Append({TestRow(QString(), "00-11-22-33-44-55", "old")});
  Form->ThreadInfo->appendPlainText("old line");
  Net->AddHost(Ip("192.168.0.254"), Host(0xFE, "passerelle")); // the subnet's last host address
  TIdleCounter Idle(Form->ScanBtn);

  Scan(0);
  EXPECT_EQ(LogLines(*Form), (QStringList{"Thread démarré 192.168.0.1 - 192.168.0.255 (254 IPs)",
                                          "Thread terminé 192.168.0.1 - 192.168.0.255"}));
  EXPECT_EQ(Counters(), (QStringList{"0", "254", "4", "3"}));
  EXPECT_EQ(
      (std::vector<std::int32_t>{Form->ActiveThreadCount(), Form->ScannedCount(), Form->MacCount(), Form->NameCount()}),
      (std::vector<std::int32_t>{0, 254, 4, 3}));
  // Counted labels keep their right edge at 553.
  EXPECT_EQ(Form->IPCountLbl->geometry().right() + 1, 553);
  EXPECT_EQ(RowTexts(*Form),
            (QStringList{"192.168.0.10|02-00-5E-10-00-10|pc-dix", "192.168.0.200|02-00-5E-10-00-C8|imprimante",
                         "192.168.0.254|02-00-5E-10-00-FE|passerelle"}));
  EXPECT_EQ(Form->ScanRows->Row(1).Address, Ip("192.168.0.200"));
  EXPECT_EQ(Idle.Count, 1);
  for (QPushButton* B : {Form->ScanBtn, Form->SaveBtn, Form->ScanIPBtn, Form->ClearAddressesBtn})
    EXPECT_TRUE(B->isEnabled());
}

TEST_F(ScanTest, ThreadCountsBelowTwoGiveOneThread)
{
  for (int Threads : {1, -3}) {
    Scan(Threads);
    EXPECT_EQ(LogLines(*Form).size(), 2) << Threads;
  }
}

TEST_F(ScanTest, SharesStartInOrderAndTheEndSortsByTheCurrentOrder)
{
  Form->ScanListColumnClick(0); // "IP" again: descending
  Form->MaskEdit->SetAddressText("255.255.255.248"); // 192.168.0.1 .. .6
  Form->ShowMacLess->setChecked(true);
  Form->ShowNameLess->setChecked(true);
  Scan(3);
  const QStringList Log = LogLines(*Form);
  EXPECT_EQ(Log.filter("Thread démarré"), (QStringList{"Thread démarré 192.168.0.1 - 192.168.0.3 (2 IPs)",
                                                       "Thread démarré 192.168.0.3 - 192.168.0.5 (2 IPs)",
                                                       "Thread démarré 192.168.0.5 - 192.168.0.7 (2 IPs)"}));
  EXPECT_EQ(Log.filter("Thread terminé").size(), 3);
  EXPECT_TRUE(Log.contains("Thread terminé 192.168.0.3 - 192.168.0.5"));
  QStringList Captions;
  for (const TScanRow& R : Form->ScanRows->AllRows())
    Captions.append(CaptionOf(R));
  EXPECT_EQ(Captions,
            (QStringList{"192.168.0.6", "192.168.0.5", "192.168.0.4", "192.168.0.3", "192.168.0.2", "192.168.0.1"}));
}

TEST_F(ScanTest, TheFiltersLetTheRightResultsThrough)
{
  struct TCase {
    bool MacLess, NameLess;
    QStringList Rows;
  };
  const TCase Cases[] = {
      {false, false, {"192.168.0.10"}},
      {true, false, {"192.168.0.10"}},
      {false, true, {"192.168.0.5", "192.168.0.10"}},
      {true,
       true,
       {"192.168.0.1", "192.168.0.2", "192.168.0.3", "192.168.0.4", "192.168.0.5", "192.168.0.6", "192.168.0.7",
        "192.168.0.8", "192.168.0.9", "192.168.0.10", "192.168.0.11", "192.168.0.12", "192.168.0.13", "192.168.0.14"}},
  }; // the last change is ShowMacLess's alone, so its own signal must count
  Form->MaskEdit->SetAddressText("255.255.255.240"); // .1 .. .14
  for (const TCase& C : Cases) {
    SCOPED_TRACE(::testing::Message() << C.MacLess << C.NameLess);
    Form->ShowMacLess->setChecked(C.MacLess);
    Form->ShowNameLess->setChecked(C.NameLess);
    Scan(4);
    QStringList Captions;
    for (const TScanRow& R : Form->ScanRows->AllRows())
      Captions.append(CaptionOf(R));
    EXPECT_EQ(Captions, C.Rows);
    // The counters count every result, whatever the filters.
    EXPECT_EQ(Counters(), (QStringList{"0", "14", "2", "1"}));
  }
  const TScanRow& Silent = Form->ScanRows->Row(0);
  EXPECT_TRUE(MacOf(Silent).isEmpty());
  EXPECT_TRUE(Silent.Name.isEmpty());
}

// Thousands of rows without MAC or name, from interleaved threads, reach the
// list in runs split over many slices: each address once, all counted.
TEST_F(ScanTest, ALongScanListsEveryAddressOnce)
{
  Form->MaskEdit->SetAddressText("255.255.240.0"); // 192.168.0.1 .. 192.168.15.254
  Form->ShowMacLess->setChecked(true);
  Form->ShowNameLess->setChecked(true);
  Scan(3);
  EXPECT_EQ(Counters(), (QStringList{"0", "4094", "3", "2"}));
  const auto& Rows = Form->ScanRows->AllRows();
  ASSERT_EQ(Rows.size(), 4094u);
  for (std::size_t I = 0; I < Rows.size(); ++I) {
    ASSERT_EQ(Rows[I].Address, Ip("192.168.0.1") + static_cast<TIPv4>(I)) << I;
    ASSERT_EQ(CaptionOf(Rows[I]).toStdString(), ShortIPToString(Rows[I].Address)) << I;
  }
  EXPECT_EQ(Rows[199].Name, QStringLiteral("imprimante"));
}

TEST_F(ScanTest, SingleProbeAppendsOneRowAndTouchesNothingElse)
{
  Form->IPEdit->SetAddressText("192.168.0.5"); // a MAC, no name
  Form->ScanIPBtnClick(Form->ScanIPBtn);
  EXPECT_EQ(Form->ScanRows->rowCount(), 0);
  Form->ShowNameLess->setChecked(true);
  Form->ScanIPBtnClick(Form->ScanIPBtn);
  Form->IPEdit->SetAddressText("192.168.0.7"); // silent: never a row
  Form->ShowMacLess->setChecked(true);
  Form->ScanIPBtnClick(Form->ScanIPBtn);
  Form->IPEdit->SetAddressText("192.168.0.10");
  Form->ScanIPBtnClick(Form->ScanIPBtn);
  Form->ScanIPBtnClick(Form->ScanIPBtn);
  EXPECT_EQ(RowTexts(*Form), (QStringList{"192.168.0.5|02-00-5E-10-00-05|", "192.168.0.10|02-00-5E-10-00-10|pc-dix",
                                          "192.168.0.10|02-00-5E-10-00-10|pc-dix"}));
  EXPECT_EQ(Counters(), (QStringList{"", " ", " ", " "}));
  EXPECT_TRUE(LogLines(*Form).isEmpty());
  EXPECT_TRUE(Form->ScanBtn->isEnabled());
}

// 300 threads on a /24: the first shares hold no address and end before the
// next share starts, so the manager's count touches 0 in the middle of the
// split. The window goes idle once, after the last share's thread ended.
TEST_F(ScanTest, ThreeHundredThreadsGoIdleExactlyOnce)
{
  for (TIPv4 A = Ip("192.168.0.1"); A <= Ip("192.168.0.253"); A += 7)
    Net->AddHost(A, Host(static_cast<std::uint8_t>(A), "h", 2));
  TIdleCounter Idle(Form->ScanBtn);
  Scan(300);
  for (int I = 0; I < 20; ++I) // later notices, if any, would show here
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(Idle.Count, 1);
  ASSERT_EQ(Idle.LogLinesAtIdle.size(), 1u);
  EXPECT_EQ(Idle.LogLinesAtIdle[0], 600);
  EXPECT_EQ(LogLines(*Form).first(), QStringLiteral("Thread démarré 192.168.0.1 - 192.168.0.1 (0 IPs)"));
  EXPECT_EQ(Counters()[0], QStringLiteral("0"));
  EXPECT_EQ(Counters()[1], QStringLiteral("254"));
  EXPECT_EQ(LiveScanThreads(), 0);
}

TEST_F(ScanTest, ASplitErrorIsShownAndTheWindowReturnsToIdle)
{
  vireloc::testsupport::FailNextThreadCreations(1);
  TIdleCounter Idle(Form->ScanBtn);
  Form->ThreadsEdit->setValue(4);
  // Through the event loop, so the error reaches the default error display.
  QMetaObject::invokeMethod(Form->ScanBtn, &QPushButton::click, Qt::QueuedConnection);
  QCoreApplication::processEvents();
  ASSERT_TRUE(WaitIdle(*Form));
  EXPECT_EQ(Errors().size(), 1);
  EXPECT_EQ(Idle.Count, 1);
  EXPECT_TRUE(LogLines(*Form).isEmpty());
  EXPECT_TRUE(Form->SaveBtn->isEnabled());
  EXPECT_TRUE(Form->ClearAddressesBtn->isEnabled());

  // The next scan runs normally.
  Scan(2);
  EXPECT_EQ(LogLines(*Form).size(), 4);
}

// Host names come from the platform as UTF-8 bytes: the list shows their characters.
TEST_F(ScanTest, NamesAreReadAsUtf8)
{
  Net->AddHost(Ip("192.168.0.20"), Host(0x20, "caf\xC3\xA9"));
  Scan(0);
  EXPECT_TRUE(RowTexts(*Form).contains(QStringLiteral("192.168.0.20|02-00-5E-10-00-20|café")))
      << RowTexts(*Form).join(u' ').toStdString();
  Form->IPEdit->SetAddressText("192.168.0.20");
  Form->ScanIPBtnClick(Form->ScanIPBtn);
  EXPECT_EQ(Form->ScanRows->Row(Form->ScanRows->rowCount() - 1).Name, QStringLiteral("café"));
}

// The ARP service's new record fails as the first scan's would when the
// service cannot start its thread: the error is shown and the buttons come back.
TEST_F(ScanTest, AFailureAfterTheButtonsAreDisabledBringsThemBack)
{
  class TThreadlessArp final : public vireloc::platform::TArpService {
  public:
    bool Resolve(TIPv4, TMacBytes&) override { return false; }
    void ForgetAnswers() override
    {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "thread creation failed");
    }
  };
  vireloc::platform::InstallArpService(std::make_shared<TThreadlessArp>());
  TIdleCounter Idle(Form->ScanBtn);
  QMetaObject::invokeMethod(Form->ScanBtn, &QPushButton::click, Qt::QueuedConnection);
  QCoreApplication::processEvents();
  QElapsedTimer Waited;
  Waited.start();
  while (!Form->ScanBtn->isEnabled() && Waited.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  vireloc::platform::InstallArpService(Net);
  EXPECT_EQ(Errors().size(), 1);
  EXPECT_EQ(Idle.Count, 1);
  for (QPushButton* B : {Form->ScanBtn, Form->SaveBtn, Form->ScanIPBtn, Form->ClearAddressesBtn})
    EXPECT_TRUE(B->isEnabled()) << B->objectName().toStdString();
  EXPECT_EQ(ScanThreadManager->ActiveThreadsNow(), 0); // nothing was started
  Scan(2); // and the next scan runs
  EXPECT_EQ(LogLines(*Form).size(), 4);
}

TEST_F(ScanTest, AThreadCountAboveTheBoundIsRefusedBeforeAnythingStarts)
{
  Scan(2);
  const QStringList LogBefore = LogLines(*Form);
  const QStringList RowsBefore = RowTexts(*Form);
  const QStringList CountersBefore = Counters();
  for (const int Threads : {MaxThreadCount + 1, 2000000000}) {
    Errors().clear();
    TIdleCounter Idle(Form->ScanBtn);
    Form->ThreadsEdit->setValue(Threads);
    QMetaObject::invokeMethod(Form->ScanBtn, &QPushButton::click, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    for (int I = 0; I < 10; ++I)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(Errors().size(), 1) << Threads;
    EXPECT_EQ(Errors()[0], QStringLiteral("Nombre de threads trop grand : au plus %1.").arg(MaxThreadCount));
    // Nothing started and nothing of the previous scan lost.
    EXPECT_EQ(ScanThreadManager->ActiveThreadsNow(), 0);
    EXPECT_EQ(LiveScanThreads(), 0);
    EXPECT_EQ(Idle.Count, 0);
    EXPECT_EQ(LogLines(*Form), LogBefore);
    EXPECT_EQ(RowTexts(*Form), RowsBefore);
    EXPECT_EQ(Counters(), CountersBefore);
    for (QPushButton* B : {Form->ScanBtn, Form->SaveBtn, Form->ScanIPBtn, Form->ClearAddressesBtn})
      EXPECT_TRUE(B->isEnabled());
  }
  // The bound itself is accepted, and the window scans on as usual.
  Scan(MaxThreadCount);
  EXPECT_EQ(LogLines(*Form).size(), 2 * MaxThreadCount);
  EXPECT_EQ(Counters()[1], QStringLiteral("254"));
  Scan(3);
  EXPECT_EQ(LogLines(*Form).size(), 6);
}

// The third share's thread cannot be created: the error is shown, and the
// window returns to idle once the two started threads have ended.
TEST_F(ScanTest, ASplitErrorAfterTwoStartsWaitsForThoseThreads)
{
  Net->AddHost(Ip("192.168.0.1"), Host(0x01, "lent", 200));
  int Starts = 0;
  // The window's handlers, with a hook after each start.
  const auto BindWindow = [F = Form.get()](std::function<void()> AfterStart) {
    ScanThreadManager->Bind([F](TScanThreadManager* Sender, TIPv4 A, const std::string& Mac,
                                const std::string& Name) { F->Session->Driver().Result(Sender, A, Mac, Name); },
                            [F, AfterStart](TScanThreadManager* Sender, TIPv4 First, std::uint32_t Count) {
                              F->Session->Driver().ThreadStart(Sender, First, Count);
                              if (AfterStart)
                                AfterStart();
                            },
                            [F](TScanThreadManager* Sender, TIPv4 First, std::uint32_t Count) {
                              F->Session->Driver().ThreadEnd(Sender, First, Count);
                            });
  };
  BindWindow([&] {
    if (++Starts == 2)
      vireloc::testsupport::FailNextThreadCreations(1);
  });
  TIdleCounter Idle(Form->ScanBtn);
  Form->ThreadsEdit->setValue(4);
  QMetaObject::invokeMethod(Form->ScanBtn, &QPushButton::click, Qt::QueuedConnection);
  QCoreApplication::processEvents();
  EXPECT_EQ(Errors().size(), 1);
  EXPECT_FALSE(Form->ScanBtn->isEnabled()); // the first share's thread still waits for its slow host
  ASSERT_TRUE(WaitIdle(*Form));
  BindWindow(nullptr);
  EXPECT_EQ(Idle.Count, 1);
  EXPECT_EQ(LogLines(*Form).filter("Thread démarré").size(), 2);
  EXPECT_EQ(LogLines(*Form).filter("Thread terminé").size(), 2);
  EXPECT_EQ(RowTexts(*Form),
            (QStringList{"192.168.0.1|02-00-5E-10-00-01|lent", "192.168.0.10|02-00-5E-10-00-10|pc-dix"}));
}

TEST_F(ScanTest, DuringAScanTheActionButtonsAreDisabledAndQuitIsNot)
{
  Net->AddHost(Ip("192.168.0.1"), Host(0x01, "lent", 300));
  Form->MaskEdit->SetAddressText("255.255.255.248");
  QTest::mouseClick(Form->ScanBtn, Qt::LeftButton);
  EXPECT_EQ(Form->IPCountLbl->toolTip(), QStringLiteral("0 sur 6")); // the progress, from the scan's start
  for (QPushButton* B : {Form->ScanBtn, Form->SaveBtn, Form->ScanIPBtn, Form->ClearAddressesBtn})
    EXPECT_FALSE(B->isEnabled());
  EXPECT_TRUE(Form->QuitBtn->isEnabled());
  EXPECT_TRUE(Form->IPEdit->isEnabled());
  ASSERT_TRUE(WaitIdle(*Form));
  EXPECT_EQ(RowTexts(*Form), QStringList{"192.168.0.1|02-00-5E-10-00-01|lent"});
}
