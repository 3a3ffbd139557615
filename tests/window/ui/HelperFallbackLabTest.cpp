// The ARP helper ended by a malformed message while it serves the window: the
// engine falls back to the kernel's neighbour table, hosts still answer, and
// the tooltip of "Scan sous-réseau" says the table serves and how to get the
// fast path back. Runs inside the lab's scanner namespace, as root (the build
// tree's helper has no capability of its own; it takes root's and drops it).
#include "UiTestSupport.h"

#include "ArpServingTip.h"
#include "LabTruth.h"
#include "platform/ArpServing.h"
#include "platform/linux/HelperArp.h"
#include "platform/linux/SystemArp.h"

#include <sys/socket.h>

#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace vireloc;
using namespace uitest;
using vireloc::lab::Lab;
using vireloc::platform::EArpServing;

namespace {

// Whether Address answers through Service with the lab's MAC for it.
bool AnswersWithItsMac(platform::TArpService& Service, TIPv4 Address)
{
  TMacBytes Mac{};
  return Service.Resolve(Address, Mac) && MacBytesToString(Mac) == Lab().Small.at(Address).Mac;
}

// The first letter of the process's state ('Z': ended, not yet reaped); 0 when it is gone.
char ProcessState(pid_t Pid)
{
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind("State:", 0) == 0 && Line.size() > 7)
      return Line[Line.find_first_not_of(" \t", 6)];
  return 0;
}

} // namespace

TEST(HelperFallbackLab, AMalformedMessageEndsTheHelperAndTheTooltipThenNamesTheNeighbourTable)
{
  App();
  auto Process = platform::THelperProcess::Start(VIRELOC_TEST_ARP_HELPER);
  ASSERT_TRUE(Process) << "the build tree's helper did not start";
  const int Socket = Process->Fd(); // stays open while the mechanism owns the process
  const pid_t Pid = Process->Pid();
  auto Service = std::make_shared<platform::TLinuxArpService>(
      platform::HelperFallingBackToTable(std::make_unique<platform::THelperArp>(std::move(Process))));
  auto Form = NewForm();
  Form->show();

  std::vector<TIPv4> Hosts;
  for (const auto& [Address, Truth] : Lab().Small)
    if (Truth.Role == "host")
      Hosts.push_back(Address);
  ASSERT_GE(Hosts.size(), 2u);
  const TIPv4 First = Hosts[0], Second = Hosts[1];

  EXPECT_TRUE(AnswersWithItsMac(*Service, First));
  EXPECT_EQ(platform::ArpServing(), EArpServing::Helper);
  EXPECT_EQ(HoverText(Form->ScanBtn), ArpServingToolTip(EArpServing::Helper));

  const unsigned char Malformed[] = {0xEE};
  ASSERT_EQ(send(Socket, Malformed, sizeof Malformed, MSG_NOSIGNAL), 1);
  // It ends (the mechanism reaps it when it goes; until then it is a zombie).
  char State = ProcessState(Pid);
  for (int I = 0; I < 200 && State != 'Z' && State != 0; ++I) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    State = ProcessState(Pid);
  }
  EXPECT_TRUE(State == 'Z' || State == 0) << "the helper still runs: " << State;

  EXPECT_TRUE(AnswersWithItsMac(*Service, Second)) << "the neighbour table answers";
  EXPECT_EQ(platform::ArpServing(), EArpServing::NeighbourTable);
  const QString Tip = HoverText(Form->ScanBtn);
  EXPECT_EQ(Tip, ArpServingToolTip(EArpServing::NeighbourTable));
  EXPECT_TRUE(Tip.contains(QStringLiteral("table de voisinage")));
  EXPECT_TRUE(Tip.contains(QStringLiteral("setcap cap_net_raw+ep")));
  platform::SetArpServing(EArpServing::NotChosen);
}
