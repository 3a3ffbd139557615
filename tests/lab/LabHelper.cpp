/*
 * Starts the ARP helper and speaks its socket protocol message by message, and records the ARP
 * requests seen on an interface. A helper is either started ready to serve, or started under
 * ptrace and parked at a chosen system call until ResumeAndHello lets it go. A capture fills its
 * list from a thread of its own; Stop ends that thread before it hands the list out, and
 * MostInAnyWindow can then judge the time stamps.
 */
#include "LabHelper.h"

#include "LabTruth.h"
#include "ArpFrame.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <variant>

namespace vireloc::lab {

const char* BuildTreeArpHelper() { return VIRELOC_TEST_ARP_HELPER; }

const char* CapableArpHelperCopy() { return VIRELOC_TEST_CAPABLE_ARP_HELPER; }

int LabIfIndex(const std::string& Key)
{
  const unsigned Index = if_nametoindex(Lab().Value(Key).c_str());
  if (Index == 0)
    throw std::runtime_error("no interface " + Lab().Value(Key));
  return static_cast<int>(Index);
}

std::string StatusLine(pid_t Pid, const std::string& Key)
{
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  for (std::string Line; std::getline(Status, Line);)
    if (Line.rfind(Key + ":", 0) == 0) {
      // For "CapEff" the search starts at index 7, just past the colon, so the tab before the
      // value is skipped.
      const auto Value = Line.find_first_not_of(" \t", Key.size() + 1);
      return Value == std::string::npos ? "" : Line.substr(Value);
    }
  return "";
}

TLabHelper::TLabHelper(const std::string& Path)
{
  platform::THelperProcess::EStart Why;
  Helper = platform::THelperProcess::Start(Path, &Why);
  if (!Helper)
    throw std::runtime_error("the ARP helper did not start: " + std::to_string(static_cast<int>(Why)));
}

void TLabHelper::Ask(int IfIndex, TIPv4 Target) const
{
  const auto M = platform::EncodeHelperRequest({IfIndex, Target});
  // MSG_NOSIGNAL turns a send to an ended helper into an error, thrown here, instead of a SIGPIPE
  // that would kill the test program.
  if (send(Helper->Fd(), M.data(), M.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(M.size()))
    throw std::runtime_error("request not sent");
}

void TLabHelper::SendRaw(const std::vector<std::uint8_t>& Bytes) const
{
  // The result is dropped on purpose: unlike in Ask, a helper that has already ended is no error
  // here.
  [[maybe_unused]] const auto N = send(Helper->Fd(), Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
}

std::optional<platform::THelperReport> TLabHelper::Next(std::chrono::milliseconds Wait) const
{
  pollfd P{Helper->Fd(), POLLIN, 0};
  if (poll(&P, 1, static_cast<int>(Wait.count())) <= 0)
    return std::nullopt;
  // The spare byte lets an overlong message show a length above ArpHelperMessageSize instead of
  // being cut to exactly that size.
  std::array<std::uint8_t, platform::ArpHelperMessageSize + 1> Buffer;
  const ssize_t N = recv(Helper->Fd(), Buffer.data(), Buffer.size(), MSG_DONTWAIT);
  if (N <= 0)
    return std::nullopt;
  return platform::ParseHelperReport(std::span(Buffer.data(), static_cast<std::size_t>(N)));
}

std::optional<THeldHelper> StartHeldAtClaimJoin(const char* Path, int Joins)
{
  int Pair[2];
  // SOCK_SEQPACKET keeps message boundaries, so one recv yields one message.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, Pair) != 0)
    return std::nullopt;
  const pid_t Pid = fork();
  if (Pid == 0) { // only system calls until exec
    // Makes the child stop with SIGTRAP once its exec succeeds, which the first waitpid below
    // waits for.
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    setpriority(PRIO_PROCESS, 0, -10);
    // The helper gets its socket as descriptor 3. dup2 clears close-on-exec on the copy, but does
    // nothing when both numbers are equal, so the flag is then cleared by hand.
    if (Pair[1] == 3)
      fcntl(3, F_SETFD, 0);
    else
      dup2(Pair[1], 3);
    const int Null = open("/dev/null", O_RDWR | O_CLOEXEC);
    dup2(Null, 0);
    dup2(Null, 1);
    close_range(4, ~0u, 0);
    char Name[] = "vireloc-arp-helper";
    char* Argv[] = {Name, nullptr};
    char* Envp[] = {nullptr};
    execve(Path, Argv, Envp);
    _exit(127);
  }
  // With this copy closed, only the child holds the other end, so its exit shows as end of stream
  // on Pair[0].
  close(Pair[1]);
  THeldHelper H{Pid, common::TFileDescriptor(Pair[0])};
  int Status = 0;
  if (Pid < 0 || waitpid(Pid, &Status, 0) != Pid || !WIFSTOPPED(Status)) // the stop at exec
    return std::nullopt;
  // TRACESYSGOOD sets bit 0x80 in the stop signal of system calls, which tells them from a real
  // SIGTRAP.
  ptrace(PTRACE_SETOPTIONS, Pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int Seen = 0, Signal = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, Pid, nullptr, Signal) != 0 || waitpid(Pid, &Status, 0) != Pid || !WIFSTOPPED(Status)) {
      // Reaps the child if the wait above did not; if it did, this fails at once.
      waitpid(Pid, nullptr, 0);
      return std::nullopt;
    }
    // A system call stop has nothing to deliver, so 0 is passed on; any other signal is handed to
    // the child at the next restart.
    Signal = WSTOPSIG(Status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(Status);
    __ptrace_syscall_info Info{};
    // Each call stops twice, at entry and at exit; taking entries alone counts a join once and
    // catches it before the kernel acts on it.
    if (Signal != 0 || ptrace(PTRACE_GET_SYSCALL_INFO, Pid, sizeof Info, &Info) <= 0 ||
        Info.op != PTRACE_SYSCALL_INFO_ENTRY || Info.entry.nr != SYS_setsockopt || Info.entry.args[1] != SOL_PACKET ||
        Info.entry.args[2] != PACKET_FANOUT)
      continue;
    // With Joins 1 the first join compares 0 and raises Seen to 1, and the second matches and
    // returns with the child still stopped.
    if (Seen++ == Joins)
      return H;
  }
}

std::optional<platform::EHelperStatus> ResumeAndHello(THeldHelper& H, std::chrono::milliseconds Wait)
{
  // ptrace ties the child to the thread that started it, so this must run on the thread that
  // called StartHeldAtClaimJoin.
  ptrace(PTRACE_DETACH, H.Pid, nullptr, 0);
  pollfd P{H.Socket.Get(), POLLIN, 0};
  std::array<std::uint8_t, platform::ArpHelperMessageSize> Hello{};
  if (poll(&P, 1, static_cast<int>(Wait.count())) != 1 || recv(H.Socket.Get(), Hello.data(), Hello.size(), 0) <= 0)
    return std::nullopt;
  const auto R = platform::ParseHelperReport(Hello);
  const auto* Said = R ? std::get_if<platform::THelperHello>(&*R) : nullptr;
  if (Said == nullptr)
    return std::nullopt;
  return Said->Status;
}

TArpCapture::TArpCapture(int IfIndex)
{
  Fd = common::TFileDescriptor(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL)));
  Open(IfIndex);
}

