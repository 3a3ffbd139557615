// The notice queue between the scan threads and the window: results are
// filtered as they are queued, so a flood of results keeps the queue small and
// wakes the UI thread once, and the order of what is queued is the order raised.
#include "ScanNotices.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vireloc;
using uitest::Describe;

namespace {

std::vector<std::string> Describe(const std::vector<TScanNotice>& Notices)
{
  std::vector<std::string> Out;
  for (const TScanNotice& N : Notices)
    Out.push_back(Describe(N));
  return Out;
}

const std::string Mac = "02-00-00-00-00-01";
const auto MacBytes = vireloc::ParseMac(Mac);

} // namespace

TEST(ScanNoticesTest, AMillionDroppedResultsQueueOneCountsNotice)
{
  TScanNotices Queue;
  int Wakes = 0;
  QObject::connect(&Queue, &TScanNotices::Waiting, [&] { ++Wakes; });
  EXPECT_FALSE(Queue.WakePending());
  for (TIPv4 A = 1; A <= 1'000'000; ++A)
    Queue.PushResult(A, A % 1000 == 0 ? MacBytes : std::nullopt, std::string());
  EXPECT_TRUE(Queue.WakePending());
  EXPECT_EQ(Wakes, 1);
  EXPECT_EQ(Describe(Queue.TakeAll()), std::vector<std::string>{"counts 1000000/1000/0"});
  EXPECT_FALSE(Queue.WakePending());
  EXPECT_TRUE(Queue.TakeAll().empty());
  // Once taken, the next push wakes again.
  Queue.Push({TScanNotice::Idle, 0, 0, 0, 0, 0, {}, {}});
  EXPECT_TRUE(Queue.WakePending());
  EXPECT_EQ(Wakes, 2);
}

TEST(ScanNoticesTest, NoticesKeepTheOrderRaisedAndTheFiltersAsTheyWereThen)
{
  TScanNotices Queue;
  Queue.Push({TScanNotice::Started, 10, 5, 1, 0, 0, {}, {}});
  Queue.PushResult(10, std::nullopt, ""); // dropped
  Queue.PushResult(11, MacBytes, ""); // dropped: no name
  Queue.PushResult(12, MacBytes, "pc"); // row
  Queue.PushResult(13, std::nullopt, ""); // dropped again: a new count after the row
  Queue.SetFilters(true, true);
  Queue.PushResult(14, std::nullopt, ""); // listed from now on, coalesced while consecutive
  Queue.PushResult(15, std::nullopt, "");
  Queue.PushResult(17, std::nullopt, ""); // not next to 15: a new run
  Queue.PushResult(18, MacBytes, ""); // row now
  Queue.Push({TScanNotice::Ended, 10, 5, 0, 0, 0, {}, {}});
  Queue.Push({TScanNotice::Idle, 0, 0, 0, 0, 0, {}, {}});
  EXPECT_EQ(Describe(Queue.TakeAll()),
            (std::vector<std::string>{"start 10", "counts 2/1/0", "row 12 " + Mac + " pc", "counts 1/0/0", "empty 14+2",
                                      "empty 17+1", "row 18 " + Mac + " ", "end 10", "idle"}));
}
