#include "platform/linux/HelperArp.h"

#include "ArpHelperProtocol.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <variant>

namespace vireloc::platform {
namespace {

class THelperTransport final : public TArpTransport {
public:
  explicit THelperTransport(std::unique_ptr<THelperProcess> P) : Process(std::move(P)) {}

  bool Send(const TArpTarget& T) override
  {
    const auto Message = EncodeHelperRequest({T.IfIndex, T.Address});
    // Never blocks: a request that finds the socket full counts as made, as a failed send on the wire.
    return send(Process->Fd(), Message.data(), Message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0 || errno == EAGAIN ||
           errno == EWOULDBLOCK || errno == EINTR;
  }

  void Descriptors(std::vector<int>& Fds) const override { Fds.push_back(Process->Fd()); }

  // False when the helper ended: its socket closed or failed, or it sent
  // something that is not a reply or a refusal.
  bool Read(int, bool, TArpReader& Reader) override
  {
    for (;;) {
      std::array<std::uint8_t, ArpHelperMessageSize + 1> Buffer;
      const ssize_t N = recv(Process->Fd(), Buffer.data(), Buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
      if (N < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      if (N != static_cast<ssize_t>(ArpHelperMessageSize))
        return false; // 0: the helper ended
      const auto Report = ParseHelperReport(std::span(Buffer.data(), ArpHelperMessageSize));
      if (!Report || std::holds_alternative<THelperHello>(*Report))
        return false;
      // The helper reports every reply to what it asked, checked against the address it asked from.
      if (const auto* Reply = std::get_if<THelperReply>(&*Report))
        Reader.Replied(Reply->IfIndex, Reply->Sender, Reply->SenderMac);
      else
        Reader.Refused(std::get<THelperRefusal>(*Report).IfIndex, std::get<THelperRefusal>(*Report).Target);
    }
  }

  // Closing the socket ends the helper; the process is reaped when the transport goes.
  void Close() override { Process->CloseSocket(); }

private:
  const std::unique_ptr<THelperProcess> Process;
};

} // namespace

const char* InstalledArpHelperPath() { return VIRELOC_ARP_HELPER_PATH; }

std::unique_ptr<THelperArp> StartInstalledHelperArp(THelperProcess::EStart* Why)
{
  return THelperArp::Start(InstalledArpHelperPath(), {}, Why);
}

std::unique_ptr<THelperArp> THelperArp::Start(const std::string& HelperPath, TArpTiming T, THelperProcess::EStart* Why)
{
  auto Process = THelperProcess::Start(HelperPath, Why);
  if (!Process)
    return nullptr;
  try {
    auto Mechanism = std::make_unique<THelperArp>(std::move(Process), T);
    if (!Mechanism->Ended())
      return Mechanism;
  } catch (const std::exception&) {
  }
  if (Why != nullptr)
    *Why = THelperProcess::EStart::Failed;
  return nullptr;
}

THelperArp::THelperArp(std::unique_ptr<THelperProcess> Process, TArpTiming T)
    : THelperArp(Process, Process ? Process->Pid() : -1, T)
{}

THelperArp::THelperArp(std::unique_ptr<THelperProcess>& Process, pid_t P, TArpTiming T)
    : TArpRequestEngine(Process ? std::unique_ptr<TArpTransport>(std::make_unique<THelperTransport>(std::move(Process)))
                                : nullptr,
                        T),
      Pid(P)
{}

} // namespace vireloc::platform
