// A scan of the small lab from the window with the real probes: every host of
// the lab's truth appears with its MAC and name, silent addresses without.
// Runs only inside the lab's scanner namespace (through run-in-lab.sh).
// VIRELOC_SCREENSHOT=<file.png> also saves a picture of the window after a
// scan with the default filters; VIRELOC_TOOLTIP_SCREENSHOT=<file.png> one of
// the conflict scan with the maker's tooltip shown over a MAC cell.
#include "UiTestSupport.h"

#include "IPAddressEdit.h"
#include "LabTruth.h"
#include "SpinEdit.h"

#include <QCheckBox>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTemporaryDir>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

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

void ScanLab(TMacScanForm& Form, int Threads, TIPv4 First = Lab().Address("SMALL_NET") + 1,
             TIPv4 Mask = Lab().Address("SMALL_MASK"))
{
  Form.IPEdit->SetAddress(First);
  Form.MaskEdit->SetAddress(Mask);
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
    EXPECT_TRUE(Rows.emplace(R.Address, &R).second) << "twice: " << CaptionOf(R).toStdString();
    EXPECT_EQ(CaptionOf(R), QString::fromLatin1(ShortIPToString(R.Address)));
  }
  EXPECT_EQ(Rows.size(), 254u); // .1 to .254
  EXPECT_EQ(Form->IPCountLbl->text(), QStringLiteral("254"));
  EXPECT_EQ(Form->ThreadCountLbl->text(), QStringLiteral("0"));

  int Live = 0;
  for (const auto& [Address, Truth] : Lab().Small) {
    auto It = Rows.find(Address);
    SCOPED_TRACE(ShortIPToString(Address) + " " + Truth.Role);
    ASSERT_NE(It, Rows.end());
    const TScanRow& Row = *It->second;
    if (Truth.Role == "silent") {
      EXPECT_TRUE(MacOf(Row).isEmpty());
      EXPECT_TRUE(Row.Name.isEmpty());
      continue;
    }
    ++Live;
    if (Truth.Role == "lossy" && MacOf(Row).isEmpty())
      continue; // every retry may be dropped
    EXPECT_EQ(MacOf(Row).toStdString(), Truth.Mac);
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

// The lab's conflicts through the window's model: CONFLICT_IP answered by a
// second host (its first MAC in the cell, the other in the tooltip, a warning
// icon) and one MAC answering for the three PROXY_IPS.
TEST(LabWindow, ConflictsOfBothKinds)
{
  auto Form = LabForm();
  Form->ShowNameLess->setChecked(true);
  const TIPv4 Conflict = Lab().Address("CONFLICT_IP");
  ScanLab(*Form, 4, Conflict & ~15u, 0xFFFFFFF0u); // the /28 around the conflicts

  const TScanListModel& M = *Form->ScanRows;
  std::map<QString, int> RowOf;
  for (int I = 0; I < M.rowCount(); ++I)
    RowOf[CaptionOf(M.Row(I))] = I;
  auto Cell = [&](const std::string& Address, int Column, int Role) {
    const auto It = RowOf.find(QString::fromStdString(Address));
    return It == RowOf.end() ? QVariant() : M.index(It->second, Column).data(Role);
  };
  const std::string ConflictText = ShortIPToString(Conflict);
  ASSERT_EQ(Cell(ConflictText, TScanListModel::MacColumn, Qt::DisplayRole).toString().toStdString(),
            Lab().Value("CONFLICT_MAC"));
  EXPECT_FALSE(Cell(ConflictText, TScanListModel::IpColumn, Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_EQ(Cell(ConflictText, TScanListModel::IpColumn, Qt::ToolTipRole).toString().toStdString(),
            "Conflit d'adresse : " + Lab().Value("CONFLICT_OTHER_MAC"));

  const QStringList Proxies = QString::fromStdString(Lab().Value("PROXY_IPS")).split(u',');
  ASSERT_EQ(Proxies.size(), 3);
  for (const QString& Proxy : Proxies) {
    SCOPED_TRACE(Proxy.toStdString());
    QStringList Others = Proxies;
    Others.removeAll(Proxy);
    EXPECT_EQ(Cell(Proxy.toStdString(), TScanListModel::MacColumn, Qt::DisplayRole).toString().toStdString(),
              Lab().Value("PROXY_MAC"));
    EXPECT_TRUE(Cell(Proxy.toStdString(), TScanListModel::MacColumn, Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("Répond aussi pour : ") + Others.join(QStringLiteral(", "))));
    EXPECT_TRUE(Cell(Proxy.toStdString(), TScanListModel::IpColumn, Qt::DecorationRole).isNull());
  }
  // No other address of the range is in conflict.
  int Icons = 0;
  for (int I = 0; I < M.rowCount(); ++I)
    Icons += M.index(I, TScanListModel::IpColumn).data(Qt::DecorationRole).isNull() ? 0 : 1;
  EXPECT_EQ(Icons, 1);

  const char* Path = std::getenv("VIRELOC_TOOLTIP_SCREENSHOT");
  if (!Path)
    return;
  // The maker's tooltip over the conflict's MAC cell, composed onto the
  // window (a tooltip is a window of its own).
  const QModelIndex Mac = M.index(RowOf[QString::fromStdString(ConflictText)], TScanListModel::MacColumn);
  Form->ScanList->scrollTo(Mac);
  QString Tip = Mac.data(Qt::ToolTipRole).toString();
  for (int I = 0; I < 100 && Tip.contains(QStringLiteral("recherche")); ++I) {
    QTest::qWait(50);
    Tip = Mac.data(Qt::ToolTipRole).toString();
  }
  const QRect CellRect = Form->ScanList->visualRect(Mac);
  const QPoint At = Form->ScanList->viewport()->mapTo(Form.get(), CellRect.center() + QPoint(0, 8));
  QToolTip::showText(Form->mapToGlobal(At), Tip, Form->ScanList->viewport());
  QTest::qWait(300);
  QWidget* TipWindow = nullptr;
  for (QWidget* W : QApplication::topLevelWidgets())
    if (W->inherits("QTipLabel") && W->isVisible())
      TipWindow = W;
  ASSERT_NE(TipWindow, nullptr);
  const QPixmap WindowPicture = Form->grab();
  const QPixmap TipPicture = TipWindow->grab();
  const QPoint TipAt = Form->mapFromGlobal(TipWindow->pos());
  QPixmap Picture(std::max(WindowPicture.width(), TipAt.x() + TipPicture.width()),
                  std::max(WindowPicture.height(), TipAt.y() + TipPicture.height()));
  Picture.fill(Qt::white);
  QPainter Painter(&Picture);
  Painter.drawPixmap(0, 0, WindowPicture);
  Painter.drawPixmap(TipAt, TipPicture);
  Painter.end();
  EXPECT_TRUE(Picture.save(QString::fromLocal8Bit(Path)));
}

// The name stage (lab-names.sh): hosts that only name themselves, by mDNS,
// LLMNR or NetBIOS, get their names in the list, the DNS name wins where both
// exist, hostile answerers get none; the save writes every named row, but the
// one whose name Latin-1 cannot hold, and says which it left out.
TEST(LabWindow, NamesTheHostsGiveThemselvesAndSavesThem)
{
  const auto Env = vireloc::lab::ReadEnv("/run/vlab/names.env");
  if (Env.empty())
    GTEST_SKIP() << "the lab's name stage is not up (tests/lab/lab-names.sh up)";
  const auto Truth = vireloc::lab::ReadTruth("/run/vlab/truth-names.tsv");
  const auto Net = ParseIPv4(Env.at("NAMES_NET"));
  const auto Mask = ParseIPv4(Env.at("NAMES_MASK"));
  ASSERT_TRUE(Net && Mask);

  TScriptedPrompts* Prompts = nullptr;
  auto Form = NewForm(&Prompts);
  Form->show();
  Form->ShowMacLess->setChecked(true);
  Form->ShowNameLess->setChecked(true);
  ScanLab(*Form, 16, *Net + 1, *Mask);

  std::map<TIPv4, const TScanRow*> Rows;
  for (const TScanRow& R : Form->ScanRows->AllRows())
    Rows.emplace(R.Address, &R);
  std::string Unsaveable;
  std::vector<std::string> Saved;
  for (const auto& [Address, Host] : Truth) {
    SCOPED_TRACE(ShortIPToString(Address) + " " + Host.Role);
    const auto It = Rows.find(Address);
    ASSERT_NE(It, Rows.end());
    EXPECT_EQ(MacOf(*It->second).toStdString(), Host.Mac);
    EXPECT_EQ(It->second->Name.toStdString(), Host.Name);
    if (Host.Name.empty())
      continue;
    const QString Name = QString::fromStdString(Host.Name);
    bool Latin1 = true;
    for (const QChar C : Name)
      Latin1 = Latin1 && C.unicode() < 0x100;
    if (Latin1)
      Saved.push_back(Host.Mac + "=" + Name.toLatin1().toStdString() + "\r\n");
    else
      Unsaveable = Host.Name;
  }
  ASSERT_GE(Saved.size(), 6u);
  ASSERT_FALSE(Unsaveable.empty()) << "the stage has a name that Latin-1 cannot hold";

  QTemporaryDir Folder;
  ASSERT_TRUE(Folder.isValid());
  const QString Path = Folder.filePath(QStringLiteral("mac.ini"));
  Prompts->SaveAnswers.push_back(Path);
  Form->SaveBtnClick(Form->SaveBtn);
  QFile In(Path);
  ASSERT_TRUE(In.open(QIODevice::ReadOnly));
  const std::string File = In.readAll().toStdString();
  EXPECT_EQ(File.rfind("[mac]\r\n", 0), 0u) << File;
  for (const std::string& Line : Saved)
    EXPECT_NE(File.find(Line), std::string::npos) << Line << " not in\n" << File;
  EXPECT_EQ(std::count(File.begin(), File.end(), '\n'), static_cast<long>(Saved.size()) + 1) << File;
  ASSERT_EQ(Prompts->Notices.size(), 1);
  EXPECT_TRUE(Prompts->Notices[0].contains(QString::fromStdString(Unsaveable))) << Prompts->Notices[0].toStdString();
}
