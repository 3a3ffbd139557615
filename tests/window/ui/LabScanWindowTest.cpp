// A scan of the small lab from the window with the real probes: every host of
// the lab's truth appears with its MAC and name, silent addresses without.
// Runs only inside the lab's scanner namespace (through run-in-lab.sh).
// VIRELOC_SCREENSHOT=<file.png> also saves a picture of the window after a
// scan with the default filters.
#include "UiTestSupport.h"

#include "IPAddressEdit.h"
#include "LabTruth.h"
#include "SpinEdit.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

using namespace vireloc;

using namespace uitest;
using vireloc::lab::Lab;

namespace {

std::unique_ptr<TMacScanForm> LabForm()
{
  App();
  auto Form = std::make_unique<TMacScanForm>(); // the system's own networks: the lab's interfaces
  Form->show();
  return Form;
}

void ScanLab(TMacScanForm& Form, int Threads)
{
  Form.IPEdit->SetAddress(Lab().Address("SMALL_NET") + 1);
  Form.MaskEdit->SetAddress(Lab().Address("SMALL_MASK"));
  Form.ThreadsEdit->setValue(Threads);
  QTest::mouseClick(Form.ScanBtn, Qt::LeftButton);
  QElapsedTimer Guard;
  Guard.start();
  while (!Form.ScanBtn->isEnabled() && Guard.elapsed() < 600000)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
  ASSERT_TRUE(Form.ScanBtn->isEnabled()) << "the scan did not end";
}

} // namespace

TEST(LabWindow, ScanFindsTheLabsTruth)
{
  auto Form = LabForm();
  Form->ShowMacLess->setChecked(true);
  Form->ShowNameLess->setChecked(true);
  ScanLab(*Form, 16);

  std::map<TIPv4, const TScanRow*> Rows;
  for (const TScanRow& R : Form->ScanRows->AllRows()) {
    EXPECT_TRUE(Rows.emplace(R.Address, &R).second) << "twice: " << R.Caption.toStdString();
    EXPECT_EQ(R.Caption, QString::fromLatin1(ShortIPToString(R.Address)));
  }
  EXPECT_EQ(Rows.size(), 253u);
  EXPECT_EQ(Form->IPCountLbl->text(), QStringLiteral("253"));
  EXPECT_EQ(Form->ThreadCountLbl->text(), QStringLiteral("0"));

  int Live = 0;
  for (const auto& [Address, Truth] : Lab().Small) {
    auto It = Rows.find(Address);
    if (Truth.Role == "dns") // outside the scanned range
      continue;
    SCOPED_TRACE(ShortIPToString(Address) + " " + Truth.Role);
    ASSERT_NE(It, Rows.end());
    const TScanRow& Row = *It->second;
    if (Truth.Role == "silent") {
      EXPECT_TRUE(Row.Mac.isEmpty());
      EXPECT_TRUE(Row.Name.isEmpty());
      continue;
    }
    ++Live;
    if (Truth.Role == "lossy" && Row.Mac.isEmpty())
      continue; // every retry may be dropped
    EXPECT_EQ(Row.Mac.toStdString(), Truth.Mac);
    EXPECT_EQ(Row.Name.toStdString(), Truth.Name);
  }
  EXPECT_GE(Live, 40);
  // Ascending by address after the scan.
  for (int I = 1; I < Form->ScanRows->rowCount(); ++I)
    EXPECT_LT(Form->ScanRows->Row(I - 1).Address, Form->ScanRows->Row(I).Address);
}

TEST(LabWindow, Screenshot)
{
  const char* Path = std::getenv("VIRELOC_SCREENSHOT");
  if (!Path)
    GTEST_SKIP() << "VIRELOC_SCREENSHOT not set";
  auto Form = LabForm();
  ScanLab(*Form, 32);
  for (int I = 0; I < Form->IFList->count(); ++I)
    if (Form->IFList->item(I)->text().startsWith(QString::fromStdString(Lab().Value("SCANNER_IP"))))
      Form->IFList->setCurrentRow(I);
  QCoreApplication::processEvents();
  EXPECT_TRUE(Form->grab().save(QString::fromLocal8Bit(Path)));
}

int main(int argc, char** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  if (!vireloc::lab::InsideScannerNamespace()) {
    std::fprintf(stderr, "REFUSED: the lab window test runs only inside the vlab-scan network namespace "
                         "(use tests/lab/run-in-lab.sh); nothing was sent.\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
