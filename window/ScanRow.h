// One row of the result list in the engine's form (address, MAC bytes) with
// the host name, and the texts of its address and MAC cells.
#pragma once

#include "AddressText.h"
#include "platform/NetServices.h"

#include <QString>

#include <optional>
#include <utility>

struct TScanRow {
  vireloc::TIPv4 Address = 0;
  bool HasAddress = false; // false: a row added by hand, which has no address
  std::optional<vireloc::TMacBytes> Mac; // none: no MAC
  QString Name; // empty for none
  // A MAC typed by hand, kept as typed (its letters' case), so that the list
  // and the saved file show what was typed; empty for a MAC from a scan.
  QString TypedMac;
  // Where a scanned name came from; None for a name typed (or edited) by hand.
  vireloc::platform::ENameSource NameSource = vireloc::platform::ENameSource::None;

  // A scanned address's row.
  static TScanRow Scanned(vireloc::TIPv4 Address, std::optional<vireloc::TMacBytes> Mac, QString Name,
                          vireloc::platform::ENameSource Source = vireloc::platform::ENameSource::None)
  {
    return {Address, true, Mac, std::move(Name), {}, Source};
  }
};

// The name cell's tooltip line: where a scanned name came from; empty for no
// name, or one typed by hand.
QString NameSourceLine(const TScanRow& R);

// The address cell: the dotted quad, empty for a row added by hand.
QString AddressCell(const TScanRow& R);

// The MAC cell: the MAC as typed, else its MAC text, else empty.
QString MacCell(const TScanRow& R);
