/*
 * Checks that TFallbackArp uses its first mechanism until that one ends, then switches to a second
 * built on demand. The fixture passes in a fake that can end, a factory for the other fake and a
 * callback, and counts the calls to both functions. The two fakes return different MACs and
 * limits, so a result shows which of them served.
 */
#include "platform/linux/FallbackArp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace vireloc;

using namespace vireloc::platform;

namespace {

// Never answered; only how long it is held matters here.
class TAnyHold final : public TArpHold {
public:
  bool Answered() const override { return false; }
};

// Answers addresses ending in 1; asked for one ending in 66, it ends for good.
class TEndingFake final : public TEndingArpMechanism {
public:
  bool Ask(const TArpTarget& Target, TMacBytes& Mac) override
  {
    // Counted before the check for the end, so an ask that arrives after it would show up too.
    ++Asked;
    if (Stopped.load())
      return false;
    if ((Target.Address & 0xFF) == 66) {
      // Set before returning, so that a caller who gets false and then checks Ended() can tell a
      // cut-off ask from a silent address.
      Stopped.store(true);
      return false;
    }
    Mac = {0x02, 0, 0, 0, 0, 1};
    return (Target.Address & 0xFF) % 10 == 1;
  }
  std::unique_ptr<TArpHold> StartAhead(const TArpTarget&) override { return std::make_unique<TAnyHold>(); }
  std::size_t AheadLimit() const override { return 100; }
  bool Ended() const override { return Stopped.load(); }
  std::atomic<bool> Stopped{false};
  std::atomic<int> Asked{0};
};

// Answers every address.
class TSecondFake final : public TArpMechanism {
public:
  bool Ask(const TArpTarget&, TMacBytes& Mac) override
  {
    ++Asked;
    Mac = {0x0A, 0, 0, 0, 0, 2};
    return true;
  }
  std::unique_ptr<TArpHold> StartAhead(const TArpTarget&) override { return std::make_unique<TAnyHold>(); }
  std::size_t AheadLimit() const override { return 2; }
  std::atomic<int> Asked{0};
};

TArpTarget At(std::uint8_t Last) { return {4, 0xC0A80000u | Last, 0xC0A800C8, {}}; }

class FallbackArpTest : public ::testing::Test {
protected:
  FallbackArpTest()
  {
    auto F = std::make_unique<TEndingFake>();
    // Taken before the move. The tests read through this pointer even after the switch, so they
    // rely on the mechanism keeping the ended fake alive.
    First = F.get();
    Mechanism = std::make_unique<TFallbackArp>(
        std::move(F),
        [this] {
          ++Made;
          auto S = std::make_unique<TSecondFake>();
          Second = S.get();
          return S;
        },
        [this] { ++Told; });
  }
  TEndingFake* First = nullptr;
  TSecondFake* Second = nullptr;
  std::atomic<int> Made{0}, Told{0};
  // Declared after the pointers and counters its callbacks write to, so it is destroyed before
  // them.
  std::unique_ptr<TFallbackArp> Mechanism;
  TMacBytes Mac{};
};

TEST_F(FallbackArpTest, TheFirstServesAloneWhileItLives)
{
  EXPECT_TRUE(Mechanism->Ask(At(1), Mac));
  EXPECT_EQ(Mac, (TMacBytes{0x02, 0, 0, 0, 0, 1}));
  EXPECT_FALSE(Mechanism->Ask(At(5), Mac)); // silent is an answer: not asked again elsewhere
  EXPECT_NE(Mechanism->StartAhead(At(7)), nullptr);
  EXPECT_EQ(Mechanism->AheadLimit(), 100u);
  EXPECT_EQ(Made.load(), 0);
  EXPECT_FALSE(Mechanism->FellBack());
}

TEST_F(FallbackArpTest, AnAskCutShortByTheEndIsAskedAgainThroughTheFallbackMadeOnce)
{
  EXPECT_TRUE(Mechanism->Ask(At(66), Mac)); // the first ends while asked: the fallback answers
  EXPECT_EQ(Mac, (TMacBytes{0x0A, 0, 0, 0, 0, 2}));
  EXPECT_TRUE(Mechanism->FellBack());
  const int FirstAsks = First->Asked.load();
  std::vector<std::thread> Askers;
  std::atomic<int> Answered{0};
  // Of the last octets 10 to 17 the first fake would answer only 11, so eight answers can only
  // come from the fallback.
  for (int I = 0; I < 8; ++I)
    Askers.emplace_back([&, I] {
      TMacBytes M;
      Answered += Mechanism->Ask(At(static_cast<std::uint8_t>(10 + I)), M) ? 1 : 0;
    });
  for (auto& T : Askers)
    T.join();
  EXPECT_EQ(Answered.load(), 8);
  EXPECT_EQ(First->Asked.load(), FirstAsks); // the ended one is asked no more
  EXPECT_EQ(Made.load(), 1);
  EXPECT_EQ(Told.load(), 1);
}

TEST_F(FallbackArpTest, AfterTheEndRequestsAheadStayWithinTheFallbacksOwnLimit)
{
  // The end comes without any Ask, so StartAhead has to notice it by itself and make the fallback.
  First->Stopped.store(true);
  auto A = Mechanism->StartAhead(At(1));
  auto B = Mechanism->StartAhead(At(2));
  EXPECT_NE(A, nullptr);
  EXPECT_NE(B, nullptr);
  // The second fake never refuses a hold, so the null must come from TFallbackArp counting open
  // holds against AheadLimit().
  EXPECT_EQ(Mechanism->StartAhead(At(3)), nullptr); // the fallback allows two
  // Dropping a hold gives its place back, which lets the same address start on the next try.
  A.reset();
  EXPECT_NE(Mechanism->StartAhead(At(3)), nullptr);
}

} // namespace
