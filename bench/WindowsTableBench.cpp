// Benchmark driver (Windows, under Wine with no network: `unshare -n`): one
// scan thread walks a /24 through the ARP service, on a stack that resolves as
// Windows documents: a live host's entry turns Reachable at once, a silent
// one Incomplete, then Unreachable after 3 requests 1 s apart (3 s to
// silence). 54 live hosts, 200 silent addresses. Two mechanisms, paired in one
// run: the neighbour table (a datagram per address, GetIpNetTable2's seam)
// and SendARP on the read-ahead (32 calls in flight, each silent one blocking
// for its 3 s). Prints one line per mechanism: seconds, answers, silent.
//
//   vireloc_windows_table_bench [RUNS]
#include "platform/arp/NeighbourTableArp.h"
#include "platform/arp/RoutedArpService.h"
#include "platform/windows/IpNetTable.h"
#include "platform/windows/SendArpService.h"

#include <winsock2.h>
#include <netioapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

using namespace vireloc;
using namespace vireloc::platform;
using TClock = std::chrono::steady_clock;

namespace {

constexpr TIPv4 Net = 0x0A000100; // 10.0.1.0/24
constexpr auto Retrans = std::chrono::milliseconds(1000);
constexpr int Solicit = 3;

bool IsLive(TIPv4 A)
{
  const unsigned Host = A & 0xFF;
  return Host >= 1 && Host <= 253 && Host % 5 == 1 && Host <= 1 + 5 * 53; // 54 hosts
}

TMacBytes MacOf(TIPv4 A) { return {0x02, 0x00, 0x5E, 0x00, 0x01, static_cast<std::uint8_t>(A)}; }

// Windows' documented resolution, kept per address.
class TDocumentedStack {
public:
  std::optional<std::vector<TIpNetRow>> Read()
  {
    std::lock_guard Guard(Lock);
    std::vector<TIpNetRow> Rows;
    const auto Now = TClock::now();
    for (const auto& [A, Since] : Entries) {
      TIpNetRow R{1, A, NlnsIncomplete, {}, 0};
      if (IsLive(A)) {
        R.State = NlnsReachable;
        R.MacLength = 6;
        const TMacBytes M = MacOf(A);
        std::memcpy(R.Mac.data(), M.data(), 6);
      } else if (Now - Since >= Retrans * Solicit) {
        R.State = NlnsUnreachable;
      }
      Rows.push_back(R);
    }
    return Rows;
  }
  bool Send(TIPv4 A)
  {
    std::lock_guard Guard(Lock);
    Entries.emplace(A, TClock::now());
    return true;
  }

private:
  std::mutex Lock;
  std::map<TIPv4, TClock::time_point> Entries;
};

// SendARP as Windows runs it: a live host answers at once, a silent one after 3 s.
unsigned long DocumentedSendArp(unsigned long DestIP, unsigned long, void* MacAddr, unsigned long* Length)
{
  const TIPv4 A = ntohl(DestIP);
  if (!IsLive(A)) {
    std::this_thread::sleep_for(Retrans * Solicit);
    return ERROR_BAD_NET_NAME;
  }
  const TMacBytes M = MacOf(A);
  std::memcpy(MacAddr, M.data(), 6);
  *Length = 6;
  return NO_ERROR;
}

class TOnLink final : public TArpRouter {
public:
  TArpRoute Classify(TIPv4 A) override { return {TArpRoute::OnLink, {}, {1, A, 0, {}}}; }
};

// One scan thread's walk: the range announced, then each address in order.
void Walk(TArpService& Service, double& Seconds, int& Answers, int& Silent)
{
  const auto Start = TClock::now();
  Answers = Silent = 0;
  Service.BeginRange(Net + 1, 254);
  for (TIPv4 A = Net + 1; A <= Net + 254; ++A) {
    TMacBytes Mac;
    Mac.fill(0xFF);
    if (Service.Resolve(A, Mac) && Mac == MacOf(A))
      ++Answers;
    else
      ++Silent;
  }
  Service.EndRange(Net + 1, 254);
  Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
}

} // namespace

int main(int argc, char** argv)
{
  const int Runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  for (int Run = 0; Run < Runs; ++Run) {
    double Seconds = 0;
    int Answers = 0, Silent = 0;
    {
      auto Stack = std::make_shared<TDocumentedStack>();
      TIpNetApi Api{[Stack] { return Stack->Read(); }, [Stack](TIPv4 A) { return Stack->Send(A); },
                    [](int) { return std::optional<std::chrono::milliseconds>(Retrans); }};
      TRoutedArpService Service(std::make_unique<TOnLink>(),
                                std::make_unique<TNeighbourTableArp>(std::make_unique<TIpNetTable>(std::move(Api))));
      Walk(Service, Seconds, Answers, Silent);
    }
    std::printf("neighbour table: %.3f s, %d answers, %d silent\n", Seconds, Answers, Silent);
    {
      TSendArpService Service(DocumentedSendArp, 32, 128);
      Walk(Service, Seconds, Answers, Silent);
    }
    std::printf("SendARP read-ahead: %.3f s, %d answers, %d silent\n", Seconds, Answers, Silent);
    std::fflush(stdout);
  }
  return 0;
}
