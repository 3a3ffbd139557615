#include "ScanSession.h"

#include "HostProbes.h"
#include "MacText.h"
#include "ScanThread.h"
#include "SubnetSplit.h"
#include "platform/NetServices.h"

#include <utility>

using namespace vireloc;

namespace {

QString AddressText(TIPv4 Address) { return QString::fromStdString(ShortIPToString(Address)); }

} // namespace

TScanSession::TScanSession(QObject* Parent) : QObject(Parent) {}

TScanSession::~TScanSession()
{
  if (Bound && ScanThreadManager)
    ScanThreadManager->Unbind();
}

void TScanSession::Bind()
{
  if (!ScanThreadManager)
    ScanThreadManager = new TScanThreadManager; // lives until the process ends
  ScanThreadManager->Bind(
      [this](TScanThreadManager* Sender, TIPv4 Address, const std::string& Mac, const std::string& Name) {
        ScanResult(Sender, Address, Mac, Name);
      },
      [this](TScanThreadManager* Sender, TIPv4 First, std::uint32_t Count) { ThreadStarted(Sender, First, Count); },
      [this](TScanThreadManager* Sender, TIPv4 First, std::uint32_t Count) { ThreadEnded(Sender, First, Count); });
  Bound = true;
}

void TScanSession::SetFilters(bool ShowMacLess, bool ShowNameLess) { Queue.SetFilters(ShowMacLess, ShowNameLess); }

void TScanSession::Start(TIPv4 Address, TIPv4 Mask, int Threads)
{
  Stats = {};
  Answered.clear();
  Running = true;
  SplitFinished = false;
  // From here on the scan ends whatever fails: the split's end is queued
  // behind its last start, so the session goes idle once every share has
  // been started and every started thread has ended.
  try {
    ForEachShare(Address, Mask, 1, [this](TIPv4, std::uint32_t Count) { Stats.ScanTotal += Count; });
    emit ScanStarted(Stats.ScanTotal);
    // A new record of the answers, for conflicts. On the first scan this makes
    // the ARP service, which may start a thread of its own.
    platform::ArpService().ForgetAnswers();
    ExploreNet(Address, Mask, Threads);
  } catch (...) {
    EndSplit();
    throw;
  }
  EndSplit();
}

void TScanSession::EndSplit() { Queue.Push({TScanNotice::SplitDone, 0, 0, 0, 0, 0, {}, {}}); }

void TScanSession::ProbeAddress(TIPv4 Address, bool ShowNameLess)
{
  const std::string Text = ShortIPToString(Address);
  const std::string Mac = MacFromIP(Text);
  if (Mac.empty())
    return;
  const std::string Name = IPAddrToName(Text);
  if (!ShowNameLess && Name.empty())
    return;
  emit RowsReady({TScanRow::Scanned(Address, ParseMacText(Mac), HostNameText(Name))});
  TakeOtherMacs(Address);
}

void TScanSession::TakeOtherMacs(TIPv4 Address)
{
  emit OtherMacsSeen(Address, platform::ArpService().OtherMacs(Address));
}

void TScanSession::ScanResult(TScanThreadManager*, TIPv4 Address, const std::string& Mac, const std::string& Name)
{
  Queue.PushResult(Address, Mac, Name);
}

void TScanSession::ThreadStarted(TScanThreadManager* Sender, TIPv4 FirstAddress, std::uint32_t AddressCount)
{
  Queue.Push({TScanNotice::Started, FirstAddress, AddressCount, Sender->ActiveThreads, 0, 0, {}, {}});
}

void TScanSession::ThreadEnded(TScanThreadManager* Sender, TIPv4 FirstAddress, std::uint32_t AddressCount)
{
  Queue.Push({TScanNotice::Ended, FirstAddress, AddressCount, Sender->ActiveThreads, 0, 0, {}, {}});
}

// Notices, applied on the UI thread in the order raised (TNoticeScheduler).
void TScanSession::ApplyNotice(const TScanNotice& N)
{
  switch (N.Kind) {
  case TScanNotice::Started:
    Stats.ActiveThreadCount = N.Active;
    SliceLines.append(QStringLiteral("Thread d\u00e9marr\u00e9 %1 - %2 (%3 IPs)")
                          .arg(AddressText(N.Address), AddressText(N.Address + N.Count))
                          .arg(N.Count));
    break;
  case TScanNotice::Ended:
    SliceLines.append(
        QStringLiteral("Thread termin\u00e9 %1 - %2").arg(AddressText(N.Address), AddressText(N.Address + N.Count)));
    Stats.ActiveThreadCount = N.Active;
    if (Stats.ActiveThreadCount == 0 && SplitFinished)
      GoIdle();
    break;
  case TScanNotice::Result:
    ++Stats.ScannedCount;
    if (N.Mac)
      ++Stats.MacCount;
    if (!N.Name.empty())
      ++Stats.NameCount;
    SliceRows.push_back(TScanRow::Scanned(N.Address, N.Mac, HostNameText(N.Name)));
    if (N.Mac) {
      Answered.push_back(N.Address);
      TakeOtherMacs(N.Address);
    }
    break;
  case TScanNotice::Counts:
    Stats.ScannedCount += static_cast<std::int32_t>(N.Count);
    Stats.MacCount += static_cast<std::int32_t>(N.Macs);
    Stats.NameCount += static_cast<std::int32_t>(N.Names);
    break;
  case TScanNotice::EmptyRows:
    for (std::uint32_t I = 0; I < N.Count; ++I)
      SliceRows.push_back(TScanRow::Scanned(N.Address + I, std::nullopt, QString()));
    Stats.ScannedCount += static_cast<std::int32_t>(N.Count);
    break;
  case TScanNotice::SplitDone:
    SplitFinished = true;
    if (Stats.ActiveThreadCount == 0)
      GoIdle();
    break;
  }
  if (N.Kind != TScanNotice::SplitDone)
    SliceCounted = true;
}

void TScanSession::FlushSlice()
{
  if (!SliceLines.isEmpty())
    emit LogLinesReady(SliceLines.join(u'\n'));
  SliceLines.clear();
  if (!SliceRows.empty())
    emit RowsReady(SliceRows);
  SliceRows.clear();
}

void TScanSession::EndSlice()
{
  FlushSlice();
  if (SliceCounted)
    emit StatisticsChanged(Stats);
  SliceCounted = false;
}

// Once per scan: after the split's end, when no started thread still runs.
void TScanSession::GoIdle()
{
  if (!Running)
    return;
  Running = false;
  FlushSlice();
  // Answers that came after a row was shown (a second host claiming its address).
  for (const TIPv4 Address : Answered)
    TakeOtherMacs(Address);
  Answered = {};
  emit ScanFinished();
}
