// An in-memory stand-in for the sockets of the questions asked of a host:
// each datagram sent goes to the test's Responder, which may answer it, say
// that no one listens, or stay silent. Counts what was sent, and how many
// sockets were open at most. Thread-safe.
#pragma once

#include "platform/NameQueryTransport.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

namespace vireloc::testsupport {

class TFakeNameQueryTransport final : public platform::TNameQueryTransport {
public:
  struct TReply {
    bool Refuse = false; // an ICMP port unreachable
    std::vector<std::vector<std::uint8_t>> Datagrams; // what comes back, in order
  };
  // (address, port, datagram, its number among the sends to that port, from 1).
  using TResponder = std::function<TReply(TIPv4, std::uint16_t, const std::vector<std::uint8_t>&, int)>;

  explicit TFakeNameQueryTransport(TResponder R) : Responder(std::move(R)) {}

  THandle Open(TIPv4 Address, std::uint16_t Port) override
  {
    std::lock_guard Guard(Lock);
    const THandle H = Next++;
    Sockets[H] = {Address, Port, {}, false};
    MaxOpen = std::max(MaxOpen, Sockets.size());
    return H;
  }
  void Close(THandle S) override
  {
    std::lock_guard Guard(Lock);
    Sockets.erase(S);
  }
  EIo Send(THandle S, std::span<const std::uint8_t> Datagram) override
  {
    std::unique_lock Guard(Lock);
    auto& Socket = Sockets.at(S);
    if (Socket.Refused)
      return EIo::Refused;
    const std::vector<std::uint8_t> Bytes(Datagram.begin(), Datagram.end());
    const int Count = ++Sent[{Socket.Address, Socket.Port}];
    const auto Address = Socket.Address;
    const auto Port = Socket.Port;
    Guard.unlock();
    TReply Reply = Responder(Address, Port, Bytes, Count);
    Guard.lock();
    if (auto It = Sockets.find(S); It != Sockets.end()) {
      It->second.Refused = Reply.Refuse;
      for (auto& D : Reply.Datagrams)
        It->second.Queue.push_back(std::move(D));
    }
    Changed.notify_all();
    return EIo::Done;
  }
  EIo Receive(THandle S, std::vector<std::uint8_t>& Datagram) override
  {
    std::lock_guard Guard(Lock);
    auto& Socket = Sockets.at(S);
    if (!Socket.Queue.empty()) {
      Datagram = std::move(Socket.Queue.front());
      Socket.Queue.pop_front();
      return EIo::Done;
    }
    return Socket.Refused ? EIo::Refused : EIo::Again;
  }
  void Wait(std::span<const THandle> Handles, TClock::time_point Until, std::vector<bool>& Ready) override
  {
    std::unique_lock Guard(Lock);
    auto Any = [&] {
      bool Found = Woken;
      for (std::size_t I = 0; I < Handles.size(); ++I) {
        const auto& Socket = Sockets.at(Handles[I]);
        Ready[I] = !Socket.Queue.empty() || Socket.Refused;
        Found = Found || Ready[I];
      }
      return Found;
    };
    if (Until == TClock::time_point::max())
      Changed.wait(Guard, Any);
    else
      Changed.wait_until(Guard, Until, Any);
    Woken = false;
  }
  void Wake() override
  {
    std::lock_guard Guard(Lock);
    Woken = true;
    Changed.notify_all();
  }

  // Datagrams sent to each (address, port).
  std::map<std::pair<TIPv4, std::uint16_t>, int> SentCounts()
  {
    std::lock_guard Guard(Lock);
    return Sent;
  }
  std::size_t MostOpen()
  {
    std::lock_guard Guard(Lock);
    return MaxOpen;
  }

private:
  struct TSocket {
    TIPv4 Address;
    std::uint16_t Port;
    std::deque<std::vector<std::uint8_t>> Queue;
    bool Refused;
  };
  const TResponder Responder;
  std::mutex Lock;
  std::condition_variable Changed;
  std::map<THandle, TSocket> Sockets;
  std::map<std::pair<TIPv4, std::uint16_t>, int> Sent;
  THandle Next = 3;
  std::size_t MaxOpen = 0;
  bool Woken = false;
};

} // namespace vireloc::testsupport
