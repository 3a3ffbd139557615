// A scan as the window sees it, without any widget: the scan driver (the
// start, the return to idle, the conflicts; the window binds the manager to it),
// the queue of its notices and their scheduler, and the statistics. It turns
// the notices into what the window shows and emits it: rows ready, log lines,
// statistics, other MACs seen for an address, scan gone idle. The driver's
// listener pushes to the queue; the scheduler reads it and applies the
// notices to the session on the UI thread; the session never calls the
// scheduler.
#pragma once

#include "AddressText.h"
#include "NoticeScheduler.h"
#include "ScanDriver.h"
#include "ScanNotices.h"
#include "ScanRow.h"

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

// The statistics, as last applied.
struct TScanStatistics {
  std::int32_t ActiveThreadCount = 0;
  std::int32_t ScannedCount = 0;
  std::int32_t MacCount = 0;
  std::int32_t NameCount = 0;
  std::uint64_t ScanTotal = 0; // addresses in the running (or last) scan's range; 0: none yet
};

class TScanSession final : public QObject, private TNoticeTarget, private vireloc::TScanListener {
  Q_OBJECT
public:
  // The window binds the scan manager's notifications to its handlers, which
  // pass them to Driver(), and unbinds them before the session goes.
  explicit TScanSession(QObject* Parent = nullptr);
  ~TScanSession() override;

  // Results are filtered as they are queued, by the filters as they are then.
  void SetFilters(bool ShowMacLess, bool ShowNameLess);

  // Starts a scan of the subnet of Address under Mask with Threads threads
  // (TScanDriver::Start). The statistics start from zero. Whatever fails
  // here is thrown, and the session still finishes the scan: ScanWentIdle
  // comes once the threads already started have ended.
  void Start(vireloc::TIPv4 Address, vireloc::TIPv4 Mask, int Threads);
  // From Start until ScanWentIdle.
  bool Scanning() const { return Running; }
  const TScanStatistics& Statistics() const { return Stats; }

  // The single-address probe, on the UI thread: a row (RowsReady) when the
  // host answered ARP and, unless ShowNameLess, has a name.
  void ProbeAddress(vireloc::TIPv4 Address, bool ShowNameLess);

  // The driver whose notifications the session queues; its Result,
  // ThreadStart and ThreadEnd take the manager's notifications.
  vireloc::TScanDriver& Driver() { return Scan; }

signals:
  // A scan starts: the statistics are zero, Total addresses are to be scanned.
  void ScanStarted(std::uint64_t Total);
  // Rows to append to the list, in order; at most one emission a slice.
  void RowsReady(const std::vector<TScanRow>& Rows);
  // Log lines joined by '\n', at most one emission a slice.
  void LogLinesReady(const QString& Lines);
  void StatisticsChanged(const TScanStatistics& Statistics);
  // The MACs other than the first that answered for Address (empty: none).
  void OtherMacsSeen(vireloc::TIPv4 Address, const std::vector<vireloc::TMacBytes>& Others);
  // Once a scan: the split has ended and every started thread has ended;
  // every row and line has been emitted before, and the conflicts found.
  void ScanWentIdle();

private:
  // The driver's notifications: they only queue.
  void TotalKnown(std::uint64_t Total) override;
  void AnswerReady(vireloc::TIPv4 Address, const std::optional<vireloc::TMacBytes>& Mac,
                   const std::string& Name) override;
  void ShareStarted(vireloc::TIPv4 FirstAddress, std::uint32_t AddressCount, std::int32_t Active) override;
  void ShareEnded(vireloc::TIPv4 FirstAddress, std::uint32_t AddressCount, std::int32_t Active) override;
  void ScanIdle() override;

  void ApplyNotice(const TScanNotice& Notice) override;
  void EndSlice() override;
  void FlushSlice();
  void GoIdle();

  TScanNotices Queue;
  TNoticeScheduler Scheduler{Queue, *this};
  vireloc::TScanDriver Scan{*this};
  TScanStatistics Stats;
  std::vector<TScanRow> SliceRows; // gathered by the current slice
  QStringList SliceLines;
  bool SliceCounted = false; // the slice changed a statistic
  bool Running = false; // from Start until the scan went idle
};
