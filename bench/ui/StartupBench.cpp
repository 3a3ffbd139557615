// Start-up benchmark: the time from process start to the main window's first
// paint (offscreen), and from then to the first MAC-cell tooltip that names a
// maker. Sends nothing: the window shows one row put in by hand.
//
//   vireloc_startup_bench [--load-registries-first]
//
// Prints "shown_ns=<CLOCK_REALTIME at the first paint>" (the caller subtracts
// its own launch time, e.g. date +%s%N), "in_process_ms" (from main to the
// paint) and "first_vendor_tooltip_ms" (from asking the tooltip to the model
// announcing the answer). --load-registries-first reads the registries on the
// UI thread before the window is made: what start-up would cost if they were
// read then (they are not).
#include "MacScanFormUnit.h"
#include "MacVendorLoader.h"
#include "VirelocApplication.h"

#include <QElapsedTimer>
#include <QEvent>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

std::int64_t RealtimeNs()
{
  timespec T{};
  clock_gettime(CLOCK_REALTIME, &T);
  return static_cast<std::int64_t>(T.tv_sec) * 1'000'000'000 + T.tv_nsec;
}

class TFirstPaint final : public QObject {
public:
  bool Seen = false;
  std::int64_t At = 0;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override
  {
    if (!Seen && Event->type() == QEvent::Paint) {
      Seen = true;
      At = RealtimeNs();
    }
    return QObject::eventFilter(Watched, Event);
  }
};

} // namespace

int main(int argc, char** argv)
{
  QElapsedTimer Clock;
  Clock.start();
  const bool LoadFirst = argc > 1 && std::strcmp(argv[1], "--load-registries-first") == 0;
  TVirelocApplication App(argc, argv);
  if (LoadFirst)
    vireloc::common::TMacVendorLoader().Registry();
  TMacScanForm Form;
  TFirstPaint Paint;
  Form.installEventFilter(&Paint);
  Form.show();
  while (!Paint.Seen)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  const double InProcess = static_cast<double>(Clock.nsecsElapsed()) / 1e6;

  Form.ScanRows->Append(
      {TScanRow{0, false, vireloc::TMacBytes{0x00, 0x0C, 0x29, 0x12, 0x34, 0x56}, QStringLiteral("pc"), {}}});
  const QModelIndex Mac = Form.ScanRows->index(0, TScanListModel::MacColumn);
  QElapsedTimer Tip;
  Tip.start();
  QString Text = Mac.data(Qt::ToolTipRole).toString();
  while (!Text.startsWith(QStringLiteral("Fabricant : ")) || Text.contains(QStringLiteral("recherche"))) {
    if (Tip.elapsed() > 10000)
      break;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    Text = Mac.data(Qt::ToolTipRole).toString();
  }
  std::printf("shown_ns=%lld in_process_ms=%.1f first_vendor_tooltip_ms=%.1f tooltip=\"%s\"\n",
              static_cast<long long>(Paint.At), InProcess, static_cast<double>(Tip.nsecsElapsed()) / 1e6,
              Text.toUtf8().constData());
  return 0;
}
