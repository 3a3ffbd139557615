/*
 * Starts the ARP helper as a child process joined to this one by a socket pair, and sees to its
 * end. Start spawns it with a clean signal state and an empty environment, then returns it only if
 * its first message is a hello of the right version that says ready. From the spawn on, a
 * THelperProcess owns both the process id and the socket, so each failed start is ended and reaped
 * by the destructor. WaitEnd does the reaping and keeps the status for later calls.
 */
#include "platform/linux/HelperProcess.h"

#include "ArpHelperProtocol.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <thread>
#include <variant>

namespace vireloc::platform {
namespace {

// posix_spawn's attributes and file actions, destroyed on every way out.
struct TSpawnSetup {
  posix_spawnattr_t Attributes;
  posix_spawn_file_actions_t Actions;
  bool Ok = true;
  TSpawnSetup()
  {
    posix_spawnattr_init(&Attributes);
    posix_spawn_file_actions_init(&Actions);
  }
  ~TSpawnSetup()
  {
    posix_spawn_file_actions_destroy(&Actions);
    posix_spawnattr_destroy(&Attributes);
  }
  // A copy would destroy the same attributes and actions twice.
  TSpawnSetup(const TSpawnSetup&) = delete;
  TSpawnSetup& operator=(const TSpawnSetup&) = delete;
};

// The hello on Fd within Wait; none when none came or it was not a hello.
std::optional<THelperHello> ReadHello(int Fd, std::chrono::milliseconds Wait)
{
  pollfd P{Fd, POLLIN, 0};
  int Ready;
  do
    Ready = poll(&P, 1, static_cast<int>(Wait.count()));
  while (Ready < 0 && errno == EINTR);
  if (Ready <= 0)
    return std::nullopt;
  // One byte larger than a message, and MSG_TRUNC returns a packet's real length, so an oversized
  // message fails the size check instead of passing as a cut-off one.
  std::array<std::uint8_t, ArpHelperMessageSize + 1> Buffer;
  const ssize_t N = recv(Fd, Buffer.data(), Buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
  if (N != static_cast<ssize_t>(ArpHelperMessageSize))
    return std::nullopt;
  const auto Report = ParseHelperReport(std::span(Buffer.data(), ArpHelperMessageSize));
  if (!Report || !std::holds_alternative<THelperHello>(*Report))
    return std::nullopt;
  return std::get<THelperHello>(*Report);
}

} // namespace

std::unique_ptr<THelperProcess> THelperProcess::Start(const std::string& Path, EStart* Why,
                                                      std::chrono::milliseconds HelloWait)
{
  EStart Ignored;
  EStart& Result = Why != nullptr ? *Why : Ignored;
  // Set up front, so a path that is empty or not absolute is reported as Missing.
  Result = EStart::Missing;
  if (Path.empty() || Path.front() != '/')
    return nullptr;

  int Pair[2];
  // SOCK_SEQPACKET keeps message boundaries, so one recv yields one whole report. SOCK_CLOEXEC
  // keeps both ends out of other programs this process starts.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, Pair) != 0) {
    Result = EStart::Failed;
    return nullptr;
  }
  common::TFileDescriptor Ours(Pair[0]), Theirs(Pair[1]);

  TSpawnSetup S;
  sigset_t None, All;
  sigemptyset(&None);
  sigfillset(&All);
  // A child would inherit this process's blocked and ignored signals, so both are reset. The
  // duplicated descriptor does not carry the close-on-exec flag and so survives into the helper,
  // while everything above it is closed.
  S.Ok = posix_spawnattr_setsigmask(&S.Attributes, &None) == 0 &&
         posix_spawnattr_setsigdefault(&S.Attributes, &All) == 0 &&
         posix_spawnattr_setflags(&S.Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
         // The socket first: it may have a standard descriptor's number here.
         posix_spawn_file_actions_adddup2(&S.Actions, Theirs.Get(), ArpHelperSocketFd) == 0 &&
         posix_spawn_file_actions_addopen(&S.Actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
         posix_spawn_file_actions_addopen(&S.Actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
         posix_spawn_file_actions_addclosefrom_np(&S.Actions, ArpHelperSocketFd + 1) == 0;
  if (!S.Ok) {
    Result = EStart::Failed;
    return nullptr;
  }
  std::string Name = "vireloc-arp-helper";
  char* Argv[] = {Name.data(), nullptr};
  char* Envp[] = {nullptr};
  pid_t Pid = -1;
  const int Error = posix_spawn(&Pid, Path.c_str(), &S.Actions, &S.Attributes, Argv, Envp);
  if (Error != 0) {
    Result = Error == ENOENT || Error == EACCES || Error == ENOEXEC ? EStart::Missing : EStart::Failed;
    return nullptr;
  }
  // While this process held a copy of the helper's end, the helper's exit would not show as a
  // closed socket on ours.
  Theirs.Reset();
  std::unique_ptr<THelperProcess> Process(new THelperProcess(Pid, std::move(Ours)));
  const auto Hello = ReadHello(Process->Fd(), HelloWait);
  if (Hello && Hello->Version == ArpHelperProtocolVersion && Hello->Status == EHelperStatus::Ready) {
    Result = EStart::Started;
    return Process;
  }
  // The version is tested before the status, since a status is only read under the protocol
  // version known here.
  Result = !Hello || Hello->Version != ArpHelperProtocolVersion ? EStart::Failed
           : Hello->Status == EHelperStatus::NoPacketSocket     ? EStart::NoCapability
           : Hello->Status == EHelperStatus::Busy               ? EStart::Busy
           : Hello->Status == EHelperStatus::SandboxFailed      ? EStart::SandboxFailed
           : Hello->Status == EHelperStatus::ClaimFailed        ? EStart::ClaimFailed
           : Hello->Status == EHelperStatus::TablesFailed       ? EStart::TablesFailed
                                                                : EStart::Failed;
  return nullptr; // the destructor ends and reaps it
}

std::optional<int> THelperProcess::WaitEnd(std::chrono::milliseconds Within)
{
  const auto Until = std::chrono::steady_clock::now() + Within;
  // Once a status is stored, waitpid is not called again: the id is free after reaping and may
  // belong to another process. The child is checked at least once, even when Within is zero.
  while (!Status) {
    int Raw = 0;
    const pid_t R = waitpid(ProcessId, &Raw, WNOHANG);
    // An exit with code 3 gives 3, and death by SIGKILL gives -9.
    if (R == ProcessId)
      Status = WIFSIGNALED(Raw) ? -WTERMSIG(Raw) : WEXITSTATUS(Raw);
    else if (R < 0 && errno != EINTR)
      Status = 0; // already reaped elsewhere (SIGCHLD ignored): it has ended
    else if (std::chrono::steady_clock::now() >= Until)
      break;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return Status;
}

THelperProcess::~THelperProcess()
{
  // Closed before the wait, because the closed socket is what tells the helper to end.
  Socket.Reset();
  // An empty result means the child is not yet reaped, so its id still names it and kill cannot
  // hit another process.
  if (!WaitEnd(std::chrono::seconds(2))) {
    kill(ProcessId, SIGKILL);
    WaitEnd(std::chrono::seconds(10));
  }
}

} // namespace vireloc::platform
