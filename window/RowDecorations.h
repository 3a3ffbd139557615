// What the result list shows about its rows beyond their cells: the maker of
// a row's MAC (from the registries, read on first need), the address
// conflicts seen, the tooltips and the copy text they make. No widget; the
// list's model owns one and asks it.
#pragma once

#include "ScanRow.h"

#include <QHash>
#include <QString>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace vireloc::common {
class TMacVendorLoader;
} // namespace vireloc::common

class TRowDecorations {
public:
  // OnVendorsLoaded is called once the registries have been read, on the
  // loading thread.
  explicit TRowDecorations(std::function<void()> OnVendorsLoaded);
  // Waits for a vendor load under way to end.
  ~TRowDecorations();
  TRowDecorations(const TRowDecorations&) = delete;
  TRowDecorations& operator=(const TRowDecorations&) = delete;

  // The registry files read on first need (the installed ones by default).
  void SetVendorFiles(std::vector<std::filesystem::path> Files);

  // The maker of the row's MAC as the registries name it: empty when none is
  // known or the row has no MAC, or (Wait false) the registries are still
  // being read. Wait: read them first if need be (blocks once).
  QString VendorOf(const TScanRow& R, bool Wait) const;

  // The other MACs that answered for Address; an empty list clears them.
  // False when nothing changed.
  bool SetOtherMacs(vireloc::TIPv4 Address, std::vector<vireloc::TMacBytes> Others);
  std::vector<vireloc::TMacBytes> OtherMacs(vireloc::TIPv4 Address) const { return Conflicts.value(Address); }
  void ForgetConflicts() { Conflicts.clear(); }

  // "Conflit d'adresse : …" for a row whose address has other MACs; empty
  // otherwise. Its warning icon goes with it.
  QString ConflictLine(const TScanRow& R) const;

  // The MAC cell's tooltip: the maker (or that it is being looked up), the
  // other addresses of Rows the same MAC answered for, the conflict line.
  QString MacToolTip(const TScanRow& R, const std::deque<TScanRow>& Rows) const;

  // The rows of Rows at Indexes, as spreadsheets paste them: one line per
  // row (CRLF after each), tab-separated IP, MAC, name and maker. Reads the
  // registries first if need be.
  QString RowsText(const std::deque<TScanRow>& Rows, const std::vector<int>& Indexes) const;

private:
  vireloc::common::TMacVendorLoader& Vendors() const;

  const std::function<void()> OnVendorsLoaded;
  QHash<vireloc::TIPv4, std::vector<vireloc::TMacBytes>> Conflicts;
  std::vector<std::filesystem::path> VendorFiles;
  bool VendorFilesSet = false;
  // Made on the first tooltip of a MAC cell, never at start-up.
  mutable std::unique_ptr<vireloc::common::TMacVendorLoader> Loader;
};
