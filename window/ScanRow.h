// One row of the result list in the engine's form (address, MAC bytes) with
// the host name, and the texts of its address and MAC cells.
#pragma once

#include "AddressText.h"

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

  // A scanned address's row.
  static TScanRow Scanned(vireloc::TIPv4 Address, std::optional<vireloc::TMacBytes> Mac, QString Name)
  {
    return {Address, true, Mac, std::move(Name), {}};
  }
};

// The address cell: the dotted quad, empty for a row added by hand.
QString AddressCell(const TScanRow& R);

// The MAC cell: the MAC as typed, else its MAC text, else empty.
QString MacCell(const TScanRow& R);
