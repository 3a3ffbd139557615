// Starts a scan of slow hosts with many threads, closes the window as soon as
// the first row arrives, while the threads still run, and ends the process the
// way the application does. Quitting on a row, not after a fixed delay: on a
// slow machine (Wine, a real window) the event loop may first turn when a timed
// quit would come after the scan's end.
#include "MacScanFormUnit.h"
#include "SpinEdit.h"
#include "VirelocApplication.h"
#include "platform/FakeNetwork.h"

#include <QPushButton>
#include <QTimer>

using namespace vireloc;

int main(int argc, char* argv[])
{
  auto Net = std::make_shared<vireloc::platform::TFakeNetwork>();
  for (TIPv4 A = 3232235521u; A < 3232235521u + 254; ++A)
    Net->AddHost(A, {{0x02, 0, 0, 0, 0, static_cast<std::uint8_t>(A)}, "h", std::chrono::milliseconds(200)});
  vireloc::platform::InstallArpService(Net);
  vireloc::platform::InstallNameService(Net);

  int Code = 0;
  {
    TVirelocApplication App(argc, argv);
    TMacScanForm Form(nullptr, [] { return std::optional<std::vector<vireloc::platform::TLocalAdapter>>(); });
    Form.show();
    Form.ThreadsEdit->setValue(16);
    QTimer::singleShot(0, &Form, [&] { Form.ScanBtn->click(); });
    QObject::connect(
        Form.ScanRows, &QAbstractItemModel::rowsInserted, &Form, [&] { Form.QuitBtn->click(); },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    Code = TVirelocApplication::exec();
    if (Form.ScanBtn->isEnabled())
      return 3; // the scan had already ended: nothing was tested
  }
  EndProcess(Code);
}
