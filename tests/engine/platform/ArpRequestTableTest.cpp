/*
 * Checks that askers of one key share a single open request in TArpRequestTable. Join hands out a
 * ticket, Wait blocks on it until an outcome, a poke or the deadline, and Outcome is read while
 * the ticket is still held. The request lives as long as its tickets, so their lifetimes steer
 * these tests.
 */
#include "platform/arp/ArpRequestTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace vireloc;

using vireloc::platform::TArpKey;
using vireloc::platform::TArpRequestTable;
using EWake = TArpRequestTable::EWake;

namespace {

const TArpKey Key{3, 0xC0A80001};
const TMacBytes Mac{0x00, 0x0C, 0x29, 0x3E, 0x5A, 0x7F};

// A deadline far enough off that a Wait using it should end by a wake, not by time.
auto Soon() { return TArpRequestTable::TClock::now() + std::chrono::seconds(30); }

TEST(ArpRequestTableTest, AskersOfOneAddressShareOneRequestAndItsAnswer)
{
  TArpRequestTable Table;
  constexpr int Askers = 16;
  std::atomic<int> Firsts{0}, Answered{0}, Joined{0};
  std::vector<std::thread> Threads;
  for (int I = 0; I < Askers; ++I)
    Threads.emplace_back([&] {
      auto T = Table.Join(Key);
      Firsts += T.IsFirst() ? 1 : 0;
      ++Joined;
      while (Table.Wait(T, Soon()) != EWake::Done) {
      }
      Answered += Table.Outcome(T) == Mac ? 1 : 0;
    });
  // Everyone must have joined before Complete runs. A thread joining after the others had left
  // would open a second request and count as another first.
  while (Joined.load() < Askers)
    std::this_thread::yield();
  EXPECT_TRUE(Table.IsOpen(Key));
  EXPECT_TRUE(Table.Complete(Key, Mac));
  EXPECT_FALSE(Table.Complete(Key, std::nullopt)); // the first outcome stands
  // Each ticket dies with its thread's lambda, so after these joins no asker holds the request.
  for (auto& T : Threads)
    T.join();
  EXPECT_EQ(Firsts.load(), 1);
  EXPECT_EQ(Answered.load(), Askers);
  // The last one out removed it: the next asker starts afresh.
  EXPECT_FALSE(Table.IsOpen(Key));
  EXPECT_TRUE(Table.Join(Key).IsFirst());
}

TEST(ArpRequestTableTest, OutcomesGoOnlyToTheirOwnKey)
{
  TArpRequestTable Table;
  auto A = Table.Join(Key);
  auto OtherLink = Table.Join({4, Key.Address});
  EXPECT_TRUE(OtherLink.IsFirst()); // same address on another interface is another request
  EXPECT_FALSE(Table.Complete({3, 0xC0A80002}, Mac)); // nobody asked that one
  EXPECT_TRUE(Table.Complete(OtherLink.Key(), std::nullopt));
  EXPECT_EQ(Table.Wait(OtherLink, Soon()), EWake::Done);
  EXPECT_EQ(Table.Outcome(OtherLink), std::nullopt); // silent
  // A deadline of now makes Wait return at once, showing that neither Complete call above reached
  // this ticket.
  EXPECT_EQ(Table.Wait(A, TArpRequestTable::TClock::now()), EWake::Timeout);
}

TEST(ArpRequestTableTest, PokeWakesWithoutAnOutcome)
{
  TArpRequestTable Table;
  auto T = Table.Join(Key);
  // The poke comes before the wait and must be remembered, or a wake sent between two waits would
  // be lost.
  Table.Poke(Key);
  EXPECT_EQ(Table.Wait(T, Soon()), EWake::Poked);
  EXPECT_EQ(Table.Wait(T, TArpRequestTable::TClock::now()), EWake::Timeout); // each poke wakes once
  EXPECT_TRUE(Table.IsOpen(Key));
}

TEST(ArpRequestTableTest, AFirstAskerLeavingEarlyDeclaresItSilentForTheOthers)
{
  TArpRequestTable Table;
  // Held in an optional so that the ticket can be destroyed before the end of the test.
  std::optional<TArpRequestTable::TTicket> First(Table.Join(Key));
  auto Second = Table.Join(Key);
  First.reset();
  EXPECT_EQ(Table.Wait(Second, Soon()), EWake::Done);
  EXPECT_EQ(Table.Outcome(Second), std::nullopt);
}

} // namespace
