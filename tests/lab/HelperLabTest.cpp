// The ARP helper itself on the lab network: its sandbox while it serves, what
// it refuses, which replies it reports, its pacing under a burst (counted on
// the wire, also across several helpers of one user), and how it ends.
#include "LabHelper.h"
#include "LabTruth.h"
#include "ArpFrame.h"
#include "platform/linux/HelperArp.h"
#include "platform/linux/PacketSocketArp.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <linux/seccomp.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <filesystem>
#include <set>
#include <variant>

using namespace vireloc;
using namespace vireloc::lab;
using namespace std::chrono_literals;

namespace {

// The first report of the kind TReport within Wait.
template <class TReport>
std::optional<TReport> NextOf(const TLabHelper& H, std::chrono::milliseconds Wait)
{
  const auto Until = std::chrono::steady_clock::now() + Wait;
  while (std::chrono::steady_clock::now() < Until)
    if (const auto R =
            H.Next(std::chrono::duration_cast<std::chrono::milliseconds>(Until - std::chrono::steady_clock::now())))
      if (const auto* Kind = std::get_if<TReport>(&*R))
        return *Kind;
  return std::nullopt;
}

// A veth pair of the test's own in the scanner namespace, both ends up: the
// near end gets the address setup given (ip commands, "%" standing for its
// name); frames sent on the far end arrive on it as from a host of the link.
class TTestLink {
public:
  TTestLink(const std::string& Tag, const std::vector<std::string>& Setup)
      : Name("vl" + Tag + std::to_string(getpid() % 10000)), Far(Name + "p")
  {
    Run("ip link del " + Name);
    if (!Run("ip link add " + Name + " type veth peer name " + Far) || !Run("ip link set " + Name + " up") ||
        !Run("ip link set " + Far + " up"))
      throw std::runtime_error("test link " + Name);
    for (std::string Command : Setup) {
      for (std::size_t At; (At = Command.find('%')) != std::string::npos;)
        Command.replace(At, 1, Name);
      if (!Run(Command))
        throw std::runtime_error(Command);
    }
    Index = static_cast<int>(if_nametoindex(Name.c_str()));
    FarIndex = static_cast<int>(if_nametoindex(Far.c_str()));
    Injector = common::TFileDescriptor(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
  }
  ~TTestLink() { Run("ip link del " + Name); }
  TTestLink(const TTestLink&) = delete;
  TTestLink& operator=(const TTestLink&) = delete;

  int IfIndex() const { return Index; }
  TMacBytes Mac() const
  {
    TMacBytes M{};
    std::ifstream In("/sys/class/net/" + Name + "/address");
    std::string Text;
    In >> Text;
    for (std::size_t I = 0; I < 6; ++I)
      M[I] = static_cast<std::uint8_t>(std::stoul(Text.substr(I * 3, 2), nullptr, 16));
    return M;
  }
  // Sends an ARP reply from Sender (SenderMac) to the near end's Target, in an
  // Ethernet frame addressed to To.
  void InjectReply(const TMacBytes& To, TIPv4 Sender, const TMacBytes& SenderMac, TIPv4 Target) const
  {
    auto Frame = platform::BuildArpRequest(SenderMac, Sender, Target);
    std::copy(To.begin(), To.end(), Frame.begin());
    Frame[21] = 2; // a reply
    const TMacBytes Ours = Mac();
    std::copy(Ours.begin(), Ours.end(), Frame.begin() + 32);
    sockaddr_ll Sll{};
    Sll.sll_family = AF_PACKET;
    Sll.sll_ifindex = FarIndex;
    Sll.sll_halen = 6;
    std::copy(To.begin(), To.end(), Sll.sll_addr);
    ASSERT_EQ(
        sendto(Injector.Get(), Frame.data(), Frame.size(), 0, reinterpret_cast<const sockaddr*>(&Sll), sizeof Sll),
        static_cast<ssize_t>(Frame.size()));
  }

private:
  static bool Run(const std::string& Command) { return std::system((Command + " >/dev/null 2>&1").c_str()) == 0; }
  std::string Name, Far;
  int Index = 0, FarIndex = 0;
  common::TFileDescriptor Injector;
};

// The values that the system call filter of Pid (a child of this process)
// can return, read through ptrace (root); empty when it cannot be read.
std::set<std::uint32_t> FilterReturns(pid_t Pid)
{
  if (ptrace(PTRACE_SEIZE, Pid, nullptr, nullptr) != 0)
    return {};
  std::vector<sock_filter> Code;
  if (ptrace(PTRACE_INTERRUPT, Pid, nullptr, nullptr) == 0 && waitpid(Pid, nullptr, __WALL) == Pid) {
    const long N = ptrace(PTRACE_SECCOMP_GET_FILTER, Pid, nullptr, nullptr);
    if (N > 0) {
      Code.resize(static_cast<std::size_t>(N));
      if (ptrace(PTRACE_SECCOMP_GET_FILTER, Pid, nullptr, Code.data()) != N)
        Code.clear();
    }
  }
  ptrace(PTRACE_DETACH, Pid, nullptr, nullptr);
  std::set<std::uint32_t> Returns;
  for (const sock_filter& I : Code)
    if (BPF_CLASS(I.code) == BPF_RET && BPF_RVAL(I.code) == BPF_K)
      Returns.insert(I.k);
  return Returns;
}

std::set<std::string> OpenDescriptors(pid_t Pid)
{
  std::set<std::string> Kinds;
  for (const auto& Entry : std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/fd"))
    Kinds.insert(Entry.path().filename().string() + " " + std::filesystem::read_symlink(Entry.path()).string());
  return Kinds;
}

TEST(HelperLabTest, ServesWithoutAnyPrivilegeBehindItsSystemCallFilter)
{
  TLabHelper H; // started by root: it gives up root as well
  const pid_t Pid = H.Process().Pid();
  EXPECT_EQ(StatusLine(Pid, "CapEff"), "0000000000000000");
  EXPECT_EQ(StatusLine(Pid, "CapPrm"), "0000000000000000");
  EXPECT_EQ(StatusLine(Pid, "CapInh"), "0000000000000000");
  EXPECT_EQ(StatusLine(Pid, "CapAmb"), "0000000000000000");
  EXPECT_EQ(StatusLine(Pid, "NoNewPrivs"), "1");
  EXPECT_EQ(StatusLine(Pid, "Seccomp"), "2");
  // Whatever the filter refuses, another architecture's calls among them, ends the whole process.
  const auto Returns = FilterReturns(Pid);
  EXPECT_TRUE(Returns.contains(SECCOMP_RET_ALLOW));
  EXPECT_FALSE(Returns.contains(SECCOMP_RET_KILL_THREAD));
  EXPECT_TRUE(Returns.contains(SECCOMP_RET_KILL_PROCESS) || Returns.contains(SECCOMP_RET_LOG)); // LOG: sanitized
  EXPECT_EQ(StatusLine(Pid, "Uid"), "65534\t65534\t65534\t65534");
  EXPECT_EQ(StatusLine(Pid, "Groups"), "");
  // Its socket to us, its packet socket, its send claim's two and its two rtnetlink sockets: nothing else.
  const auto Fds = OpenDescriptors(Pid);
  EXPECT_EQ(Fds.size(), 6u);
  for (const auto& F : Fds)
    EXPECT_NE(F.find("socket:"), std::string::npos) << F;

  // And it serves: a lab host answers with its MAC.
  const TIPv4 Host = Lab().Address("SMALL_NET") + 11;
  H.Ask(LabIfIndex("SCANNER_IF"), Host);
  const auto Reply = NextOf<platform::THelperReply>(H, 2s);
  ASSERT_TRUE(Reply);
  EXPECT_EQ(Reply->Sender, Host);
  EXPECT_EQ(MacBytesToString(Reply->SenderMac), Lab().Small.at(Host).Mac);
}

TEST(HelperLabTest, RefusesWhatItMayNotSendAndSendsNoneOfIt)
{
  const int Small = LabIfIndex("SCANNER_IF"), Large = LabIfIndex("LARGE_SCANNER_IF");
  const TIPv4 Net = Lab().Address("SMALL_NET");
  struct TCase {
    const char* What;
    int IfIndex;
    TIPv4 Target;
    platform::EHelperRefusal Reason;
  };
  std::vector<TCase> Cases = {
      {"outside every connected subnet", Small, Lab().Address("OFFLINK_IP"),
       platform::EHelperRefusal::TargetNotAllowed},
      {"connected, but on the other link", Large, Net + 11, platform::EHelperRefusal::TargetNotAllowed},
      {"the subnet's broadcast address", Small, Net + 255, platform::EHelperRefusal::TargetNotAllowed},
      {"the subnet's own address", Small, Net, platform::EHelperRefusal::TargetNotAllowed},
      {"our own address", Small, Lab().Address("SCANNER_IP"), platform::EHelperRefusal::TargetNotAllowed},
      {"an unknown interface", 999999, Net + 11, platform::EHelperRefusal::UnknownInterface},
      {"loopback", 1, 0x7F000002, platform::EHelperRefusal::InterfaceUnusable},
  };
  // Addresses whose own prefix is not connected: one with a peer, whose route connects the peer's
  // prefix alone, and one without its prefix route.
  TTestLink Peer("p", {"ip addr add 10.82.0.1 peer 10.83.0.0/24 dev %"});
  TTestLink NoRoute("n", {"ip addr add 10.84.0.1/24 dev % noprefixroute"});
  // A route in a table that no rule selects: the kernel's own lookup says unreachable.
  TTestLink Unselected("t", {"ip addr add 10.98.0.1/24 dev %", "ip route add 10.99.0.0/24 dev % table 100"});
  // A broadcast address configured inside the prefix, which the kernel types broadcast.
  TTestLink Broadcast("b", {"ip addr add 10.100.0.1/24 brd 10.100.0.128 dev %"});
  const std::vector<TCase> Unconnected = {
      {"beside an address with a peer", Peer.IfIndex(), 0x0A520007, platform::EHelperRefusal::TargetNotAllowed},
      {"beside a noprefixroute address", NoRoute.IfIndex(), 0x0A540007, platform::EHelperRefusal::TargetNotAllowed},
      {"routed only in a table no rule selects", Unselected.IfIndex(), 0x0A630007,
       platform::EHelperRefusal::TargetNotAllowed},
      {"a broadcast address configured inside the prefix", Broadcast.IfIndex(), 0x0A640080,
       platform::EHelperRefusal::TargetNotAllowed},
  };
  Cases.insert(Cases.end(), Unconnected.begin(), Unconnected.end());
  TArpCapture OnSmall(Small), OnLarge(Large), OnPeer(Peer.IfIndex()), OnNoRoute(NoRoute.IfIndex()),
      OnUnselected(Unselected.IfIndex()), OnBroadcast(Broadcast.IfIndex());
  TLabHelper H;
  for (const TCase& C : Cases) {
    H.Ask(C.IfIndex, C.Target);
    const auto Refusal = NextOf<platform::THelperRefusal>(H, 2s);
    ASSERT_TRUE(Refusal) << C.What;
    EXPECT_EQ(*Refusal, (platform::THelperRefusal{C.IfIndex, C.Target, C.Reason})) << C.What;
  }
  // A request it may send, after them: once it answered, the refused ones would have been on the wire.
  H.Ask(Small, Net + 21);
  ASSERT_TRUE(NextOf<platform::THelperReply>(H, 2s));
  // Nothing of what was refused went out on either link.
  for (const auto& Seen : OnSmall.Stop())
    for (TIPv4 Never : {Lab().Address("OFFLINK_IP"), Net + 255, Net, Lab().Address("SCANNER_IP")})
      EXPECT_NE(Seen.Target, Never) << "sent on the small lab's link: " << ShortIPToString(Never);
  for (const auto& Seen : OnLarge.Stop())
    EXPECT_NE(Seen.Target, Net + 11) << "sent on the large lab's link";
  EXPECT_TRUE(OnNoRoute.Stop().empty());
  EXPECT_TRUE(OnUnselected.Stop().empty());
  // Beside the refused broadcast address, a host of the same prefix is sent to.
  H.Ask(Broadcast.IfIndex(), 0x0A64007F);
  EXPECT_FALSE(NextOf<platform::THelperRefusal>(H, 500ms));
  const auto OnBroadcastLink = OnBroadcast.Stop();
  ASSERT_EQ(OnBroadcastLink.size(), 1u);
  EXPECT_EQ(OnBroadcastLink[0].Target, 0x0A64007Fu);
  // The peer's prefix is connected through its route, from the local address.
  H.Ask(Peer.IfIndex(), 0x0A530007);
  EXPECT_FALSE(NextOf<platform::THelperRefusal>(H, 500ms));
  const auto OnPeerLink = OnPeer.Stop();
  ASSERT_EQ(OnPeerLink.size(), 1u);
  EXPECT_EQ(OnPeerLink[0].Target, 0x0A530007u);
  EXPECT_EQ(OnPeerLink[0].Sender, 0x0A520001u);
}

// Which replies to a request it sent are reported: only frames addressed to
// this host (its own hardware address, or broadcast), never one that the
// kernel marks for another host.
TEST(HelperLabTest, ReportsOnlyRepliesAddressedToThisHost)
{
  TTestLink Link("r", {"ip addr add 10.86.0.1/24 dev %"});
  const TIPv4 Host = 0x0A560005, Own = 0x0A560001; // 10.86.0.5, 10.86.0.1
  const TMacBytes Other{0x02, 0, 0, 0, 0, 0x99}, Broadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  struct TCase {
    const char* What;
    TMacBytes To;
    bool Reported;
  };
  const TCase Cases[] = {
      {"to another host's hardware address", Other, false},
      {"to ours", Link.Mac(), true},
      {"broadcast", Broadcast, true},
  };
  TLabHelper H;
  std::uint8_t Tag = 0;
  for (const TCase& C : Cases) {
    TArpCapture Out(Link.IfIndex());
    H.Ask(Link.IfIndex(), Host);
    const auto Until = std::chrono::steady_clock::now() + 2s;
    while (Out.Count() == 0 && std::chrono::steady_clock::now() < Until)
      std::this_thread::sleep_for(5ms);
    ASSERT_EQ(Out.Stop().size(), 1u) << C.What; // the request is out
    const TMacBytes Answer{0x02, 0, 0, 0, 0x10, ++Tag};
    Link.InjectReply(C.To, Host, Answer, Own);
    const auto Reply = NextOf<platform::THelperReply>(H, 500ms);
    EXPECT_EQ(Reply.has_value(), C.Reported) << C.What;
    if (Reply) {
      EXPECT_EQ(Reply->SenderMac, Answer) << C.What;
    }
  }
}

TEST(HelperLabTest, ItFollowsTheInterfaceTablesAsTheyChange)
{
  // A veth pair of the test's own in the scanner namespace, without any address: nothing is ever sent on it.
  const std::string Name = "vlabh" + std::to_string(getpid() % 10000);
  const auto Ip = [&](const std::string& Args) {
    return std::system(("ip link " + Args + " >/dev/null 2>&1").c_str()) == 0;
  };
  Ip("del " + Name);
  ASSERT_TRUE(Ip("add " + Name + " type veth peer name " + Name + "p"));
  struct TRemove {
    std::function<void()> Do;
    ~TRemove() { Do(); }
  } Remove{[&] { Ip("del " + Name); }};
  TLabHelper H; // reads the tables with the pair in them
  const int IfIndex = static_cast<int>(if_nametoindex(Name.c_str()));
  ASSERT_GT(IfIndex, 0);
  const auto ReasonNow = [&] {
    H.Ask(IfIndex, 0x0A090005);
    const auto R = NextOf<platform::THelperRefusal>(H, 2s);
    return R ? R->Reason : platform::EHelperRefusal{};
  };
  EXPECT_EQ(ReasonNow(), platform::EHelperRefusal::InterfaceUnusable); // down
  ASSERT_TRUE(Ip("set " + Name + " up"));
  std::this_thread::sleep_for(100ms); // the kernel's notification reaches the helper
  EXPECT_EQ(ReasonNow(), platform::EHelperRefusal::TargetNotAllowed); // up, but no subnet on it
  Ip("del " + Name);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ReasonNow(), platform::EHelperRefusal::UnknownInterface);
  EXPECT_FALSE(H.Process().WaitEnd(0ms)); // each new read of the tables stayed within its system call filter
}

TEST(HelperLabTest, ABurstOfTenThousandRequestsGoesOutAtMostAThousandInAnySecond)
{
  // The large lab's link: 10,000 requests over its host addresses, all written at once.
  const int Large = LabIfIndex("LARGE_SCANNER_IF");
  const TIPv4 Net = Lab().Address("LARGE_NET"), Scanner = Lab().Address("LARGE_SCANNER_IP");
  constexpr std::size_t Burst = 10000;
  TArpCapture Capture(Large);
  TLabHelper H;
  std::atomic<bool> Done{false};
  std::atomic<int> Replies{0}, Others{0};
  std::thread Reader([&] { // the helper blocks on a full socket: its reports are read as they come
    while (!Done.load())
      if (const auto R = H.Next(50ms))
        ++(std::holds_alternative<platform::THelperReply>(*R) ? Replies : Others);
  });
  const auto Start = std::chrono::steady_clock::now();
  for (std::size_t I = 0, Sent = 0; Sent < Burst; ++I)
    if (const TIPv4 Target = Net + 1 + static_cast<TIPv4>(I % 4094); Target != Scanner) {
      H.Ask(Large, Target);
      ++Sent;
    }
  const auto Written = std::chrono::steady_clock::now();
  while (Capture.Count() < Burst && std::chrono::steady_clock::now() < Start + 30s)
    std::this_thread::sleep_for(100ms);
  std::this_thread::sleep_for(1500ms); // nothing more comes
  Done.store(true);
  Reader.join();

  std::vector<std::chrono::nanoseconds> At;
  for (const auto& Seen : Capture.Stop())
    if (Seen.Sender == Scanner && Seen.Target > Net && Seen.Target < Net + 4095)
      At.push_back(Seen.At);
  const std::size_t Most = MostInAnyWindow(At, 1s);
  const auto Span =
      At.empty() ? 0ns : *std::max_element(At.begin(), At.end()) - *std::min_element(At.begin(), At.end());
  std::printf("burst of %zu: written in %.3f s, %zu on the wire over %.3f s, at most %zu in any second; %d replies, %d "
              "other reports\n",
              Burst, std::chrono::duration<double>(Written - Start).count(), At.size(),
              std::chrono::duration<double>(Span).count(), Most, Replies.load(), Others.load());
  RecordProperty("most_in_a_second", static_cast<int>(Most));
  EXPECT_EQ(At.size(), Burst); // queued, none dropped
  EXPECT_LE(Most, 1000u);
  EXPECT_EQ(Others.load(), 0); // no refusal: the queue holds the whole burst
  EXPECT_GT(Replies.load(), 0);
}

// One user (here root) starts several helpers, as several windows would, and
// floods each of them: the interface still sees at most 1000 requests in any
// second. Then the one that holds the sending is killed in the middle of a
// burst and another started at once, several times over: the same.
TEST(HelperLabTest, HelpersOfOneUserShareOnePaceOnAnInterface)
{
  const int Large = LabIfIndex("LARGE_SCANNER_IF");
  const TIPv4 Net = Lab().Address("LARGE_NET"), Scanner = Lab().Address("LARGE_SCANNER_IP");
  const auto Flood = [&](int Fd, std::size_t Count) {
    for (std::size_t I = 0, Sent = 0; Sent < Count; ++I)
      if (const TIPv4 Target = Net + 1 + static_cast<TIPv4>(I % 4094); Target != Scanner) {
        const auto M = platform::EncodeHelperRequest({Large, Target});
        [[maybe_unused]] const auto N = send(Fd, M.data(), M.size(), MSG_NOSIGNAL);
        ++Sent;
      }
  };
  const auto Counted = [&](TArpCapture& Capture) {
    std::vector<std::chrono::nanoseconds> At;
    for (const auto& Seen : Capture.Stop())
      if (Seen.Sender == Scanner)
        At.push_back(Seen.At);
    return At;
  };

  constexpr std::size_t Helpers = 4;
  std::vector<std::unique_ptr<platform::THelperProcess>> Started(Helpers);
  std::vector<platform::THelperProcess::EStart> Why(Helpers);
  {
    TArpCapture Capture(Large);
    std::vector<std::thread> Starting;
    for (std::size_t I = 0; I < Helpers; ++I)
      Starting.emplace_back([&, I] { Started[I] = platform::THelperProcess::Start(BuildTreeArpHelper(), &Why[I]); });
    for (auto& T : Starting)
      T.join();
    const auto Serving = std::count_if(Started.begin(), Started.end(), [](const auto& P) { return P != nullptr; });
    EXPECT_EQ(Serving, 1);
    EXPECT_EQ(std::count(Why.begin(), Why.end(), platform::THelperProcess::EStart::Busy),
              static_cast<std::ptrdiff_t>(Helpers - 1));
    for (const auto& P : Started)
      if (P)
        Flood(P->Fd(), 2500);
    std::this_thread::sleep_for(3s);
    const auto At = Counted(Capture);
    const std::size_t Most = MostInAnyWindow(At, 1s);
    std::printf("%zu helpers of one user, each serving one flooded with 2500: %zu on the wire, at most %zu in any "
                "second\n",
                Helpers, At.size(), Most);
    RecordProperty("most_in_a_second_helpers", static_cast<int>(Most));
    EXPECT_LE(Most, 1000u);
    EXPECT_GT(At.size(), 2000u);
  }
  for (auto& P : Started)
    P.reset();

  TArpCapture Capture(Large);
  for (int Round = 0; Round < 6; ++Round) {
    platform::THelperProcess::EStart Start;
    auto P = platform::THelperProcess::Start(BuildTreeArpHelper(), &Start);
    ASSERT_NE(P, nullptr) << static_cast<int>(Start);
    Flood(P->Fd(), 1500);
    std::this_thread::sleep_for(300ms);
    kill(P->Pid(), SIGKILL);
    EXPECT_TRUE(P->WaitEnd(2s));
  }
  const auto At = Counted(Capture);
  const std::size_t Most = MostInAnyWindow(At, 1s);
  std::printf("6 helpers killed in turn mid-burst: %zu on the wire, at most %zu in any second\n", At.size(), Most);
  RecordProperty("most_in_a_second_handover", static_cast<int>(Most));
  EXPECT_LE(Most, 1000u);
}

TEST(HelperLabTest, AMalformedMessageEndsIt)
{
  const auto Request = platform::EncodeHelperRequest({LabIfIndex("SCANNER_IF"), Lab().Address("SMALL_NET") + 11});
  const std::vector<std::uint8_t> Good(Request.begin(), Request.end());
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> Bytes;
  };
  std::vector<TCase> Cases = {
      {"short", {Good.begin(), Good.end() - 1}},
      {"long",
       [&] {
         auto B = Good;
         B.push_back(0);
         return B;
       }()},
      {"oversized", std::vector<std::uint8_t>(65536, 2)},
      {"a reply's type",
       [&] {
         auto B = Good;
         B[0] = 3;
         return B;
       }()},
      {"an unknown type",
       [&] {
         auto B = Good;
         B[0] = 0xEE;
         return B;
       }()},
      {"a reserved byte set",
       [&] {
         auto B = Good;
         B[2] = 1;
         return B;
       }()},
      {"interface zero",
       [&] {
         auto B = Good;
         B[4] = B[5] = B[6] = B[7] = 0;
         return B;
       }()},
  };
  for (const TCase& C : Cases) {
    TLabHelper H;
    H.Ask(LabIfIndex("SCANNER_IF"), Lab().Address("SMALL_NET") + 11); // a good one first: it serves
    ASSERT_TRUE(NextOf<platform::THelperReply>(H, 2s)) << C.What;
    H.SendRaw(C.Bytes);
    EXPECT_EQ(H.Process().WaitEnd(2s), 2) << C.What; // its exit status for a malformed message
  }
}

TEST(HelperLabTest, ItEndsWhenTheSocketClosesOrItsProcessIsKilled)
{
  {
    TLabHelper H;
    H.Process().CloseSocket();
    EXPECT_EQ(H.Process().WaitEnd(2s), 0);
  }
  // Another process holds the only other end of the socket, as the window's process does; it is killed.
  TLabHelper H;
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, H.Process().Fd(), 9); // a copy without close-on-exec
  char Sleep[] = "sleep", Long[] = "600";
  char* Argv[] = {Sleep, Long, nullptr};
  char* Envp[] = {nullptr};
  pid_t Holder = -1;
  ASSERT_EQ(posix_spawn(&Holder, "/bin/sleep", &Actions, nullptr, Argv, Envp), 0);
  posix_spawn_file_actions_destroy(&Actions);
  H.Process().CloseSocket();
  EXPECT_FALSE(H.Process().WaitEnd(300ms)); // the holder's copy keeps it serving
  kill(Holder, SIGKILL);
  waitpid(Holder, nullptr, 0);
  EXPECT_EQ(H.Process().WaitEnd(2s), 0);
}

