// The tooltip of "Scan sous-réseau": which ARP mechanism serves the scans,
// and, when it is the slow neighbour table, how to get the fast path.
#pragma once

#include "platform/ArpServing.h"

#include <QObject>
#include <QString>

class QWidget;

// The French text for Serving (ArpServing()).
QString ArpServingToolTip(vireloc::platform::EArpServing Serving);

// Keeps Button's tooltip on the mechanism that serves now: set at once and
// again each time the tooltip is about to show, so it follows a fallback
// (the helper ended) without a scan. Owned by Button.
class TArpServingTip final : public QObject {
public:
  explicit TArpServingTip(QWidget* Button);
  void Refresh();

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  QWidget* Button;
};
