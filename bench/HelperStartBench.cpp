// How long the ARP helper takes to say it is ready, from its start to its
// hello, while another user (nobody) squats socket names of the user's kind
// ("vireloc-arp-helper/send/<uid>/<n>", what a claim read from the kernel's
// socket table was once taken from). Root, inside the lab's scanner namespace
// (the helper sends nothing unasked; the lab keeps it off the real network).
//
//   vireloc_helper_start_bench HELPER [SQUATTED] [RUNS]   (defaults 0, 20)
//
// Prints each start's milliseconds, then the median, the fastest and the slowest.
#include "platform/linux/HelperProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vireloc;

namespace {

// A process of nobody's binding names From to To of Uid's kind, listening; its pid once they are bound, or -1.
pid_t Squat(uid_t Uid, unsigned From, unsigned To)
{
  int Ready[2];
  if (pipe2(Ready, O_CLOEXEC) != 0)
    return -1;
  const pid_t Pid = fork();
  if (Pid == 0) {
    rlimit Files{};
    getrlimit(RLIMIT_NOFILE, &Files);
    Files.rlim_cur = Files.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &Files) != 0 || setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
      _exit(1);
    for (unsigned I = From; I < To; ++I) {
      const int S = socket(AF_UNIX, SOCK_SEQPACKET, 0);
      sockaddr_un A{};
      A.sun_family = AF_UNIX;
      const int N = std::snprintf(A.sun_path + 1, sizeof A.sun_path - 1, "vireloc-arp-helper/send/%u/%u", Uid, I);
      if (S < 0 ||
          bind(S, reinterpret_cast<const sockaddr*>(&A),
               static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<unsigned>(N))) != 0 ||
          listen(S, 16) != 0)
        _exit(2);
    }
    const char One = 1;
    [[maybe_unused]] const auto W = write(Ready[1], &One, 1);
    pause();
    _exit(0);
  }
  close(Ready[1]);
  char Got = 0;
  const bool Squatting = Pid > 0 && read(Ready[0], &Got, 1) == 1;
  close(Ready[0]);
  return Squatting ? Pid : -1;
}

} // namespace

int main(int Argc, char** Argv)
{
  if (Argc < 2 || Argc > 4 || Argv[1][0] != '/') {
    std::fprintf(stderr, "usage: vireloc_helper_start_bench /PATH/TO/vireloc-arp-helper [SQUATTED] [RUNS]\n");
    return 2;
  }
  const unsigned Squatted = Argc > 2 ? static_cast<unsigned>(std::strtoul(Argv[2], nullptr, 10)) : 0;
  const int Runs = Argc > 3 ? std::atoi(Argv[3]) : 20;
  std::vector<pid_t> Squatters;
  constexpr unsigned PerProcess = 8000; // within a descriptor limit that root may not raise here
  for (unsigned From = 0; From < Squatted; From += PerProcess) {
    const pid_t P = Squat(getuid(), From, std::min(Squatted, From + PerProcess));
    if (P < 0) {
      std::fprintf(stderr, "the squatter did not start\n");
      return 1;
    }
    Squatters.push_back(P);
  }
  std::vector<double> Took;
  for (int I = 0; I < Runs; ++I) {
    platform::THelperProcess::EStart Why{};
    const auto Began = std::chrono::steady_clock::now();
    auto Helper = platform::THelperProcess::Start(Argv[1], &Why);
    const double Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Began).count();
    if (!Helper) {
      std::fprintf(stderr, "the helper did not say it is ready (%d)\n", static_cast<int>(Why));
      break;
    }
    Took.push_back(Ms);
    std::printf("start %2d: ready in %.2f ms\n", I + 1, Ms);
    Helper.reset(); // ended and reaped before the next one starts
  }
  for (const pid_t P : Squatters) {
    kill(P, SIGKILL);
    waitpid(P, nullptr, 0);
  }
  if (Took.empty())
    return 1;
  std::sort(Took.begin(), Took.end());
  std::printf("squatted=%u runs=%zu median_ms=%.2f fastest_ms=%.2f slowest_ms=%.2f\n", Squatted, Took.size(),
              Took[Took.size() / 2], Took.front(), Took.back());
  return 0;
}
