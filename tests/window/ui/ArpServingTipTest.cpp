// The tooltip of "Scan sous-réseau" names the ARP mechanism that serves now,
// follows a change (a fallback) when it is about to show, and for the
// neighbour table tells how to get the fast path: the package, or the
// capability on the helper alone (and only then: a helper that has its
// capability but failed is told as what failed).
#include "UiTestSupport.h"

#include "ArpServingTip.h"
#include "platform/ArpServing.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace uitest;
using vireloc::platform::EArpServing;

TEST(ArpServingTip, TheScanButtonSaysWhichMechanismServesAndFollowsAChange)
{
  auto Form = NewForm();
  Form->show();
  const QString Caption = Form->ScanBtn->text();
  const QRect Place = Form->ScanBtn->geometry();
  // In order, on one window: each case follows a change (Helper, then
  // NeighbourTable: the helper ended and the service fell back).
  struct TCase {
    EArpServing Serving;
    std::vector<const char*> Says;
    bool InstallAdvice = false; // the package or setcap: only where the helper is missing or lacks its capability
  };
  const TCase Cases[] = {
      {EArpServing::NotChosen, {"premier scan", "vireloc-arp-helper", "table de voisinage"}},
      {EArpServing::PacketSocket, {"directement", "rapide"}},
      {EArpServing::Helper, {"programme auxiliaire vireloc-arp-helper", "rapide"}},
      {EArpServing::NeighbourTable,
       {"table de voisinage", "lente", "installez le paquet vireloc", "sudo setcap cap_net_raw+ep /",
        "/vireloc/vireloc-arp-helper\n", "Ne donnez jamais"},
       true},
      {EArpServing::NeighbourTableHelperBusy, {"table de voisinage", "lente", "une autre fenêtre", "Relancez"}},
      {EArpServing::NeighbourTableHelperSandboxFailed,
       {"table de voisinage", "a bien sa capacité mais n'a pas pu se restreindre", "filtre d'appels"}},
      {EArpServing::NeighbourTableHelperClaimFailed, {"n'a pas pu prendre son droit d'envoi", "sockets paquet"}},
      {EArpServing::NeighbourTableHelperTablesFailed, {"n'a pas pu lire les tables d'interfaces et de routes"}},
      {EArpServing::NeighbourTableHelperNoAnswer, {"/vireloc/vireloc-arp-helper n'a pas dit qu'il était prêt"}},
      {EArpServing::WindowsNeighbourTable, {"table de voisinage de Windows", "3 s"}},
      {EArpServing::SendArp, {"SendARP", "Windows"}},
      {EArpServing::Fake, {"test"}},
  };
  for (const TCase& C : Cases) {
    vireloc::platform::SetArpServing(C.Serving);
    const QString Text = HoverText(Form->ScanBtn);
    SCOPED_TRACE(Text.toStdString());
    EXPECT_EQ(Text, ArpServingToolTip(C.Serving));
    for (const char* Part : C.Says)
      EXPECT_TRUE(Text.contains(QString::fromUtf8(Part))) << Part;
    EXPECT_EQ(Text.contains(QStringLiteral("setcap")) || Text.contains(QStringLiteral("installez")), C.InstallAdvice);
    EXPECT_FALSE(Text.contains(QStringLiteral("bin/vireloc"))) << "never a capability on the window's binary";
  }
  EXPECT_EQ(Form->ScanBtn->text(), Caption);
  EXPECT_EQ(Form->ScanBtn->geometry(), Place);
  vireloc::platform::SetArpServing(EArpServing::NotChosen);
}
