// The engine's platform layer: the two network services that the host probes
// need, behind one narrow interface. Each mechanism (packet socket, neighbour
// table, name lookup, fake) lives in its own files and implements these classes.
#pragma once

#include "AddressText.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vireloc::platform {

// Resolves an IPv4 address on a directly connected link to its hardware address.
class TArpService {
public:
  virtual ~TArpService() = default;

  // Blocks until the host answered (true: Mac holds the hardware address the
  // host gave, first byte first; the caller fills Mac with 0xFF beforehand, so
  // bytes a short answer did not carry stay 0xFF) or the service gave up
  // (false). Never throws. Safe to call from several threads at once.
  virtual bool Resolve(TIPv4 Address, TMacBytes& Mac) = 0;

  // A scan thread announces the range it is about to walk in ascending order,
  // and withdraws it when done, so a service may work ahead of it. Both are
  // hints: the answers of Resolve must not depend on them. Never throw.
  virtual void BeginRange(TIPv4 /*First*/, std::uint32_t /*Count*/) {}
  virtual void EndRange(TIPv4 /*First*/, std::uint32_t /*Count*/) {}

  // Address conflicts. OtherMacs gives every MAC other than the first that
  // answered for Address since the last ForgetAnswers (two hosts claiming one
  // address), in the order seen; Resolve's answer stays the first one. A
  // service that sees only one answer per address keeps none (the default).
  // Safe from any thread; never throw.
  virtual std::vector<TMacBytes> OtherMacs(TIPv4 /*Address*/) { return {}; }
  // Starts a new record, at the start of a scan.
  virtual void ForgetAnswers() {}

  // Late answers: a host that answered only after Resolve had declared it
  // silent, during the scan (since ForgetAnswers). LateWindow: how long after
  // its silence such an answer may still come; zero when this service tells
  // of none (the default), and the scan threads report silence at once.
  virtual std::chrono::milliseconds LateWindow() const { return {}; }
  // The hardware address that came for Address after Resolve declared it
  // silent; none when none came.
  virtual std::optional<TMacBytes> LateAnswer(TIPv4 /*Address*/) { return std::nullopt; }
  // A scan thread has walked its range (announced by BeginRange): with the
  // silent addresses it holds, it waits until an answer came late, no other
  // thread walks any more, or Until (the end of its last late window); then
  // AskAgain. So a thread that ends early keeps its silent addresses while
  // the scan runs, and the last one never waits. Never throw.
  virtual void WalkEnded() {}
  virtual void AwaitLate(std::chrono::steady_clock::time_point /*Until*/) {}
  // An address Resolve declared silent, and when its late window ends.
  using TLateWait = std::pair<TIPv4, std::chrono::steady_clock::time_point>;
  // For addresses Resolve declared silent, in the order given: when this scan
  // has seen late answers, one more request each, waited for until the end
  // of its late window (at least a short while), all at once, and what
  // answered (a late answer counts); without late answers, at once what
  // answered late. Blocks for at most a few seconds. Never throws.
  virtual std::vector<std::optional<TMacBytes>> AskAgain(const std::vector<TLateWait>& Silent);
  // Late answerers expected (the user knows of hosts slow to answer, such as
  // Wi-Fi clients in deep power save): every scan from now on behaves as one
  // that has seen a late answer, so each silent address is held until its
  // late window ends and asked once more. Nothing for a service that tells of
  // no late answers. Safe from any thread; never throws.
  virtual void ExpectLate(bool /*On*/) {}
};

// Where a host's name came from, in the order in which they win: the
// system's reverse lookup (DNS, or whatever else the system asks first), then
// the host's own answers by multicast DNS, LLMNR and NetBIOS.
enum class ENameSource { None, Dns, Mdns, Llmnr, Netbios };

// Reverse name lookup of an IPv4 address.
class TNameService {
public:
  virtual ~TNameService() = default;

  // The host's official name, or the empty text when none is known or the
  // lookup failed. Names are UTF-8 on every platform: as the system gives them
  // on Linux, converted from the system's wide-character names on Windows; the
  // window decodes them as UTF-8. Never throws. Safe to call from several
  // threads at once.
  virtual std::string NameOf(TIPv4 Address) = 0;

  // One lookup as NameOf, and whether its outcome is the system's answer (a
  // name, or word that there is none) rather than no answer at all within
  // the resolver's tries (a lost query, a dead server). A service that cannot
  // tell says answered (the default).
  struct TSystemAnswer {
    std::string Name;
    bool Answered = true;
  };
  virtual TSystemAnswer AskSystem(TIPv4 Address) { return {NameOf(Address), true}; }

  // A hint that Address's name will soon be asked (it just answered ARP during
  // a scan): a service may start the lookup now. Never blocks, never throws.
  virtual void Prefetch(TIPv4 /*Address*/) {}

  // Where the last name that NameOf gave for Address came from; None when it
  // gave none or the service keeps no record. A service that asks only the
  // system says Dns (the default). Never blocks, never throws.
  virtual ENameSource SourceOf(TIPv4 /*Address*/) { return ENameSource::Dns; }
};

// The process-wide services used by the probes. Until something is installed,
// the platform's real mechanisms are used (chosen on first use). Install before
// any scan starts, or between scans when no scan thread runs.
TArpService& ArpService();
TNameService& NameService();
void InstallArpService(std::shared_ptr<TArpService> Service);
void InstallNameService(std::shared_ptr<TNameService> Service);

// The platform's real mechanisms; defined by the platform's own files.
// AskHosts: a host that the system's lookup does not name is asked itself
// (THostNameQueries); false: the system's lookup alone.
std::shared_ptr<TArpService> MakeSystemArpService();
std::shared_ptr<TNameService> MakeSystemNameService(bool AskHosts = true);

} // namespace vireloc::platform
