// The engine's client of the ARP helper, against fake helpers that speak the
// protocol without touching any network (FakeArpHelper.cpp says how they answer).
#include "platform/linux/HelperArp.h"
#include "platform/linux/FallbackArp.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

using namespace vireloc;

using namespace vireloc::platform;
using EStart = THelperProcess::EStart;

namespace {

std::string Fake(const char* Name) { return std::string(FAKE_ARP_HELPER_DIR) + "/" + Name; }

// Short times, so that silent targets do not slow the tests; never a lossy
// link's extra requests, since the cases count the requests.
const TArpTiming Quick = [] {
  TArpTiming T{3, std::chrono::milliseconds(40), std::chrono::milliseconds(200), std::chrono::microseconds(1001)};
  T.LossHosts = 1000;
  return T;
}();

TArpTarget At(std::uint8_t Last) { return {4, 0xC0A80000u | Last, 0xC0A800C8, {0x02, 0x56, 0x4C, 0xFF, 0x00, 0xC8}}; }

bool Gone(pid_t Pid) { return kill(Pid, 0) != 0 && errno == ESRCH; }

TEST(HelperArpTest, OnlyAHelperThatSaysItIsReadyServes)
{
  struct TCase {
    std::string Path;
    EStart Why;
  };
  const std::vector<TCase> Cases = {
      {Fake("fake_arp_helper"), EStart::Started},
      {Fake("fake_arp_helper_nocap"), EStart::NoCapability},
      {Fake("fake_arp_helper_busy"), EStart::Busy}, // another helper of the user holds the sending
      // It holds its capability but names the step of its start that failed.
      {Fake("fake_arp_helper_sandbox"), EStart::SandboxFailed},
      {Fake("fake_arp_helper_claim"), EStart::ClaimFailed},
      {Fake("fake_arp_helper_tables"), EStart::TablesFailed},
      {Fake("fake_arp_helper_v99"), EStart::Failed}, // another protocol version
      {"/bin/true", EStart::Failed}, // ends without a hello
      {"/nonexistent/vireloc-arp-helper", EStart::Missing},
      {"fake_arp_helper", EStart::Missing}, // a relative path is never searched
      {"", EStart::Missing},
  };
  for (const TCase& C : Cases) {
    EStart Why = EStart::Started;
    const auto M = THelperArp::Start(C.Path, Quick, &Why);
    EXPECT_EQ(M != nullptr, C.Why == EStart::Started) << C.Path;
    EXPECT_EQ(Why, C.Why) << C.Path;
  }
  // One that never says hello is given up after the wait.
  EStart Why = EStart::Started;
  EXPECT_EQ(THelperProcess::Start(Fake("fake_arp_helper_mute"), &Why, std::chrono::milliseconds(100)), nullptr);
  EXPECT_EQ(Why, EStart::Failed);
}

TEST(HelperArpTest, RepliesAnswerRetriesReachTheThirdSendAndRefusalsAreSilent)
{
  const auto M = THelperArp::Start(Fake("fake_arp_helper"), Quick);
  ASSERT_NE(M, nullptr);
  struct TCase {
    std::uint8_t Last;
    bool Answers;
  };
  const std::vector<TCase> Cases = {
      {1, true},  {21, true}, {3, true}, // answered on the third request: two retries went out
      {4, false}, // would answer a fourth: there is none
      {9, false}, // refused
      {5, false}, // silent
  };
  std::vector<std::future<bool>> Answers;
  for (const TCase& C : Cases)
    Answers.push_back(std::async(std::launch::async, [&M, C] {
      TMacBytes Mac{};
      const bool Ok = M->Ask(At(C.Last), Mac);
      return Ok && Mac == TMacBytes{0x02, 0, 0, 0, 0, C.Last};
    }));
  for (std::size_t I = 0; I < Cases.size(); ++I)
    EXPECT_EQ(Answers[I].get(), Cases[I].Answers) << int{Cases[I].Last};
  EXPECT_FALSE(M->Ended());
}

// Every different answer reaches the sink, also those after the first; Ask
// still gives the first.
TEST(HelperArpTest, AnswersAfterTheFirstReachTheSink)
{
  const auto M = THelperArp::Start(Fake("fake_arp_helper"), Quick);
  ASSERT_NE(M, nullptr);
  std::mutex Lock;
  std::vector<std::pair<TIPv4, TMacBytes>> Seen;
  M->SetAnswerSink([&](TIPv4 A, const TMacBytes& Mac) {
    std::lock_guard Guard(Lock);
    Seen.emplace_back(A, Mac);
  });
  for (const std::uint8_t Last : {std::uint8_t{42}, std::uint8_t{21}}) {
    TMacBytes Mac{};
    ASSERT_TRUE(M->Ask(At(Last), Mac));
    EXPECT_EQ(Mac, (TMacBytes{0x02, 0, 0, 0, 0, Last}));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the later answers are read by now
  std::lock_guard Guard(Lock);
  const TIPv4 Conflict = At(42).Address, Single = At(21).Address;
  EXPECT_EQ(Seen, (std::vector<std::pair<TIPv4, TMacBytes>>{{Conflict, {0x02, 0, 0, 0, 0, 42}},
                                                            {Conflict, {0x02, 0, 0, 0, 1, 42}},
                                                            {Conflict, {0x02, 0, 0, 0, 0, 42}},
                                                            {Single, {0x02, 0, 0, 0, 0, 21}}}));
}

TEST(HelperArpTest, ARequestStartedAheadIsJoinedByItsAsker)
{
  const auto M = THelperArp::Start(Fake("fake_arp_helper"), Quick);
  ASSERT_NE(M, nullptr);
  EXPECT_GE(M->AheadLimit(), 16u);
  auto Hold = M->StartAhead(At(31));
  ASSERT_NE(Hold, nullptr);
  while (!Hold->Answered())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  TMacBytes Mac{};
  EXPECT_TRUE(M->Ask(At(31), Mac));
  EXPECT_EQ(Mac, (TMacBytes{0x02, 0, 0, 0, 0, 31}));
}

TEST(HelperArpTest, AHelperThatEndsOrMisbehavesEndsEveryAskAndTheFallbackTakesOver)
{
  for (std::uint8_t Trigger : {std::uint8_t{66}, std::uint8_t{77}}) { // it exits; it sends a second hello
    auto Helper = THelperArp::Start(Fake("fake_arp_helper"), TArpTiming{});
    ASSERT_NE(Helper, nullptr);
    THelperArp* H = Helper.get();
    const pid_t Pid = H->HelperPid();
    // A silent target waits its full second: the end cuts it short.
    auto Waiting = std::async(std::launch::async, [H] {
      TMacBytes Mac;
      return H->Ask(At(5), Mac);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TMacBytes Mac;
    EXPECT_FALSE(H->Ask(At(Trigger), Mac));
    EXPECT_FALSE(Waiting.get());
    EXPECT_TRUE(H->Ended());
    EXPECT_FALSE(H->Ask(At(1), Mac)); // answered false at once from now on
    EXPECT_EQ(H->StartAhead(At(1)), nullptr);
    Helper.reset();
    EXPECT_TRUE(Gone(Pid)) << int{Trigger};
  }

  // A helper killed while it serves: the ask goes to the fallback.
  int Told = 0;
  auto First = THelperArp::Start(Fake("fake_arp_helper"), Quick);
  ASSERT_NE(First, nullptr);
  const pid_t Pid = First->HelperPid();
  const THelperArp* Watched = First.get();
  TFallbackArp Fallback(
      std::move(First), [] { return THelperArp::Start(Fake("fake_arp_helper"), Quick); }, [&] { ++Told; });
  kill(Pid, SIGKILL);
  while (!Watched->Ended()) // its receiver sees the socket close
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  TMacBytes Mac{};
  EXPECT_TRUE(Fallback.Ask(At(1), Mac));
  EXPECT_EQ(Mac, (TMacBytes{0x02, 0, 0, 0, 0, 1}));
  EXPECT_TRUE(Fallback.FellBack());
  EXPECT_EQ(Told, 1);
}

TEST(HelperArpTest, TheHelperEndsWithItsMechanism)
{
  auto M = THelperArp::Start(Fake("fake_arp_helper"), Quick);
  ASSERT_NE(M, nullptr);
  const pid_t Pid = M->HelperPid();
  EXPECT_FALSE(Gone(Pid));
  M.reset();
  EXPECT_TRUE(Gone(Pid)); // ended and reaped
}

} // namespace
