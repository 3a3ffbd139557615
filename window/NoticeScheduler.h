// Applies the scan notices on the UI thread. It reads the queue that the
// manager's handlers push to, wakes when notices wait, and hands them in the
// order raised to a target (the scan session), which turns them into what the
// window shows. It only reads the queue and calls the target: whoever pushes
// never calls it.
//
// Notices are applied at most about once a frame while they keep coming, so
// between two applications the UI thread sleeps and the system lets it run at
// once when input arrives, even while busy scan threads compete for the CPU.
// An application works in slices: a slice ends once its time budget is spent,
// and the rest waits a short pause, so the event loop (input, painting) gets
// its turn between slices whatever the result rate.
#pragma once

#include "ScanNotices.h"

#include <QElapsedTimer>
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <vector>

class QTimer;

// What the notices are applied to.
class TNoticeTarget {
public:
  virtual ~TNoticeTarget() = default;
  // One notice, in the order raised. A run of more than
  // TNoticeScheduler::Step empty rows comes in pieces of at most that many
  // rows, each an EmptyRows notice of its own, the rest in later slices.
  virtual void ApplyNotice(const TScanNotice& Notice) = 0;
  // The end of a slice that applied at least one notice: what the slice
  // gathered goes to the controls now.
  virtual void EndSlice() = 0;
};

class TNoticeScheduler final : public QObject {
  Q_OBJECT
public:
  // Notices (or rows of a run) applied between two looks at the clock; also
  // the largest piece of a run of empty rows.
  static constexpr std::uint32_t Step = 64;
  // The shortest time from the end of one application to the start of the next.
  static constexpr qint64 FrameMs = 15;
  // A slice's time budget: well under a frame, leaving room for painting and
  // input before the next.
  static constexpr qint64 SliceBudgetNs = 6'000'000;
  // The pause between the slices of a backlog.
  static constexpr int BacklogPauseMs = 2;

  // Queue and Target must outlive the scheduler.
  TNoticeScheduler(TScanNotices& Queue, TNoticeTarget& Target, QObject* Parent = nullptr);

private:
  void NoticesWaiting();
  void ApplyNotices();
  void Arm();

  TScanNotices& Queue;
  TNoticeTarget& Target;
  QTimer* ApplyTimer = nullptr; // the next application of notices
  QElapsedTimer SinceApply; // since the last application ended
  std::vector<TScanNotice> Pending; // taken from Queue, applied up to PendingAt
  std::size_t PendingAt = 0;
  bool Armed = true; // a wake starts an application; off while one is due
};
