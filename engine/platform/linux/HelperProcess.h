// A running ARP helper (vireloc-arp-helper): its process and this process's
// end of the SOCK_SEQPACKET socket it serves on. The helper ends by itself
// when this end closes.
#pragma once

#include "FileDescriptor.h"

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace vireloc::platform {

class THelperProcess {
public:
  enum class EStart {
    Started, // the helper said it is ready
    Missing, // no program at the path, or not executable
    NoCapability, // it started but could not open its packet socket (no CAP_NET_RAW)
    Busy, // another helper of the same user sends on this network namespace (another window's)
    // It holds its capability but failed at one step of its start, which it named:
    SandboxFailed, // dropping its privileges or its system call filter
    ClaimFailed, // taking the send claim
    TablesFailed, // reading the kernel's interface tables or routes
    Failed, // it did not say it is ready (no hello in time, another protocol version, or it ended)
  };

  // Starts the program at Path (absolute; no shell, no search) with
  // posix_spawn: an empty environment, no argument but its name, its end of a
  // new socket pair as descriptor 3, /dev/null as standard input and output,
  // standard error kept for its start-up message, no other descriptor, every
  // signal at its default and none blocked. Then waits up to HelloWait for its
  // hello. Null unless it said it is ready; Why (when given) says which.
  static std::unique_ptr<THelperProcess> Start(const std::string& Path, EStart* Why = nullptr,
                                               std::chrono::milliseconds HelloWait = std::chrono::seconds(5));

  // Closes the socket, gives the helper a moment to end by itself, then ends it.
  ~THelperProcess();
  THelperProcess(const THelperProcess&) = delete;
  THelperProcess& operator=(const THelperProcess&) = delete;

  int Fd() const { return Socket.Get(); }
  pid_t Pid() const { return ProcessId; }

  // Closes this end of the socket; the helper then ends by itself.
  void CloseSocket() { Socket.Reset(); }

  // Waits up to Within for the helper to end: its exit status, or minus the
  // signal that ended it; none while it still runs.
  std::optional<int> WaitEnd(std::chrono::milliseconds Within);

private:
  THelperProcess(pid_t Pid, common::TFileDescriptor Fd) : ProcessId(Pid), Socket(std::move(Fd)) {}
  pid_t ProcessId;
  common::TFileDescriptor Socket;
  std::optional<int> Status; // once reaped
};

} // namespace vireloc::platform
