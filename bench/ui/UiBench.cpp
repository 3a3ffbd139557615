// Window benchmark driver: starts the main window (offscreen), scans one subnet
// from it and reports how the event loop and the memory fared.
//
//   vireloc_ui_bench ADDRESS MASK [--threads N] [--filters] [--quit-after S]
//                    [--fake LIVE] [--timeout S] [--no-scan S] [--grab PNG]
//
// A 10 ms timer measures its own lateness: "longest_stall_ms" is the longest
// time the event loop went without running it, beyond its 10 ms period.
// "peak_rss_mb" is the process's VmHWM. Every second a "t=" line shows the
// resident memory and the statistics labels. --filters checks both filters;
// --quit-after clicks "Quitter" after S seconds and reports how long the
// process took from the click to its end. With the real services the driver
// runs only inside the lab's scanner namespace; --fake LIVE uses an in-process
// network (every LIVE-th address answers, every other one of those has a name)
// and sends nothing. --no-scan S shows the window for S seconds without
// scanning: the stalls that the machine alone causes. --grab saves the window
// as it stands once the scan has ended (with --fake and one thread, the same
// picture on every run: a check that a change left the window as it was).
#include "MacScanFormUnit.h"
#include "IPAddressEdit.h"
#include "SpinEdit.h"
#include "VirelocApplication.h"
#include "platform/NetServices.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

using namespace vireloc;

namespace {

// Answers at once and keeps nothing, so the driver's memory is the window's.
class TInstantNetwork final : public vireloc::platform::TArpService, public vireloc::platform::TNameService {
public:
  explicit TInstantNetwork(std::uint32_t Period) : Every(std::max<std::uint32_t>(Period, 1)) {}
  bool Resolve(TIPv4 Address, TMacBytes& Mac) override
  {
    if (Address % Every != 0)
      return false;
    Mac = {0x02,
           0x00,
           static_cast<std::uint8_t>(Address >> 24),
           static_cast<std::uint8_t>(Address >> 16),
           static_cast<std::uint8_t>(Address >> 8),
           static_cast<std::uint8_t>(Address)};
    return true;
  }
  std::string NameOf(TIPv4 Address) override
  {
    return (Address / Every) % 2 == 0 ? "h" + std::to_string(Address) : std::string();
  }

private:
  std::uint32_t Every;
};

bool InLabNamespace()
{
  struct stat Own {};
  struct stat Lab {};
  return stat("/proc/self/ns/net", &Own) == 0 && stat("/run/netns/vlab-scan", &Lab) == 0 && Own.st_ino == Lab.st_ino &&
         Own.st_dev == Lab.st_dev;
}

// A "VmXXX:" figure of /proc/self/status, in MiB.
double StatusMb(const char* Key)
{
  std::ifstream Status("/proc/self/status");
  std::string Word;
  while (Status >> Word)
    if (Word == Key) {
      double Kb = 0;
      Status >> Kb;
      return Kb / 1024.0;
    }
  return -1;
}

int Usage()
{
  std::fprintf(stderr, "usage: vireloc_ui_bench ADDRESS MASK [--threads N] [--filters] [--quit-after S] "
                       "[--fake LIVE] [--timeout S] [--no-scan S] [--grab PNG]\n");
  return 2;
}

} // namespace