// One user's own attack on the bound: 60 helper candidates, each stopped at
// the worst moment of its start (past its packet socket, before its claim),
// are resumed one by one, each the moment the holder before it is killed in
// the middle of a flood, and flooded in turn: after a second at the full
// pace, nine holders in a row each send a burst and are killed (the attack
// of one user who starts helpers as fast as the machine lets them: they run
// at a raised priority here, so that a loaded machine does not blunt it). The peer's side of the wire, by
// the kernel's time stamps, sees at most 1000 requests in any second.
TEST(HelperLabTest, CandidatesStoppedAndResumedAtTheWorstMomentKeepThePace)
{
  const int Large = LabIfIndex("LARGE_SCANNER_IF");
  const TIPv4 Net = Lab().Address("LARGE_NET"), Scanner = Lab().Address("LARGE_SCANNER_IP");
  constexpr int Candidates = 60;
  std::vector<THeldHelper> Held;
  for (int I = 0; I < Candidates; ++I) {
    auto C = StartHeldAtClaimJoin(BuildTreeArpHelper(), 0);
    ASSERT_TRUE(C) << "candidate " << I;
    Held.push_back(std::move(*C));
  }
  TArpCapture Peer("vlab-big", "seg1p"); // the segment's far end: every frame the scanner's link puts on it
  const auto Began = std::chrono::steady_clock::now();
  int Ready = 0;
  pid_t Holder = -1;
  std::size_t Next = 0;
  for (auto& C : Held) {
    if (Holder > 0) {
      kill(Holder, SIGKILL);
      waitpid(Holder, nullptr, 0);
    }
    Holder = C.Pid;
    // Requests as many as its socket takes, written before it resumes; its reports read, since it waits
    // for room to write one.
    const auto Flood = [&] {
      for (std::array<std::uint8_t, 64> Report; recv(C.Socket.Get(), Report.data(), Report.size(), MSG_DONTWAIT) > 0;)
        ;
      for (;; ++Next) {
        const auto M = platform::EncodeHelperRequest({Large, Net + 1 + static_cast<TIPv4>(Next % 4089)});
        if (send(C.Socket.Get(), M.data(), M.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(M.size()))
          return;
      }
    };
    Flood();
    ptrace(PTRACE_DETACH, C.Pid, nullptr, 0);
    pollfd P{C.Socket.Get(), POLLIN, 0};
    std::array<std::uint8_t, platform::ArpHelperMessageSize> Hello{};
    if (poll(&P, 1, 2000) != 1 || recv(C.Socket.Get(), Hello.data(), Hello.size(), 0) <= 0)
      continue;
    const auto R = platform::ParseHelperReport(Hello);
    const auto* H = R ? std::get_if<platform::THelperHello>(&*R) : nullptr;
    if (H == nullptr || H->Status != platform::EHelperStatus::Ready)
      continue;
    // It serves, then the next one takes over. In turn: one for a second, so that the second before the
    // changes is full; then nine, each only until a burst of it is on the wire (what each new holder may add
    // to that second is what the attack is after).
    const auto Served = std::chrono::steady_clock::now();
    const std::size_t Before = Peer.Count();
    const bool Long = Ready++ % 10 == 0;
    const auto Serving = Long ? 1050ms : 50ms;
    std::atomic<bool> Changing{false};
    std::thread Feeder([&] { // kept topped up the moment its socket has room
      while (!Changing.load()) {
        pollfd F{C.Socket.Get(), POLLIN | POLLOUT, 0};
        if (poll(&F, 1, 10) < 0 || (F.revents & (POLLHUP | POLLERR)) != 0)
          return;
        Flood();
      }
    });
    while ((Long || Peer.Count() < Before + 10) && std::chrono::steady_clock::now() < Served + Serving)
      std::this_thread::sleep_for(200us);
    Changing.store(true);
    Feeder.join();
  }
  const auto Ended = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(300ms);
  for (auto& C : Held) {
    kill(C.Pid, SIGKILL);
    waitpid(C.Pid, nullptr, 0);
  }
  std::vector<std::chrono::nanoseconds> At;
  for (const auto& Seen : Peer.Stop())
    if (Seen.Sender == Scanner)
      At.push_back(Seen.At);
  const std::size_t Most = MostInAnyWindow(At, 1s);
  std::printf("%d candidates stopped before their claim, %d came up ready in turn over %.2f s: %zu requests on the "
              "peer's side, at most %zu in any second\n",
              Candidates, Ready, std::chrono::duration<double>(Ended - Began).count(), At.size(), Most);
  RecordProperty("most_in_a_second_stop_resume", static_cast<int>(Most));
  EXPECT_GE(Ready, Candidates * 3 / 4); // the attack took place: holders changed hands back to back
  EXPECT_GT(At.size(), 0u);
  EXPECT_LE(Most, 1000u);
}

// Runs as nobody (helper-unprivileged.sh), with a copy of the helper that holds cap_net_raw+ep.
TEST(HelperUnprivilegedLabTest, AnUnprivilegedProcessScansThroughTheCapableHelperOnly)
{
  if (geteuid() == 0)
    GTEST_SKIP() << "runs as an unprivileged user (helper-unprivileged.sh)";
  EXPECT_FALSE(platform::TPacketSocketArp::Available()); // this process holds no capability
  platform::THelperProcess::EStart Why;
  EXPECT_EQ(platform::THelperArp::Start(BuildTreeArpHelper(), {}, &Why), nullptr); // the copy without it
  EXPECT_EQ(Why, platform::THelperProcess::EStart::NoCapability);

  const auto Helper = platform::THelperArp::Start(CapableArpHelperCopy(), {}, &Why);
  ASSERT_NE(Helper, nullptr) << static_cast<int>(Why);
  const pid_t Pid = Helper->HelperPid();
  EXPECT_EQ(StatusLine(Pid, "CapEff"), "0000000000000000");
  EXPECT_EQ(StatusLine(Pid, "CapPrm"), "0000000000000000");
  EXPECT_EQ(StatusLine(Pid, "NoNewPrivs"), "1");
  EXPECT_EQ(StatusLine(Pid, "Seccomp"), "2");
  const TIPv4 Host = Lab().Address("SMALL_NET") + 11, Silent = Lab().Address("SMALL_NET") + 4;
  const platform::TArpTarget T{LabIfIndex("SCANNER_IF"), Host, Lab().Address("SCANNER_IP"), {}};
  TMacBytes Mac{};
  ASSERT_TRUE(Helper->Ask(T, Mac));
  EXPECT_EQ(MacBytesToString(Mac), Lab().Small.at(Host).Mac);
  EXPECT_FALSE(Helper->Ask({T.IfIndex, Silent, T.Source, {}}, Mac));
}

} // namespace
