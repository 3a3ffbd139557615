#include "platform/HostNameQueries.h"

#include "DnsMessage.h"
#include "NetbiosStatus.h"

#include <array>
#include <future>
#include <random>
#include <system_error>

namespace vireloc::platform {

namespace {

// The three ways, in the order their names win.
constexpr std::array<ENameSource, 3> Ways{ENameSource::Mdns, ENameSource::Llmnr, ENameSource::Netbios};
// Datagrams that may leave back to back after a pause: one host's questions and more.
constexpr int Burst = 8;

} // namespace

struct THostNameQueries::THost {
  struct TQuestion {
    TNameQueryTransport::THandle Socket = -1;
    std::uint16_t Id = 0;
    std::vector<std::uint8_t> Datagram;
    int Sent = 0;
    TClock::time_point Due; // of the next send
    bool Over = false; // answered, refused, failed or sent twice and waited for
    std::string Name;
  };
  TIPv4 Address = 0;
  TDone Done;
  TClock::time_point Deadline;
  std::array<TQuestion, Ways.size()> Questions;

  // The winning name once it is known: the first way in order that has a
  // name, every way before it being over without one; none while undecided.
  bool Decided(TSourcedName& Answer) const
  {
    for (std::size_t W = 0; W < Ways.size(); ++W) {
      if (!Questions[W].Name.empty()) {
        Answer = {Questions[W].Name, Ways[W]};
        return true;
      }
      if (!Questions[W].Over)
        return false;
    }
    return true;
  }
};

THostNameQueries::THostNameQueries(std::unique_ptr<TNameQueryTransport> T, TSettings S)
    : Transport(std::move(T)), Settings(S), Thread([this] { Run(); })
{}

THostNameQueries::~THostNameQueries()
{
  {
    std::lock_guard Guard(Lock);
    Stopping = true;
  }
  Transport->Wake();
  Thread.join();
}

void THostNameQueries::Ask(TIPv4 Address, TDone Done)
{
  {
    std::lock_guard Guard(Lock);
    if (!Stopping) {
      Waiting.emplace_back(Address, std::move(Done));
      Done = nullptr;
    }
  }
  if (Done)
    Done({});
  else
    Transport->Wake();
}

TSourcedName THostNameQueries::AskAndWait(TIPv4 Address)
{
  auto Answer = std::make_shared<std::promise<TSourcedName>>();
  auto Future = Answer->get_future();
  Ask(Address, [Answer](TSourcedName A) { Answer->set_value(std::move(A)); });
  return Future.get();
}

void THostNameQueries::Run()
{
  // Each query's id straight from the system's generator. (Not std::mt19937:
  // on Windows this code links into one image with a static Qt, whose own
  // random generator is a std::mt19937, and with both there QTemporaryDir
  // crashed inside Qt's generator under Wine.)
  std::random_device Random;
  std::uniform_int_distribution<unsigned> AnyId(0, 0xFFFF);
  const std::array<std::uint16_t, Ways.size()> Ports{Settings.MdnsPort, Settings.LlmnrPort, Settings.NetbiosPort};
  std::vector<std::unique_ptr<THost>> Hosts;
  TClock::time_point NextSlot{}; // of the pacer
  std::vector<TNameQueryTransport::THandle> Handles;
  std::vector<std::pair<THost*, std::size_t>> HandleOwner;
  std::vector<bool> Ready;
  std::vector<std::uint8_t> Datagram;

  for (;;) {
    std::deque<std::pair<TIPv4, TDone>> Arrived;
    bool Stop = false;
    {
      std::lock_guard Guard(Lock);
      Stop = Stopping;
      while (!Waiting.empty() && Hosts.size() + Arrived.size() < Settings.MaxHosts) {
        Arrived.push_back(std::move(Waiting.front()));
        Waiting.pop_front();
      }
      if (Stop) {
        for (auto& W : Waiting)
          Arrived.push_back(std::move(W));
        Waiting.clear();
      }
    }
    const auto Now = TClock::now();
    for (auto& [Address, Done] : Arrived) {
      auto Host = std::make_unique<THost>();
      Host->Address = Address;
      Host->Done = std::move(Done);
      Host->Deadline = Now + Settings.Deadline;
      for (std::size_t W = 0; W < Ways.size(); ++W) {
        auto& Q = Host->Questions[W];
        Q.Id = static_cast<std::uint16_t>(AnyId(Random));
        Q.Datagram = Ways[W] == ENameSource::Netbios ? BuildNodeStatusRequest(Q.Id) : BuildPtrQuery(Q.Id, Address);
        Q.Due = Now;
        Q.Socket = Stop ? -1 : Transport->Open(Address, Ports[W]);
        Q.Over = Q.Socket < 0;
      }
      Hosts.push_back(std::move(Host));
    }

    // Send what is due, paced; read what came; finish the hosts decided or out of time.
    for (auto& Host : Hosts)
      for (auto& Q : Host->Questions) {
        if (Q.Over || Q.Sent == 2 || Q.Due > Now || NextSlot > Now)
          continue;
        const auto Io = Transport->Send(Q.Socket, Q.Datagram);
        ++Q.Sent;
        Q.Due = Now + Settings.RetryAfter;
        NextSlot = std::max(NextSlot, Now - Burst * Settings.Spacing) + Settings.Spacing;
        if (Io == TNameQueryTransport::EIo::Refused || Io == TNameQueryTransport::EIo::Failed)
          Q.Over = true;
      }
    for (std::size_t I = 0; I < Handles.size(); ++I) {
      if (!Ready[I])
        continue;
      auto& [Host, W] = HandleOwner[I];
      auto& Q = Host->Questions[W];
      for (int Reads = 0; !Q.Over && Reads < 16; ++Reads) {
        const auto Io = Transport->Receive(Q.Socket, Datagram);
        if (Io == TNameQueryTransport::EIo::Again)
          break;
        if (Io != TNameQueryTransport::EIo::Done) {
          Q.Over = true;
          break;
        }
        const auto Name = Ways[W] == ENameSource::Netbios ? ParseNodeStatusAnswer(Datagram, Q.Id)
                                                          : ParsePtrAnswer(Datagram, Q.Id, Host->Address);
        if (Name) {
          Q.Name = *Name;
          Q.Over = true;
        }
      }
    }
    const auto After = TClock::now();
    for (auto It = Hosts.begin(); It != Hosts.end();) {
      THost& Host = **It;
      for (auto& Q : Host.Questions)
        if (Q.Sent == 2 && After >= Q.Due)
          Q.Over = true; // its retry had its wait
      TSourcedName Answer;
      if (!Host.Decided(Answer) && After < Host.Deadline && !Stop) {
        ++It;
        continue;
      }
      for (auto& Q : Host.Questions)
        if (Q.Socket >= 0)
          Transport->Close(Q.Socket);
      Host.Done(std::move(Answer));
      It = Hosts.erase(It);
    }
    if (Stop)
      return;

    // Wait for the next answer, the next send or the next deadline.
    Handles.clear();
    HandleOwner.clear();
    auto Until = TClock::time_point::max();
    for (auto& Host : Hosts) {
      Until = std::min(Until, Host->Deadline);
      for (std::size_t W = 0; W < Ways.size(); ++W) {
        auto& Q = Host->Questions[W];
        if (Q.Over)
          continue;
        Handles.push_back(Q.Socket);
        HandleOwner.emplace_back(Host.get(), W);
        Until = std::min(Until, Q.Sent < 2 ? std::max(Q.Due, NextSlot) : Q.Due);
      }
    }
    Ready.assign(Handles.size(), false);
    Transport->Wait(Handles, Until, Ready);
  }
}

} // namespace vireloc::platform
