#include "platform/linux/PacketSocketArp.h"

#include "linux/PacketSocket.h"

#include <linux/if_packet.h>
#include <sys/socket.h>

#include <map>

namespace vireloc::platform {
namespace {

using common::TFileDescriptor;

class TPacketSocketTransport final : public TArpTransport {
public:
  bool Open(int IfIndex) override
  {
    TFileDescriptor Fd = OpenArpLinkSocket(IfIndex);
    if (!Fd.Valid())
      return false;
    Links.insert_or_assign(IfIndex, std::move(Fd));
    return true;
  }

  bool Send(const TArpTarget& T) override
  {
    // A failed send (link down, queue full) counts as made: the retries and the silence deadline still apply.
    if (const auto It = Links.find(T.IfIndex); It != Links.end())
      SendArpRequest(It->second.Get(), T.IfIndex, T.SourceMac, T.Source, T.Address);
    return true;
  }

  void Descriptors(std::vector<int>& Fds) const override
  {
    for (const auto& [IfIndex, Fd] : Links)
      Fds.push_back(Fd.Get());
  }

  bool Read(int Fd, bool Failed, TArpReader& Reader) override
  {
    if (Failed) { // e.g. the link went down: clear the error; deadlines still run
      int Error = 0;
      socklen_t Length = sizeof Error;
      getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Length);
    }
    while (const auto Got = ReceiveArpFrame(Fd)) {
      const auto Link = Links.find(Got->IfIndex);
      if (!Got->CameToThisHost() || Link == Links.end() || Link->second.Get() != Fd)
        continue;
      const auto From = Reader.AskedFrom(Got->IfIndex, Got->Packet->SenderIp);
      if (From && IsAnswerTo(*Got->Packet, Got->Packet->SenderIp, *From))
        Reader.Replied(Got->IfIndex, Got->Packet->SenderIp, Got->Packet->SenderMac);
    }
    return true; // all read; an error shows at the next poll
  }

private:
  std::map<int, TFileDescriptor> Links; // by interface
};

} // namespace

TPacketSocketArp::TPacketSocketArp(TArpTiming T) : TArpRequestEngine(std::make_unique<TPacketSocketTransport>(), T) {}

bool TPacketSocketArp::Available()
{
  // Protocol 0: the socket receives nothing and is closed at once.
  return TFileDescriptor(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0)).Valid();
}

} // namespace vireloc::platform
