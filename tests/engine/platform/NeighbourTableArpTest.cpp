// The neighbour-table mechanism over a fake table: what each state of the
// table's entry gives an asker, the datagrams it costs, and the answers told
// to the sink. The outcomes here come from the table's news, never from a
// time limit, so no case waits.
#include "platform/arp/NeighbourTableArp.h"

#include "platform/FakeNeighbourTable.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace vireloc;
using namespace vireloc::platform;

namespace {

constexpr int If = 4;
constexpr TIPv4 Net = 0xC0A80000; // 192.168.0.0
const TMacBytes Mac{0x00, 0x0C, 0x29, 0x3E, 0x5A, 0x7F};
const TMacBytes OtherMac{0x02, 0x00, 0x00, 0x00, 0x00, 0x09};

TArpTarget Target(TIPv4 A) { return {If, A, Net + 200, {0x02, 0x56, 0x4C, 0, 0, 200}}; }

TEST(NeighbourTableArpTest, EachEntryGivesItsOutcomeAndCostsItsDatagrams)
{
  using EOutcome = TFakeNeighbourTable::EOutcome;
  struct TCase {
    const char* What;
    std::optional<TNeighbourEntry> Before; // the entry before the ask
    EOutcome Trigger; // what the system makes of the datagram
    bool FailReads;
    bool Answered;
    std::size_t Datagrams;
  };
  const TNeighbourEntry Known{TNeighbourEntry::Answered, Mac, {}};
  const TNeighbourEntry FailedEarlier{TNeighbourEntry::Failed, {}, {}};
  const std::vector<TCase> Cases = {
      {"answered already: no datagram", Known, EOutcome::NothingYet, false, true, 0},
      {"no entry, the host answers", std::nullopt, EOutcome::Answers, false, true, 1},
      {"no entry, the system gives up", std::nullopt, EOutcome::Fails, false, false, 1},
      {"failed in an earlier scan, answers now", FailedEarlier, EOutcome::Answers, false, true, 1},
      {"failed in an earlier scan, fails again", FailedEarlier, EOutcome::Fails, false, false, 1},
      {"a table that cannot be read", std::nullopt, EOutcome::Answers, true, false, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    auto State = std::make_shared<TFakeNeighbourTable::TState>();
    const TIPv4 A = Net + 7;
    if (C.Before)
      State->Entries[{If, A}] = *C.Before;
    State->Rules[A] = {C.Trigger, Mac};
    State->FailReads = C.FailReads;
    TNeighbourTableArp M(std::make_unique<TFakeNeighbourTable>(State));
    TMacBytes Got{};
    EXPECT_EQ(M.Ask(Target(A), Got), C.Answered);
    if (C.Answered) {
      EXPECT_EQ(Got, Mac);
    }
    std::lock_guard Guard(State->Lock);
    EXPECT_EQ(State->Triggered.size(), C.Datagrams);
  }
}

TEST(NeighbourTableArpTest, AsksStartedAheadAndJoinedShareOneDatagramAndTellTheSink)
{
  auto State = std::make_shared<TFakeNeighbourTable::TState>();
  for (TIPv4 A = Net + 1; A <= Net + 20; ++A)
    State->Rules[A] = {A % 2 == 0 ? TFakeNeighbourTable::Answers : TFakeNeighbourTable::Fails, Mac};
  TNeighbourTableArp M(std::make_unique<TFakeNeighbourTable>(State));
  std::mutex Lock;
  std::vector<std::pair<TIPv4, TMacBytes>> Told;
  M.SetAnswerSink([&](TIPv4 A, const TMacBytes& Got) {
    std::lock_guard Guard(Lock);
    Told.emplace_back(A, Got);
  });
  std::vector<std::unique_ptr<TArpHold>> Holds;
  for (TIPv4 A = Net + 1; A <= Net + 20; ++A)
    Holds.push_back(M.StartAhead(Target(A)));
  for (TIPv4 A = Net + 1; A <= Net + 20; ++A) {
    TMacBytes Got{};
    EXPECT_EQ(M.Ask(Target(A), Got), A % 2 == 0) << A - Net;
  }
  // Another host takes an address over: its MAC goes to the sink too.
  TFakeNeighbourTable::Set(*State, {If, Net + 2}, {TNeighbourEntry::Answered, OtherMac, {}});
  {
    std::lock_guard Guard(State->Lock);
    EXPECT_EQ(State->Triggered.size(), 20u); // one datagram each, however many asked
  }
  std::lock_guard Guard(Lock);
  ASSERT_EQ(Told.size(), 11u);
  EXPECT_EQ(Told.back(), (std::pair{Net + 2, OtherMac}));
}

} // namespace

namespace {

// Short times: a host that never answers is silent a few milliseconds after its datagram.
constexpr TNeighbourTableTimes Quick{std::chrono::milliseconds(2), std::chrono::milliseconds(30000),
                                     std::chrono::milliseconds(1)};

// Silence needs a read of the table made after the system gave up: while the
// only reads are older (a slow read), an entry without an answer is not
// silent, and the answer that read then shows is taken.
TEST(NeighbourTableArpTest, SilentOnlyOnceAReadAfterTheSystemGaveUpShowsNoAnswer)
{
  for (const bool SlowRead : {false, true}) {
    SCOPED_TRACE(SlowRead ? "a slow read" : "reads up to date");
    auto State = std::make_shared<TFakeNeighbourTable::TState>();
    State->ReadsCurrent = !SlowRead;
    TNeighbourTableArp M(std::make_unique<TFakeNeighbourTable>(State), Quick);
    const TIPv4 A = Net + 9;
    TMacBytes Got{};
    bool Answered = false;
    std::thread Asker([&] { Answered = M.Ask(Target(A), Got); });
    if (SlowRead) { // past its deadline, asked twice whether a read came: then the read ends and shows the answer
      std::unique_lock Guard(State->Lock);
      EXPECT_TRUE(
          State->ReadSinceAsked.wait_for(Guard, std::chrono::seconds(30), [&] { return State->ReadSinceCalls >= 2; }));
      Guard.unlock();
      TFakeNeighbourTable::Set(*State, {If, A}, {TNeighbourEntry::Answered, Mac, {}});
    }
    Asker.join();
    EXPECT_EQ(Answered, SlowRead);
  }
}

} // namespace