TArpCapture::TArpCapture(const std::string& Netns, const std::string& IfName) : Arriving(true)
{
  // A thread of its own enters the other namespace (setns moves only the calling thread), makes the socket
  // there, and ends; the socket stays in that namespace.
  int IfIndex = 0;
  // Fd and IfIndex are written by this thread and read only after the join, so they need no lock.
  // The name is looked up here because interface indexes belong to a namespace.
  std::thread Enter([&] {
    const common::TFileDescriptor Ns(open(("/run/netns/" + Netns).c_str(), O_RDONLY | O_CLOEXEC));
    if (!Ns.Valid() || setns(Ns.Get(), CLONE_NEWNET) != 0)
      return;
    Fd = common::TFileDescriptor(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL)));
    IfIndex = static_cast<int>(if_nametoindex(IfName.c_str()));
  });
  Enter.join();
  // IfIndex is also still 0 when the namespace could not be opened or entered.
  if (IfIndex == 0)
    throw std::runtime_error("no interface " + IfName + " in " + Netns);
  Open(IfIndex);
}

// Outgoing frames reach only the sockets of every protocol (ETH_P_ALL); the ARP ones are picked out.
void TArpCapture::Open(int IfIndex)
{
  sockaddr_ll Sll{};
  Sll.sll_family = AF_PACKET;
  Sll.sll_protocol = htons(ETH_P_ALL);
  Sll.sll_ifindex = IfIndex;
  const int On = 1, Buffer = 8 << 20;
  if (!Fd.Valid() || bind(Fd.Get(), reinterpret_cast<const sockaddr*>(&Sll), sizeof Sll) != 0 ||
      setsockopt(Fd.Get(), SOL_SOCKET, SO_TIMESTAMPNS, &On, sizeof On) != 0)
    throw std::runtime_error("capture socket");
  // Asks for 8 MiB, past the system's usual limit, to ride out bursts; the result is not checked,
  // so a refusal keeps the default size.
  setsockopt(Fd.Get(), SOL_SOCKET, SO_RCVBUFFORCE, &Buffer, sizeof Buffer);
  // Started last, since Run uses the bound socket at once.
  Reader = std::thread([this] { Run(); });
}

