// One scan of a subnet, as the window and the terminal command both run it:
// the binding to the process's scan manager, the total, a new record of the
// ARP answers, the split (ExploreNet) and its errors, the rule that a scan
// goes idle exactly once, and the address conflicts of a finished scan. The
// manager's MAC texts are parsed here, once; what the listener gets is bytes.
#pragma once

#include "AddressText.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vireloc {

class TScanThreadManager;

// What a driver tells of its scan. AnswerReady, ShareStarted and ShareEnded
// run under the manager's lock, on a scan thread or the thread that started
// the scan, one at a time: they must never wait for another thread. Active is
// the manager's count of running threads after that start or end.
class TScanListener {
public:
  virtual ~TScanListener() = default;
  // On the starting thread, before the first share starts: Total addresses
  // are to be scanned.
  virtual void TotalKnown(std::uint64_t /*Total*/) {}
  // One probed address; Name is UTF-8 as the name service gave it (empty: none).
  virtual void AnswerReady(TIPv4 Address, const std::optional<TMacBytes>& Mac, const std::string& Name) = 0;
  virtual void ShareStarted(TIPv4 FirstAddress, std::uint32_t AddressCount, std::int32_t Active) = 0;
  virtual void ShareEnded(TIPv4 FirstAddress, std::uint32_t AddressCount, std::int32_t Active) = 0;
  // Once a scan, after every other notification of it: the split has ended
  // and every started share has ended. On the thread that saw it last.
  virtual void ScanIdle() = 0;
};

// An address and the MACs other than the first that answered for it.
struct TAddressMacs {
  TIPv4 Address = 0;
  std::vector<TMacBytes> Others;
};

// What the single-address probe found.
struct TProbeAnswer {
  TMacBytes Mac{};
  std::string Name; // UTF-8; empty: none
};

class TScanDriver {
public:
  explicit TScanDriver(TScanListener& Listener);
  // Unbinds the manager if this driver bound it; running scan threads are
  // neither stopped nor waited for.
  ~TScanDriver();
  TScanDriver(const TScanDriver&) = delete;
  TScanDriver& operator=(const TScanDriver&) = delete;

  // Makes the process's scan manager if need be and binds its notifications
  // to this driver (Result, ThreadStart, ThreadEnd). Unbind clears them.
  void Bind();
  void Unbind();

  // The number of addresses a scan of (Address, Mask) walks (the split's range).
  static std::uint64_t ScanTotal(TIPv4 Address, TIPv4 Mask);

  // Scans the subnet of Address under Mask with Threads shares: the total
  // (TotalKnown), a new record of the ARP answers, then ExploreNet. Returns
  // once every share has been started. Whatever fails here (the ARP service
  // that cannot be made, a thread that cannot be created, too many threads)
  // is thrown, and the scan still goes idle once the threads already started
  // have ended.
  void Start(TIPv4 Address, TIPv4 Mask, int Threads);

  // Waits up to Timeout for the scan started last to go idle; true once it
  // has and the listener's ScanIdle has returned.
  bool WaitIdle(std::chrono::milliseconds Timeout);

  // After the scan went idle: every address of it that gave a MAC and has
  // other MACs besides (a conflict), in the order answered. Gathered on the
  // first call, from the caller's thread; the same list afterwards.
  const std::vector<TAddressMacs>& Conflicts();

  // The MACs other than the first that answered for Address so far.
  static std::vector<TMacBytes> OtherMacs(TIPv4 Address);

  // The single-address probe, on the calling thread (MacFromIP, then
  // IPAddrToName): none when no host answered ARP.
  static std::optional<TProbeAnswer> Probe(TIPv4 Address);

  // The manager's three notifications, as Bind binds them; public for a
  // caller that binds the manager itself.
  void Result(TScanThreadManager* Sender, TIPv4 Address, const std::string& Mac, const std::string& Name);
  void ThreadStart(TScanThreadManager* Sender, TIPv4 FirstAddress, std::uint32_t AddressCount);
  void ThreadEnd(TScanThreadManager* Sender, TIPv4 FirstAddress, std::uint32_t AddressCount);

private:
  void EndSplit();
  // Under Lock: whether the scan has just gone idle (true once a scan).
  bool TakeIdle();
  // Tells the listener, then wakes WaitIdle: what the listener records on
  // ScanIdle is there when WaitIdle returns.
  void ReportIdle();

  TScanListener& Listener;
  bool Bound = false;
  std::mutex Lock; // guards everything below
  std::condition_variable Idled;
  std::int32_t Active = 0; // the manager's count, as last mirrored
  bool SplitEnded = true; // no scan runs before the first Start
  bool IdleReported = true; // decided: this scan's idle is taken
  bool IdleTold = true; // and the listener's ScanIdle has returned
  std::vector<TIPv4> Answered; // the running scan's addresses that gave a MAC
  std::optional<std::vector<TAddressMacs>> Gathered;
};

} // namespace vireloc
