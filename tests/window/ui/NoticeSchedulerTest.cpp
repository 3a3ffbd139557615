// The notice scheduler: notices pushed on any thread reach the window on the
// UI thread in the order raised, a batch at a time; a long run of empty rows
// goes in pieces; a batch that outlasts its time budget goes in slices with
// the event loop's turn between them; notices that come meanwhile follow.
#include "NoticeScheduler.h"
#include "UiTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace vireloc;
using uitest::Describe;

namespace {

// Records each notice it is handed, and "|" at the end of each slice.
class TRecorder final : public TNoticeTarget {
public:
  void ApplyNotice(const TScanNotice& Notice) override
  {
    Applied.push_back(Describe(Notice));
    ++Notices;
    if (OnApply)
      OnApply();
  }
  void EndSlice() override
  {
    Applied.push_back("|");
    SliceSizes.push_back(Notices - InSlicesBefore);
    InSlicesBefore = Notices;
  }
  std::vector<std::string> Applied;
  std::vector<int> SliceSizes; // notices applied by each slice
  int Notices = 0;
  std::function<void()> OnApply;

private:
  int InSlicesBefore = 0;
};

// Runs the event loop until Done (a guard of one minute against a hang).
bool RunUntil(const std::function<bool()>& Done)
{
  QElapsedTimer Guard;
  Guard.start();
  while (!Done() && Guard.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  return Done();
}

const std::string Mac = "02-00-00-00-00-01";
const auto MacBytes = vireloc::ParseMac(Mac);

} // namespace

TEST(NoticeScheduler, NoticesFromAScanThreadArriveInOrderAndALongRunInPieces)
{
  uitest::App();
  TRecorder Target;
  TScanNotices Queue;
  TNoticeScheduler Scheduler(Queue, Target);
  Queue.SetFilters(true, true);
  std::thread Scan([&] {
    Queue.Push({TScanNotice::Started, 10, 201, 1, 0, 0, {}, {}});
    Queue.PushResult(10, MacBytes, "pc");
    for (TIPv4 A = 11; A <= 210; ++A) // one run of 200 empty rows
      Queue.PushResult(A, std::nullopt, "");
    Queue.Push({TScanNotice::Ended, 10, 201, 0, 0, 0, {}, {}});
  });
  Scan.join();
  Queue.Push({TScanNotice::Idle, 0, 0, 0, 0, 0, {}, {}});
  ASSERT_TRUE(RunUntil([&] { return !Target.Applied.empty() && Target.Applied.back() == "|" && Target.Notices == 8; }));
  std::vector<std::string> Notices;
  for (const std::string& Entry : Target.Applied)
    if (Entry != "|")
      Notices.push_back(Entry);
  EXPECT_EQ(Notices, (std::vector<std::string>{"start 10", "row 10 " + Mac + " pc", "empty 11+64", "empty 75+64",
                                               "empty 139+64", "empty 203+8", "end 10", "idle"}));
}

// What is queued before an application starts goes in one slice; what comes
// after it in the next.
TEST(NoticeScheduler, OneApplicationTakesEverythingQueuedBeforeIt)
{
  uitest::App();
  TRecorder Target;
  TScanNotices Queue;
  TNoticeScheduler Scheduler(Queue, Target);
  Queue.Push({TScanNotice::Started, 1, 2, 1, 0, 0, {}, {}});
  Queue.PushResult(1, MacBytes, "pc");
  Queue.Push({TScanNotice::Ended, 1, 2, 0, 0, 0, {}, {}});
  ASSERT_TRUE(RunUntil([&] { return Target.SliceSizes.size() == 1; }));
  Queue.Push({TScanNotice::Idle, 0, 0, 0, 0, 0, {}, {}});
  ASSERT_TRUE(RunUntil([&] { return Target.SliceSizes.size() == 2; }));
  EXPECT_EQ(Target.Applied, (std::vector<std::string>{"start 1", "row 1 " + Mac + " pc", "end 1", "|", "idle", "|"}));
}

// A target slow enough to spend the time budget within Step notices: the
// batch goes in slices, each ending at a look at the clock; a posted event
// runs between two slices; notices pushed while the batch is applied follow it.
TEST(NoticeScheduler, ASlowBatchGoesInSlicesAndWhatComesMeanwhileFollows)
{
  uitest::App();
  TRecorder Target;
  TScanNotices Queue;
  TNoticeScheduler Scheduler(Queue, Target);
  constexpr int Batch = 320;
  constexpr int Late = 5;
  int LoopRanAfter = -1; // notices applied when the posted event ran
  QObject Context;
  Target.OnApply = [&] {
    const auto Until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (std::chrono::steady_clock::now() < Until) {
    }
    if (Target.Notices == 1)
      QMetaObject::invokeMethod(
          &Context, [&] { LoopRanAfter = Target.Notices; }, Qt::QueuedConnection);
    if (Target.Notices == 100)
      for (TIPv4 A = Batch + 1; A <= Batch + Late; ++A)
        Queue.PushResult(A, MacBytes, "pc");
  };
  for (TIPv4 A = 1; A <= Batch; ++A)
    Queue.PushResult(A, MacBytes, "pc");
  ASSERT_TRUE(RunUntil([&] { return Target.Notices == Batch + Late && Target.Applied.back() == "|"; }));

  std::vector<std::string> Expected;
  for (TIPv4 A = 1; A <= Batch + Late; ++A)
    Expected.push_back("row " + std::to_string(A) + " " + Mac + " pc");
  std::vector<std::string> Notices;
  for (const std::string& Entry : Target.Applied)
    if (Entry != "|")
      Notices.push_back(Entry);
  EXPECT_EQ(Notices, Expected);
  ASSERT_GE(Target.SliceSizes.size(), 3u);
  for (std::size_t I = 0; I + 2 < Target.SliceSizes.size(); ++I) // all but the batch's last and the late one's
    EXPECT_EQ(Target.SliceSizes[I] % static_cast<int>(TNoticeScheduler::Step), 0) << I;
  EXPECT_EQ(Target.SliceSizes.back(), Late);
  EXPECT_GT(LoopRanAfter, 0);
  EXPECT_LT(LoopRanAfter, Batch);
  EXPECT_EQ(LoopRanAfter % static_cast<int>(TNoticeScheduler::Step), 0); // between two slices
}

TEST(NoticeScheduler, DestroyedWithAWakeOnItsWayAppliesNothing)
{
  uitest::App();
  TRecorder Target;
  TScanNotices Queue;
  auto Scheduler = std::make_unique<TNoticeScheduler>(Queue, Target);
  Queue.Push({TScanNotice::Started, 1, 2, 1, 0, 0, {}, {}});
  Scheduler.reset();
  for (int I = 0; I < 10; ++I)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(Target.Applied.empty());
}