TArpCapture::~TArpCapture() { Stop(); }

std::vector<TArpCapture::TSeen> TArpCapture::Stop()
{
  Stopping.store(true);
  // A second call, such as the destructor's after a test's own Stop, finds nothing to join.
  if (Reader.joinable())
    Reader.join();
  std::lock_guard Guard(Lock);
  return Frames;
}

void TArpCapture::Run()
{
  while (!Stopping.load()) {
    pollfd P{Fd.Get(), POLLIN, 0};
    // The 50 ms limit bounds how long Stop waits for this loop to see Stopping.
    if (poll(&P, 1, 50) <= 0)
      continue;
    std::array<std::uint8_t, 128> Frame;
    alignas(cmsghdr) std::array<char, 256> Control;
    sockaddr_ll From{};
    iovec Io{Frame.data(), Frame.size()};
    msghdr M{};
    M.msg_name = &From;
    M.msg_namelen = sizeof From;
    M.msg_iov = &Io;
    M.msg_iovlen = 1;
    M.msg_control = Control.data();
    M.msg_controllen = Control.size();
    const ssize_t N = recvmsg(Fd.Get(), &M, MSG_DONTWAIT);
    // With Arriving false, frames not marked outgoing are skipped; with it true, the outgoing ones
    // are.
    if (N <= 0 || (From.sll_pkttype == PACKET_OUTGOING) == Arriving)
      continue;
    const auto Packet = platform::ParseArpFrame(std::span(Frame.data(), static_cast<std::size_t>(N)));
    if (!Packet || Packet->Operation != platform::ArpRequestOp)
      continue;
    TSeen S{{}, Packet->SenderIp, Packet->TargetIp, Packet->SenderMac};
    for (cmsghdr* C = CMSG_FIRSTHDR(&M); C != nullptr; C = CMSG_NXTHDR(&M, C))
      if (C->cmsg_level == SOL_SOCKET && C->cmsg_type == SCM_TIMESTAMPNS) {
        timespec T;
        // Copied out because the control data need not be aligned for a timespec.
        std::memcpy(&T, CMSG_DATA(C), sizeof T);
        S.At = std::chrono::seconds(T.tv_sec) + std::chrono::nanoseconds(T.tv_nsec);
      }
    std::lock_guard Guard(Lock);
    Frames.push_back(S);
    // Raised after the push, so Count can be polled without the lock while the capture runs.
    ++Seen;
  }
}

// Slides a window over the sorted stamps; Length must be above zero, or First would run past Last.
// No stamps give 0.
std::size_t MostInAnyWindow(std::vector<std::chrono::nanoseconds> At, std::chrono::nanoseconds Length)
{
  std::sort(At.begin(), At.end());
  std::size_t Most = 0, First = 0;
  for (std::size_t Last = 0; Last < At.size(); ++Last) {
    // The window is half open: for stamps at 0, 400 and 1000 ms and a Length of 1 s, the last one
    // drops the first, and the result is 2.
    while (At[Last] - At[First] >= Length)
      ++First;
    Most = std::max(Most, Last - First + 1);
  }
  return Most;
}

} // namespace vireloc::lab
