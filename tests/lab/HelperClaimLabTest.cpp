// The ARP helper's send claim on the lab network: other uids' groups on the
// claim's positions and another user's squatted socket names neither take nor
// block it, and one user's helpers stopped between the claim's steps never
// send beside the one that holds it (counted on the wire).
#include "LabHelper.h"
#include "LabTruth.h"
#include "SendClaim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <variant>

using namespace vireloc;
using namespace vireloc::lab;
using namespace std::chrono_literals;

namespace {

// What another uid's helper makes when its own position meets one of this
// user's: a fanout group on that position's id with another uid's key.
class TForeignGroup {
public:
  TForeignGroup(uid_t Victim, unsigned Position)
  {
    const auto Ours = helper::ClaimKey(Victim, Position);
    const auto Theirs = helper::ClaimKey(Victim + 65536, Position); // the same low half, another high half
    Fd = common::TFileDescriptor(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
    sockaddr_ll Sll{};
    Sll.sll_family = AF_PACKET;
    Sll.sll_protocol = htons(Theirs.Protocol);
    fanout_args Args{};
    Args.id = Ours.Id;
    Args.type_flags = Theirs.TypeFlags;
    Args.max_num_members = 1;
    if (!Fd.Valid() || bind(Fd.Get(), reinterpret_cast<const sockaddr*>(&Sll), sizeof Sll) != 0 ||
        setsockopt(Fd.Get(), SOL_PACKET, PACKET_FANOUT, &Args, sizeof Args) != 0)
      throw std::runtime_error("foreign fanout group");
  }

private:
  common::TFileDescriptor Fd;
};

// Another user (nobody) binds socket names of the kind a claim could once be
// read from, "vireloc-arp-helper/send/<uid>/<n>", from a process of its own,
// until destroyed. Names: how many it binds and listens on; FillQueue: a
// backlog of 0 filled with a connection of its own, so that nobody else can
// connect to ask who it is.
class TSquatter {
public:
  TSquatter(uid_t Victim, unsigned Names, bool FillQueue)
  {
    // Processes of a few thousand names each, within the descriptor limit that root here may not raise.
    constexpr unsigned PerProcess = 8000;
    try {
      for (unsigned From = 0; From < Names; From += PerProcess)
        Start(Victim, From, std::min(Names, From + PerProcess), FillQueue);
    } catch (...) {
      End();
      throw;
    }
  }
  ~TSquatter() { End(); }
  TSquatter(const TSquatter&) = delete;
  TSquatter& operator=(const TSquatter&) = delete;

private:
  void Start(uid_t Victim, unsigned From, unsigned To, bool FillQueue)
  {
    int Ready[2];
    if (pipe2(Ready, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    const pid_t Pid = fork();
    if (Pid == 0) {
      rlimit Files{};
      getrlimit(RLIMIT_NOFILE, &Files);
      Files.rlim_cur = Files.rlim_max;
      if (setrlimit(RLIMIT_NOFILE, &Files) != 0 || setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
          setresuid(65534, 65534, 65534) != 0)
        _exit(1);
      for (unsigned I = From; I < To; ++I) {
        const int S = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un A{};
        A.sun_family = AF_UNIX;
        const int N = std::snprintf(A.sun_path + 1, sizeof A.sun_path - 1, "vireloc-arp-helper/send/%u/%u",
                                    static_cast<unsigned>(Victim), I);
        const auto Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<unsigned>(N));
        if (S < 0 || bind(S, reinterpret_cast<const sockaddr*>(&A), Length) != 0 || listen(S, FillQueue ? 0 : 16) != 0)
          _exit(2);
        if (FillQueue) {
          const int C = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
          if (C < 0 || connect(C, reinterpret_cast<const sockaddr*>(&A), Length) != 0)
            _exit(3);
        }
      }
      const char One = 1;
      [[maybe_unused]] const auto W = write(Ready[1], &One, 1);
      pause();
      _exit(0);
    }
    close(Ready[1]);
    if (Pid > 0)
      Pids.push_back(Pid);
    char Got = 0;
    const bool Squatting = Pid > 0 && read(Ready[0], &Got, 1) == 1;
    close(Ready[0]);
    if (!Squatting)
      throw std::runtime_error("the squatter did not start");
  }
  void End()
  {
    for (const pid_t Pid : Pids) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    Pids.clear();
  }
  std::vector<pid_t> Pids;
};

void EndHeld(THeldHelper& H)
{
  kill(H.Pid, SIGKILL);
  waitpid(H.Pid, nullptr, 0);
}

} // namespace

// No other user can take or block a user's claim: with another uid's group on
// either of the claim's positions, or another user's squatted socket names
// (80,000 of them in one row: the start does not depend on them), the user's
// helper serves and a second one of the user's is told the first holds it.
// With other uids' groups on both positions, the helper says it could not take
// its claim, and sends nothing.
TEST(HelperClaimLabTest, OtherUidsGroupsAndSquatsNeitherTakeNorBlockTheClaim)
{
  struct TWay {
    const char* What;
    std::vector<unsigned> Groups; // positions under another uid's group
    unsigned Names; // socket names squatted
    bool FillQueue;
  };
  const TWay Ways[] = {
      {"another uid's group on the first position", {0}, 0, false},
      {"another uid's group on the second position", {1}, 0, false},
      {"64 socket names squatted, each listening with a full queue", {}, 64, true},
      {"80,000 socket names squatted", {}, 80000, false},
  };
  const TIPv4 Host = Lab().Address("SMALL_NET") + 11;
  for (const TWay& W : Ways) {
    std::vector<std::unique_ptr<TForeignGroup>> Groups;
    for (const unsigned P : W.Groups)
      Groups.push_back(std::make_unique<TForeignGroup>(getuid(), P));
    std::optional<TSquatter> Squat;
    if (W.Names > 0)
      Squat.emplace(getuid(), W.Names, W.FillQueue);
    const auto Began = std::chrono::steady_clock::now();
    std::unique_ptr<TLabHelper> A;
    ASSERT_NO_THROW(A = std::make_unique<TLabHelper>()) << W.What;
    std::printf("%s: ready in %.1f ms\n", W.What,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Began).count());
    A->Ask(LabIfIndex("SCANNER_IF"), Host);
    std::optional<platform::THelperReply> Reply;
    for (const auto Until = std::chrono::steady_clock::now() + 2s; !Reply && std::chrono::steady_clock::now() < Until;)
      if (const auto R = A->Next(100ms))
        if (const auto* Kind = std::get_if<platform::THelperReply>(&*R))
          Reply = *Kind;
    ASSERT_TRUE(Reply) << W.What;
    EXPECT_EQ(MacBytesToString(Reply->SenderMac), Lab().Small.at(Host).Mac) << W.What;
    platform::THelperProcess::EStart Why{};
    EXPECT_EQ(platform::THelperProcess::Start(BuildTreeArpHelper(), &Why), nullptr) << W.What;
    EXPECT_EQ(Why, platform::THelperProcess::EStart::Busy) << W.What;
  }
  const TForeignGroup First(getuid(), 0), Second(getuid(), 1);
  platform::THelperProcess::EStart Why{};
  EXPECT_EQ(platform::THelperProcess::Start(BuildTreeArpHelper(), &Why), nullptr);
  EXPECT_EQ(Why, platform::THelperProcess::EStart::ClaimFailed);
}

// One user's attack on the claim, where a reading of the kernel's socket table
// in parts once let a candidate say it was ready beside a live holder: the
// holder serves, flooded without a pause, among another user's squatted names
// with queued connections, while candidates of the same user are stopped at
// the claim's worst moments and resumed, three rounds over: one between its
// steps (it took the position that another uid's group had just left, and has
// not looked at the other), one before its first step. Each is told the claim
// is held, and the peer's side of the wire sees at most 1000 requests in any
// second.
TEST(HelperClaimLabTest, CandidatesStoppedBetweenTheClaimsStepsNeverSendBesideTheHolder)
{
  const int Large = LabIfIndex("LARGE_SCANNER_IF");
  const TIPv4 Net = Lab().Address("LARGE_NET"), Scanner = Lab().Address("LARGE_SCANNER_IP");
  const TSquatter Squat(getuid(), 64, true);
  auto Foreign = std::make_unique<TForeignGroup>(getuid(), 0);
  TArpCapture Peer("vlab-big", "seg1p");
  TLabHelper Holder; // on the second position: another uid's group stands on the first
  Foreign.reset(); // the first position is free again
  std::atomic<bool> Done{false};
  std::thread Feeder([&] { // requests whenever its socket has room; its reports read, since it waits for room
    const int Fd = Holder.Process().Fd();
    for (std::size_t Next = 0; !Done.load();) {
      pollfd F{Fd, POLLIN | POLLOUT, 0};
      if (poll(&F, 1, 10) < 0 || (F.revents & (POLLHUP | POLLERR)) != 0)
        return;
      for (std::array<std::uint8_t, 64> Report; recv(Fd, Report.data(), Report.size(), MSG_DONTWAIT) > 0;)
        ;
      for (;; ++Next) {
        const auto M = platform::EncodeHelperRequest({Large, Net + 1 + static_cast<TIPv4>(Next % 4089)});
        if (send(Fd, M.data(), M.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(M.size()))
          break;
      }
    }
  });
  int Ready = 0, Resumed = 0;
  for (int Round = 0; Round < 3; ++Round) {
    auto Between = StartHeldAtClaimJoin(BuildTreeArpHelper(), 1);
    ASSERT_TRUE(Between) << "round " << Round;
    auto Before = StartHeldAtClaimJoin(BuildTreeArpHelper(), 0);
    ASSERT_TRUE(Before) << "round " << Round;
    std::this_thread::sleep_for(300ms); // the holder sends meanwhile
    for (THeldHelper* H : {&*Between, &*Before}) {
      const auto Said = ResumeAndHello(*H, 2s);
      ++Resumed;
      Ready += Said == platform::EHelperStatus::Ready;
      EXPECT_EQ(Said, platform::EHelperStatus::Busy) << "round " << Round;
      EndHeld(*H);
    }
  }
  std::this_thread::sleep_for(500ms);
  Done.store(true);
  Feeder.join();
  std::vector<std::chrono::nanoseconds> At;
  for (const auto& Seen : Peer.Stop())
    if (Seen.Sender == Scanner)
      At.push_back(Seen.At);
  const std::size_t Most = MostInAnyWindow(At, 1s);
  std::printf("%d candidates stopped at the claim's steps and resumed beside a flooded holder: %d said ready; %zu "
              "requests on the peer's side, at most %zu in any second\n",
              Resumed, Ready, At.size(), Most);
  RecordProperty("most_in_a_second_claim_steps", static_cast<int>(Most));
  EXPECT_EQ(Ready, 0);
  EXPECT_GT(At.size(), 1000u);
  EXPECT_LE(Most, 1000u);
}

// Two helpers of one user, each stopped between the claim's steps (each holds
// a position, neither has looked at the other's), resumed in either order:
// never both say they are ready.
TEST(HelperClaimLabTest, TwoHelpersBetweenTheClaimsStepsNeverBothSend)
{
  for (const bool FirstOnSecond : {true, false}) {
    // The one on the second position took it while another uid's group stood on the first.
    auto Foreign = std::make_unique<TForeignGroup>(getuid(), 0);
    auto OnSecond = StartHeldAtClaimJoin(BuildTreeArpHelper(), 2);
    ASSERT_TRUE(OnSecond);
    Foreign.reset();
    auto OnFirst = StartHeldAtClaimJoin(BuildTreeArpHelper(), 1);
    ASSERT_TRUE(OnFirst);
    int Ready = 0;
    for (THeldHelper* H : FirstOnSecond ? std::array{&*OnSecond, &*OnFirst} : std::array{&*OnFirst, &*OnSecond}) {
      const auto Said = ResumeAndHello(*H, 2s);
      EXPECT_TRUE(Said == platform::EHelperStatus::Ready || Said == platform::EHelperStatus::Busy);
      Ready += Said == platform::EHelperStatus::Ready;
    }
    EXPECT_LE(Ready, 1) << (FirstOnSecond ? "second position resumed first" : "first position resumed first");
    EndHeld(*OnFirst);
    EndHeld(*OnSecond);
  }
}
