// The ARP helper in the lab: the build tree's copy, spoken to message by
// message, and a capture of the ARP requests that reach the wire.
#pragma once

#include "ArpHelperProtocol.h"
#include "FileDescriptor.h"
#include "platform/linux/HelperProcess.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vireloc::lab {

// The helper built in this build tree (without a capability of its own: lab
// tests run as root, which it gives up).
const char* BuildTreeArpHelper();

// Its copy that the unprivileged lab test gives cap_net_raw+ep
// (helper-unprivileged.sh makes and removes it).
const char* CapableArpHelperCopy();

// The interface index of a lab interface named in lab.env by Key.
int LabIfIndex(const std::string& Key);

// One line of the helper's /proc/PID/status, e.g. "CapEff"; empty when missing.
std::string StatusLine(pid_t Pid, const std::string& Key);

// A started helper, spoken to directly.
class TLabHelper {
public:
  // Starts Path and waits for its hello; throws when it did not say it is ready.
  explicit TLabHelper(const std::string& Path = BuildTreeArpHelper());
  void Ask(int IfIndex, TIPv4 Target) const;
  // Sends raw bytes as one message.
  void SendRaw(const std::vector<std::uint8_t>& Bytes) const;
  // The next report within Wait; none when none came (or the helper ended).
  std::optional<platform::THelperReport> Next(std::chrono::milliseconds Wait) const;
  platform::THelperProcess& Process() { return *Helper; }

private:
  std::unique_ptr<platform::THelperProcess> Helper;
};

// A helper started under ptrace (killed with this process) and held at the
// entry of its (Joins + 1)-th join of a fanout group, the steps of its send
// claim: with Joins 0, its start done up to its claim and nothing of the claim
// yet; with 1, its first position taken and the other not looked at. Resumed
// by PTRACE_DETACH. None when it ended before (a helper told the claim is held
// ends at its first join that finds the user's group).
struct THeldHelper {
  pid_t Pid = -1;
  common::TFileDescriptor Socket; // this side of its socket
};
std::optional<THeldHelper> StartHeldAtClaimJoin(const char* Path, int Joins);

// Resumes a held helper and reads its hello: its status; none when it sent none within Wait.
std::optional<platform::EHelperStatus> ResumeAndHello(THeldHelper& H, std::chrono::milliseconds Wait);

// Captures the ARP requests this namespace sends on one interface, with the
// kernel's time stamps, from construction until Stop; or, on the peer's side,
// those that reach an interface of another lab namespace.
class TArpCapture {
public:
  struct TSeen {
    std::chrono::nanoseconds At; // kernel time stamp
    TIPv4 Sender = 0, Target = 0;
    TMacBytes SenderMac{};
  };
  explicit TArpCapture(int IfIndex);
  // The requests that arrive on the interface IfName of the namespace Netns
  // (as "ip netns" names it), time-stamped by the kernel as they arrive.
  TArpCapture(const std::string& Netns, const std::string& IfName);
  ~TArpCapture();
  std::vector<TSeen> Stop();
  std::size_t Count() const { return Seen.load(); }

private:
  void Open(int IfIndex);
  void Run();
  common::TFileDescriptor Fd;
  bool Arriving = false; // the peer's side: frames that arrive, not those sent
  std::atomic<bool> Stopping{false};
  std::atomic<std::size_t> Seen{0};
  std::mutex Lock;
  std::vector<TSeen> Frames;
  std::thread Reader;
};

// The most requests in any window of Length among time stamps At (any order).
std::size_t MostInAnyWindow(std::vector<std::chrono::nanoseconds> At, std::chrono::nanoseconds Length);

} // namespace vireloc::lab
