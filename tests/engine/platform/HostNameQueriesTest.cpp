/*
 * Drives THostNameQueries over a fake transport that calls a scripted function for each query. The
 * replies are built from the query's own bytes, so id and question match unless a test spoils
 * them. The tests cover which port's name is preferred, retries, malformed replies, the limit on
 * hosts asked together, and what askers get at destruction.
 */
#include "platform/HostNameQueries.h"

#include "FakeNameQueryTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

using namespace vireloc;
using namespace vireloc::platform;
using vireloc::testsupport::TFakeNameQueryTransport;
using TReply = TFakeNameQueryTransport::TReply;
using TBytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint16_t Mdns = 5353, Llmnr = 5355, Netbios = 137;

void Put16(TBytes& B, std::size_t At, unsigned V)
{
  B[At] = static_cast<std::uint8_t>(V >> 8);
  B[At + 1] = static_cast<std::uint8_t>(V);
}

// The answer a well-behaved responder gives to a PTR query: the query with
// the response flags, one answer naming Name.
TBytes PtrReply(const TBytes& Query, const std::string& Name)
{
  TBytes R = Query;
  // Bytes 2-3 are the flags, 0x8400 marking an authoritative response; bytes 6-7 are the answer
  // count.
  Put16(R, 2, 0x8400);
  Put16(R, 6, 1);
  TBytes Data;
  std::size_t Start = 0;
  // Runs one step past the last character so the final label is written too: "pi.local" becomes 2
  // 'p' 'i' 5 'l' 'o' 'c' 'a' 'l', then the closing 0.
  for (std::size_t Dot = 0; Dot <= Name.size(); ++Dot)
    if (Dot == Name.size() || Name[Dot] == '.') {
      Data.push_back(static_cast<std::uint8_t>(Dot - Start));
      Data.insert(Data.end(), Name.begin() + static_cast<std::ptrdiff_t>(Start),
                  Name.begin() + static_cast<std::ptrdiff_t>(Dot));
      Start = Dot + 1;
    }
  Data.push_back(0);
  // 0xc00c points back to the question name at offset 12. Then come type 12 (PTR), class 1, a TTL
  // of 10 and the data length, whose high byte is fixed at 0, so the encoded name must stay under
  // 256 bytes.
  R.insert(R.end(), {0xc0, 0x0c, 0, 12, 0, 1, 0, 0, 0, 10, 0, static_cast<std::uint8_t>(Data.size())});
  R.insert(R.end(), Data.begin(), Data.end());
  return R;
}

// Samba's answer to a node status request: one unique workstation name.
TBytes StatusReply(const TBytes& Query, std::string Name)
{
  // Only the id is kept from the query's header; the reply repeats no question, so its counts are
  // 0 questions and 1 answer.
  TBytes R(Query.begin(), Query.begin() + 2);
  R.insert(R.end(), {0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0});
  R.insert(R.end(), Query.begin() + 12, Query.begin() + 46); // the wildcard name
  // Type 0x21, class 1, TTL 0, then a data length of 65: 1 byte for the name count, 18 for one
  // entry, 46 for the statistics. The last 1 is that count.
  R.insert(R.end(), {0, 0x21, 0, 1, 0, 0, 0, 0, 0, 1 + 18 + 46, 1});
  // The name field is exactly 15 bytes, padded with spaces or cut; the suffix byte and two flag
  // bytes below complete the 18.
  Name.resize(15, ' ');
  R.insert(R.end(), Name.begin(), Name.end());
  R.insert(R.end(), {0, 0x04, 0});
  R.resize(R.size() + 46);
  return R;
}

// A host that gives each way's name (empty: that port refuses), or stays silent.
struct THost {
  std::string MdnsName, LlmnrName, NetbiosName;
  bool Silent = false;
};

TReply Answer(const THost& H, std::uint16_t Port, const TBytes& Query)
{
  // Tested first because a silent host's names are empty too, and would otherwise read as
  // refusals.
  if (H.Silent)
    return {};
  const std::string& Name = Port == Mdns ? H.MdnsName : Port == Llmnr ? H.LlmnrName : H.NetbiosName;
  if (Name.empty())
    return {true, {}};
  return {false, {Port == Netbios ? StatusReply(Query, Name) : PtrReply(Query, Name)}};
}

THostNameQueries::TSettings Fast()
{
  THostNameQueries::TSettings S;
  S.Spacing = std::chrono::microseconds(1);
  return S;
}

