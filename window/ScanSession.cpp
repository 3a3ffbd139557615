/*
 * Passes the scan driver's notifications through the queue and turns them into signals for the
 * window. The driver's callbacks push notices; ApplyNotice later updates Stats and gathers rows
 * and log lines, which EndSlice emits together. An Idle notice makes GoIdle flush early, so that
 * ScanWentIdle comes after the rows and lines gathered so far. The slice fields have no lock and
 * belong to the thread that applies the notices.
 */
#include "ScanSession.h"

#include "TextForms.h"

#include <utility>

using namespace vireloc;

TScanSession::TScanSession(QObject* Parent) : QObject(Parent) {}

TScanSession::~TScanSession() = default;

void TScanSession::SetFilters(bool ShowMacLess, bool ShowNameLess) { Queue.SetFilters(ShowMacLess, ShowNameLess); }

void TScanSession::Start(TIPv4 Address, TIPv4 Mask, int Threads)
{
  Stats = {};
  // Set before the driver starts: GoIdle ignores an Idle notice while Running is false, and a
  // start that throws must still be able to finish.
  Running = true;
  Scan.Start(Address, Mask, Threads);
}

void TScanSession::TotalKnown(std::uint64_t Total)
{
  // Does not go through the queue: Stats is written and ScanStarted emitted on the calling thread.
  Stats.ScanTotal = Total;
  emit ScanStarted(Total);
}

void TScanSession::ProbeAddress(TIPv4 Address, bool ShowNameLess)
{
  const auto Answer = TScanDriver::Probe(Address);
  // The name filter is checked here because a probe bypasses the queue, where scan results are
  // filtered.
  if (!Answer || (!ShowNameLess && Answer->Name.empty()))
    return;
  emit RowsReady(
      {TScanRow::Scanned(Address, Answer->Mac, Utf8Text(Answer->Name), platform::NameService().SourceOf(Address))});
  emit OtherMacsSeen(Address, TScanDriver::OtherMacs(Address));
}

void TScanSession::AnswerReady(TIPv4 Address, const std::optional<TMacBytes>& Mac, const std::string& Name)
{
  // Asked here, on the scan thread, right after the name service gave Name.
  Queue.PushResult(Address, Mac, Name,
                   Name.empty() ? platform::ENameSource::None : platform::NameService().SourceOf(Address));
}

void TScanSession::ShareStarted(TIPv4 FirstAddress, std::uint32_t AddressCount, std::int32_t Active)
{
  Queue.Push({TScanNotice::Started, FirstAddress, AddressCount, Active, 0, 0, {}, {}});
}

void TScanSession::ShareEnded(TIPv4 FirstAddress, std::uint32_t AddressCount, std::int32_t Active)
{
  Queue.Push({TScanNotice::Ended, FirstAddress, AddressCount, Active, 0, 0, {}, {}});
}

void TScanSession::ScanIdle() { Queue.Push({TScanNotice::Idle, 0, 0, 0, 0, 0, {}, {}}); }

// Notices, applied on the UI thread in the order raised (TNoticeScheduler).
void TScanSession::ApplyNotice(const TScanNotice& N)
{
  switch (N.Kind) {
  case TScanNotice::Started:
    Stats.ActiveThreadCount = N.Active;
    SliceLines.append(QStringLiteral("Thread démarré %1 - %2 (%3 IPs)")
                          .arg(AddressText(N.Address), AddressText(N.Address + N.Count))
                          .arg(N.Count));
    break;
  case TScanNotice::Ended:
    SliceLines.append(
        QStringLiteral("Thread terminé %1 - %2").arg(AddressText(N.Address), AddressText(N.Address + N.Count)));
    Stats.ActiveThreadCount = N.Active;
    break;
  case TScanNotice::Result:
    ++Stats.ScannedCount;
    if (N.Mac)
      ++Stats.MacCount;
    if (!N.Name.empty())
      ++Stats.NameCount;
    SliceRows.push_back(TScanRow::Scanned(N.Address, N.Mac, Utf8Text(N.Name), N.NameSource));
    // Emitted at once, while the row waits in SliceRows until the flush, so a receiver must accept
    // conflicts for an address it does not list yet.
    if (N.Mac)
      emit OtherMacsSeen(N.Address, TScanDriver::OtherMacs(N.Address));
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
  case TScanNotice::Idle:
    GoIdle();
    break;
  }
  // Idle changes no statistic, so a slice holding only that notice emits no StatisticsChanged.
  if (N.Kind != TScanNotice::Idle)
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
  // Rows go out before the statistics, so the counts do not run ahead of the list.
  FlushSlice();
  if (SliceCounted)
    emit StatisticsChanged(Stats);
  SliceCounted = false;
}

// Once per scan (the driver reports idle once).
void TScanSession::GoIdle()
{
  if (!Running)
    return;
  // Cleared before the signals below, so a handler of ScanWentIdle already finds Scanning() false.
  Running = false;
  // Empties both lists, so the flush in a later EndSlice repeats nothing; only StatisticsChanged
  // may still follow ScanWentIdle.
  FlushSlice();
  // Answers that came after a row was shown (a second host claiming its address).
  for (const TAddressMacs& Conflict : Scan.Conflicts())
    emit OtherMacsSeen(Conflict.Address, Conflict.Others);
  emit ScanWentIdle();
}
