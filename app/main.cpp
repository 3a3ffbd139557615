// Vireloc: maps the hosts of one local IPv4 subnet to their MAC addresses and names.
#include "MacScanFormUnit.h"
#include "VirelocApplication.h"

int main(int argc, char* argv[])
{
  int Code = 0;
  {
    TVirelocApplication App(argc, argv);
    TVirelocApplication::setApplicationVersion(QStringLiteral(VIRELOC_VERSION));
    {
      TMacScanForm Form;
      Form.show();
      Code = TVirelocApplication::exec();
      Form.ScanRows->AbandonRows(); // the process ends now: no need to free the rows one by one
    } // the window unbinds the scan notifications here
  }
  EndProcess(Code);
}
