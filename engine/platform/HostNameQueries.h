// Asks a host for its own name, by unicast to that host only: a multicast DNS
// PTR query to UDP 5353 from an ephemeral port (legacy unicast), an LLMNR PTR
// query to UDP 5355 and a NetBIOS node status request to UDP 137, all three
// together. One thread runs one wait over the sockets of every host being
// asked, so hosts are asked side by side and no thread waits for a host.
// Never multicast: any device on the link could answer that.
//
// Each question unanswered after RetryAfter is sent once more; a host gets
// Deadline in all. A port unreachable from the host ends that question at
// once. An answer counts only from the host's address and the question's
// port (the socket is connected), with the question's id and question; the
// readers take it apart as hostile input. Datagrams leave at most one per
// Spacing, whoever asks. The name that wins: multicast DNS, then LLMNR, then
// NetBIOS. Thread-safe.
#pragma once

#include "platform/NameQueryTransport.h"
#include "platform/NetServices.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vireloc::platform {

// A name and the way it came.
struct TSourcedName {
  std::string Name; // UTF-8; empty: none
  ENameSource Source = ENameSource::None;
};

class THostNameQueries {
public:
  using TClock = TNameQueryTransport::TClock;
  using TDone = std::function<void(TSourcedName Answer)>;

  struct TSettings {
    std::uint16_t MdnsPort = 5353;
    std::uint16_t LlmnrPort = 5355;
    std::uint16_t NetbiosPort = 137;
    TClock::duration Deadline = std::chrono::milliseconds(250);
    TClock::duration RetryAfter = std::chrono::milliseconds(100);
    TClock::duration Spacing = std::chrono::microseconds(125); // 8000 datagrams a second
    std::size_t MaxHosts = 256; // asked at once (three sockets each); the others wait their turn
  };

  THostNameQueries(std::unique_ptr<TNameQueryTransport> Sockets, TSettings Chosen);
  explicit THostNameQueries(std::unique_ptr<TNameQueryTransport> Sockets)
      : THostNameQueries(std::move(Sockets), TSettings{})
  {}
  // Ends the thread; hosts still being asked, or waiting, are answered none.
  ~THostNameQueries();
  THostNameQueries(const THostNameQueries&) = delete;
  THostNameQueries& operator=(const THostNameQueries&) = delete;

  // Asks Address; Done runs once with the answer, on the queries' thread (on
  // the caller's, with none, when that thread is gone). Never blocks. Done
  // must not call back into this object.
  void Ask(TIPv4 Address, TDone Done);
  // Asks Address and waits for the answer.
  TSourcedName AskAndWait(TIPv4 Address);

private:
  struct THost;
  void Run();

  const std::unique_ptr<TNameQueryTransport> Transport;
  const TSettings Settings;
  std::mutex Lock;
  std::deque<std::pair<TIPv4, TDone>> Waiting;
  bool Stopping = false;
  std::thread Thread; // last: it uses everything above
};

} // namespace vireloc::platform