int main(int argc, char* argv[])
{
  if (argc < 3)
    return Usage();
  const QString Address = QString::fromLatin1(argv[1]);
  const QString Mask = QString::fromLatin1(argv[2]);
  int Threads = 0;
  bool Filters = false;
  double QuitAfter = -1;
  double Timeout = 600;
  long Fake = -1;
  double NoScan = -1;
  QString Grab;
  for (int I = 3; I < argc; ++I) {
    const std::string Arg = argv[I];
    if (Arg == "--threads" && I + 1 < argc)
      Threads = std::atoi(argv[++I]);
    else if (Arg == "--filters")
      Filters = true;
    else if (Arg == "--quit-after" && I + 1 < argc)
      QuitAfter = std::atof(argv[++I]);
    else if (Arg == "--timeout" && I + 1 < argc)
      Timeout = std::atof(argv[++I]);
    else if (Arg == "--no-scan" && I + 1 < argc)
      NoScan = std::atof(argv[++I]);
    else if (Arg == "--fake" && I + 1 < argc)
      Fake = std::atol(argv[++I]);
    else if (Arg == "--grab" && I + 1 < argc)
      Grab = QString::fromLocal8Bit(argv[++I]);
    else
      return Usage();
  }
  if (Fake > 0) {
    auto Net = std::make_shared<TInstantNetwork>(static_cast<std::uint32_t>(Fake));
    vireloc::platform::InstallArpService(Net);
    vireloc::platform::InstallNameService(Net);
  } else if (!InLabNamespace()) {
    std::fprintf(stderr, "vireloc_ui_bench: runs only inside the lab's scanner namespace "
                         "(sudo tests/lab/run-in-lab.sh ...), or with --fake\n");
    return 77;
  }

  int Code = 0;
  qint64 QuitClickedNs = -1;
  QElapsedTimer Clock;
  {
    TVirelocApplication App(argc, argv);
    TMacScanForm Form(nullptr, [] { return std::optional<std::vector<vireloc::platform::TLocalAdapter>>(); });
    Form.show();
    Form.IPEdit->SetAddressText(Address);
    Form.MaskEdit->SetAddressText(Mask);
    Form.ThreadsEdit->setValue(Threads);
    Form.ShowMacLess->setChecked(Filters);
    Form.ShowNameLess->setChecked(Filters);

    qint64 LastTickNs = -1;
    qint64 LongestStallNs = 0;
    qint64 ScanStartNs = -1;
    qint64 ScanEndNs = -1;
    QTimer Tick;
    Tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Tick, &QTimer::timeout, [&] {
      const qint64 Now = Clock.nsecsElapsed();
      if (LastTickNs >= 0) {
        const qint64 Stall = Now - LastTickNs - 10'000'000;
        LongestStallNs = std::max(LongestStallNs, Stall);
        if (Stall > 50'000'000) // each long one, to see where it falls
          std::printf("stall_ms=%.1f at=%.2f scanning=%d rows=%d\n", static_cast<double>(Stall) / 1e6,
                      static_cast<double>(Now) / 1e9, !Form.ScanBtn->isEnabled(), Form.ScanRows->rowCount());
      }
      LastTickNs = Now;
      if (ScanStartNs >= 0 && ScanEndNs < 0 && Form.ScanBtn->isEnabled()) {
        ScanEndNs = Now;
        if (QuitAfter < 0)
          QTimer::singleShot(200, &Form, [&] { // a few ticks after the end-of-scan work
            if (!Grab.isEmpty() && !Form.grab().save(Grab))
              Code = 1;
            Form.close();
          });
      }
    });
    QTimer Report;
    QObject::connect(&Report, &QTimer::timeout, [&] {
      std::printf("t=%.1f rss_mb=%.1f threads=%s scanned=%s macs=%s names=%s rows=%d stall_ms=%.1f\n",
                  static_cast<double>(Clock.nsecsElapsed()) / 1e9, StatusMb("VmRSS:"),
                  qPrintable(Form.ThreadCountLbl->text()), qPrintable(Form.IPCountLbl->text()),
                  qPrintable(Form.MacCountLbl->text()), qPrintable(Form.NameCountLbl->text()),
                  Form.ScanRows->rowCount(), static_cast<double>(LongestStallNs) / 1e6);
      std::fflush(stdout);
      if (static_cast<double>(Clock.nsecsElapsed()) / 1e9 > Timeout) {
        std::printf("timeout\n");
        Code = 1;
        Form.close();
      }
    });
    Clock.start();
    QTimer::singleShot(100, &Form, [&] {
      Tick.start(10);
      Report.start(1000);
      if (NoScan >= 0) {
        QTimer::singleShot(static_cast<int>(NoScan * 1000), &Form, [&] { Form.close(); });
        return;
      }
      ScanStartNs = Clock.nsecsElapsed();
      Form.ScanBtn->click();
      if (QuitAfter >= 0)
        QTimer::singleShot(static_cast<int>(QuitAfter * 1000), &Form, [&] {
          std::printf("before_quit rss_mb=%.1f peak_rss_mb=%.1f scanned=%s\n", StatusMb("VmRSS:"), StatusMb("VmHWM:"),
                      qPrintable(Form.IPCountLbl->text()));
          QuitClickedNs = Clock.nsecsElapsed();
          Form.QuitBtn->click();
        });
    });
    const int Exec = TVirelocApplication::exec();
    const int ListedRows = Form.ScanRows->rowCount();
    Form.ScanRows->AbandonRows(); // as the application does at its end
    if (Code == 0)
      Code = Exec;
    std::printf("longest_stall_ms=%.1f peak_rss_mb=%.1f", static_cast<double>(LongestStallNs) / 1e6,
                StatusMb("VmHWM:"));
    if (ScanEndNs >= 0)
      std::printf(" scan_s=%.2f rows=%d scanned=%s", static_cast<double>(ScanEndNs - ScanStartNs) / 1e9, ListedRows,
                  qPrintable(Form.IPCountLbl->text()));
  }
  if (QuitClickedNs >= 0)
    std::printf(" quit_ms=%.1f", static_cast<double>(Clock.nsecsElapsed() - QuitClickedNs) / 1e6);
  std::printf("\n");
  EndProcess(Code);
}
