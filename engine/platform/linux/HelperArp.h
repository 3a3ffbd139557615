// ARP on the wire through the ARP helper (vireloc-arp-helper), for a process
// that holds no capability itself: the request engine over a transport that
// hands each request to the helper and reads its reports. A request the
// helper refuses is silent at once. When the helper ends (its socket closes,
// or it sends something malformed), every waiting ask answers false and
// Ended() says so, so the service can turn to another mechanism.
#pragma once

#include "platform/arp/ArpRequestEngine.h"
#include "platform/linux/HelperProcess.h"

#include <memory>
#include <string>

namespace vireloc::platform {

class THelperArp final : public TArpRequestEngine {
public:
  // Serves through a started helper. Never throws: a mechanism that could
  // not start is ended from the start.
  explicit THelperArp(std::unique_ptr<THelperProcess> Process, TArpTiming Timing = {});

  // Starts the helper at HelperPath and serves through it. Null when it is
  // missing, lacks the capability, or does not say it is ready (Why says which).
  static std::unique_ptr<THelperArp> Start(const std::string& HelperPath, TArpTiming Timing = {},
                                           THelperProcess::EStart* Why = nullptr);

  // The helper's process id, while it serves.
  pid_t HelperPid() const { return Pid; }

private:
  THelperArp(std::unique_ptr<THelperProcess>& Process, pid_t Pid, TArpTiming T);
  const pid_t Pid;
};

// Where the installed helper lives (set when the build is configured).
const char* InstalledArpHelperPath();

// The installed helper, started; null when it is missing, lacks the
// capability, is busy or fails its hello (the caller then uses the neighbour
// table; Why, when given, says which).
std::unique_ptr<THelperArp> StartInstalledHelperArp(THelperProcess::EStart* Why = nullptr);

} // namespace vireloc::platform