TEST(HostNameQueriesTest, EachHostIsAskedThreeWaysAndTheBestNameWins)
{
  struct TCase {
    THost Host;
    std::string Name;
    ENameSource Source;
  };
  // A case's index is its host's address, so the counts below look up 3 (refuses everywhere) and 4
  // (silent).
  const std::vector<TCase> Cases{
      {{"imprimante.local", "IMPRIMANTE", "IMPRIMANTE-NB"}, "imprimante.local", ENameSource::Mdns},
      {{"", "poste", "POSTE"}, "poste", ENameSource::Llmnr},
      {{"", "", "NAS"}, "NAS", ENameSource::Netbios},
      {{"", "", ""}, "", ENameSource::None},
      {{"", "", "", true}, "", ENameSource::None},
  };
  auto Transport =
      std::make_unique<TFakeNameQueryTransport>([&](TIPv4 Address, std::uint16_t Port, const TBytes& Query, int) {
        return Answer(Cases[Address].Host, Port, Query);
      });
  // Taken before the move; it stays valid while Queries owns the transport.
  auto& Fake = *Transport;
  THostNameQueries Queries(std::move(Transport), Fast());
  std::vector<std::future<TSourcedName>> Answers;
  for (TIPv4 A = 0; A < Cases.size(); ++A) // together, not one after the other
    Answers.push_back(std::async(std::launch::async, [&, A] { return Queries.AskAndWait(A); }));
  for (TIPv4 A = 0; A < Cases.size(); ++A) {
    const auto Got = Answers[A].get();
    EXPECT_EQ(Got.Name, Cases[A].Name) << A;
    EXPECT_EQ(Got.Source, Cases[A].Source) << A;
  }
  // A refusal ends its way at once; silence gets one retry; never more than 6 datagrams a host.
  const auto Sent = Fake.SentCounts();
  for (const std::uint16_t Port : {Mdns, Llmnr, Netbios}) {
    EXPECT_EQ(Sent.at({3, Port}), 1) << Port;
    EXPECT_EQ(Sent.at({4, Port}), 2) << Port;
  }
  for (const auto& [To, Count] : Sent)
    EXPECT_LE(Count, 2) << To.first << ":" << To.second;
}

TEST(HostNameQueriesTest, HostileAnswersNameNobodyAndALostQuestionIsAskedAgain)
{
  // Every way answers first with something to refuse, then (to the retry) rightly.
  auto Transport = std::make_unique<TFakeNameQueryTransport>(
      [](TIPv4 Address, std::uint16_t Port, const TBytes& Query, int Count) -> TReply {
        if (Address == 1 && Count == 1)
          return {}; // lost on the way: only the retry is answered
        if (Port != Mdns)
          return {true, {}};
        TBytes OtherId = PtrReply(Query, "autre-id.local");
        OtherId[1] ^= 1;
        TBytes OtherQuestion = PtrReply(Query, "autre.local");
        // Offset 12 holds the first label's length, so 13 is its first character: the echoed
        // question now asks about another name.
        OtherQuestion[13] = '9';
        TBytes Control = PtrReply(Query, "pi\x1b[2J.local");
        TBytes Truncated = PtrReply(Query, "coupe.local");
        // Cuts into the name while the data length still promises all of it.
        Truncated.resize(Truncated.size() - 3);
        if (Address == 2)
          return {false, {OtherId, OtherQuestion, Control, Truncated, TBytes{}, TBytes(600, 0xC0)}};
        return {false, {PtrReply(Query, "reponse.local")}};
      });
  THostNameQueries Queries(std::move(Transport), Fast());
  EXPECT_EQ(Queries.AskAndWait(1).Name, "reponse.local");
  EXPECT_EQ(Queries.AskAndWait(2).Name, "");
}

TEST(HostNameQueriesTest, ManyHostsAreAskedAtMostMaxHostsAtATimeAndEachGetsItsAnswer)
{
  auto Transport =
      std::make_unique<TFakeNameQueryTransport>([](TIPv4 Address, std::uint16_t Port, const TBytes& Query, int) {
        // Multiples of 3 refuse on all three ports; the rest answer on NetBIOS alone, so 3 gives
        // "" and 4 gives "H4".
        return Answer({"", "", Address % 3 ? "H" + std::to_string(Address) : ""}, Port, Query);
      });
  auto& Fake = *Transport;
  auto Settings = Fast();
  Settings.MaxHosts = 5;
  THostNameQueries Queries(std::move(Transport), Settings);
  std::mutex Lock;
  std::condition_variable Changed;
  std::map<TIPv4, std::string> Got;
  for (TIPv4 A = 1; A <= 60; ++A)
    Queries.Ask(A, [&, A](TSourcedName Answer) {
      std::lock_guard Guard(Lock);
      Got[A] = Answer.Name;
      Changed.notify_all();
    });
  std::unique_lock Guard(Lock);
  ASSERT_TRUE(Changed.wait_for(Guard, std::chrono::seconds(60), [&] { return Got.size() == 60; }));
  for (TIPv4 A = 1; A <= 60; ++A)
    EXPECT_EQ(Got[A], A % 3 ? "H" + std::to_string(A) : "") << A;
  // Three ways for each of 5 hosts: at most 15 open at once.
  EXPECT_LE(Fake.MostOpen(), 3u * 5u);
}

TEST(HostNameQueriesTest, HostsStillBeingAskedAreAnsweredNoneWhenItEnds)
{
  // Declared outside the block because callbacks can still run while Queries is being destroyed.
  std::atomic<int> Done{0};
  {
    THostNameQueries Queries(
        std::make_unique<TFakeNameQueryTransport>([](TIPv4, std::uint16_t, const TBytes&, int) { return TReply{}; }));
    for (TIPv4 A = 1; A <= 10; ++A)
      Queries.Ask(A, [&](TSourcedName Answer) {
        EXPECT_EQ(Answer.Name, "");
        ++Done;
      });
  }
  EXPECT_EQ(Done, 10);
}

} // namespace
