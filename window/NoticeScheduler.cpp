#include "NoticeScheduler.h"

#include <QTimer>

#include <algorithm>

TNoticeScheduler::TNoticeScheduler(TScanNotices& Notices, TNoticeTarget& NoticeTarget, QObject* Parent)
    : QObject(Parent), Queue(Notices), Target(NoticeTarget)
{
  ApplyTimer = new QTimer(this);
  ApplyTimer->setSingleShot(true);
  ApplyTimer->setTimerType(Qt::PreciseTimer);
  connect(ApplyTimer, &QTimer::timeout, this, &TNoticeScheduler::ApplyNotices);
  connect(&Queue, &TScanNotices::Waiting, this, &TNoticeScheduler::NoticesWaiting, Qt::QueuedConnection);
}

void TNoticeScheduler::NoticesWaiting()
{
  if (!Armed)
    return; // the application that is due takes these notices too
  Armed = false;
  const qint64 Since = SinceApply.isValid() ? SinceApply.elapsed() : FrameMs;
  ApplyTimer->start(static_cast<int>(std::max<qint64>(0, FrameMs - Since)));
}

// Wakes take effect again; notices that came while an application was due start the next one.
void TNoticeScheduler::Arm()
{
  Armed = true;
  if (Queue.WakePending())
    NoticesWaiting();
}

void TNoticeScheduler::ApplyNotices()
{
  if (PendingAt == Pending.size()) {
    Pending = Queue.TakeAll();
    PendingAt = 0;
    if (Pending.empty()) {
      Arm();
      return;
    }
  }
  QElapsedTimer Slice;
  Slice.start();
  std::uint32_t SinceLook = 0; // notices and rows since the clock was last looked at
  while (PendingAt < Pending.size()) {
    if (SinceLook >= Step) {
      SinceLook = 0;
      if (Slice.nsecsElapsed() >= SliceBudgetNs)
        break;
    }
    TScanNotice& Due = Pending[PendingAt];
    if (Due.Kind == TScanNotice::EmptyRows && Due.Count > Step) {
      // A long run is applied over several slices: its first Step rows now;
      // the rest stays due, as the same notice.
      TScanNotice Piece = Due;
      Piece.Count = Step;
      Target.ApplyNotice(Piece);
      Due.Address += Step;
      Due.Count -= Step;
      SinceLook += Step;
    } else {
      Target.ApplyNotice(Due);
      SinceLook += 1 + (Due.Kind == TScanNotice::EmptyRows ? Due.Count : 0);
      ++PendingAt;
    }
  }
  const bool Drained = PendingAt == Pending.size();
  if (Drained) {
    Pending = {}; // the batch's memory goes back at once
    PendingAt = 0;
  }
  Target.EndSlice();
  SinceApply.start();
  if (Drained)
    Arm();
  else
    ApplyTimer->start(BacklogPauseMs); // the rest after pending input
}
