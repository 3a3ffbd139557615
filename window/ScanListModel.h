// The rows of the result list: address text, MAC text and host name, with the
// address as the row's raw key. The model owns the rows; the view keeps none.
// Rows keep the order they were put in until Sort is asked. The cells'
// tooltips name the MAC's maker and the address conflicts seen.
#pragma once

#include "AddressText.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace vireloc::common {
class TMacVendorLoader;
} // namespace vireloc::common

struct TScanRow {
  QString Caption; // address text; empty for a row added by hand
  QString Mac; // MAC text, empty for none
  QString Name; // host name, empty for none
  vireloc::TIPv4 Address = 0;
};

class TScanListModel final : public QAbstractTableModel {
  Q_OBJECT
public:
  enum EColumn { IpColumn, MacColumn, NameColumn, ColumnCount };
  // The row's address (TIPv4 as quint32) under this role.
  static constexpr int AddressRole = Qt::UserRole;

  explicit TScanListModel(QObject* Parent = nullptr);
  // Waits for a vendor load under way to end.
  ~TScanListModel() override;

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;

  const TScanRow& Row(int Index) const { return Rows.at(static_cast<std::size_t>(Index)); }
  const std::deque<TScanRow>& AllRows() const { return Rows; }

  // Appends the rows at the end, in the order given, in one insertion.
  void Append(std::vector<TScanRow> NewRows);
  void Replace(int Index, TScanRow NewRow);
  void Remove(int Index);
  void Clear();
  // Empties the list without freeing its rows, for a process about to end:
  // the system takes the memory back at once, where freeing millions of rows
  // one by one would hold up the exit.
  void AbandonRows();

  // Reorders all rows by Less-than-zero of Compare (stable: rows comparing
  // equal keep their order); selections follow their rows.
  void Sort(const std::function<int(const TScanRow&, const TScanRow&)>& Compare);

  // The other MACs that answered for Address (conflict), as MAC texts; an
  // empty list clears it. The rows of Address show it: a warning icon in the
  // IP cell, a line in every cell's tooltip. Clear forgets them all.
  void SetOtherMacs(vireloc::TIPv4 Address, QStringList Others);
  QStringList OtherMacs(vireloc::TIPv4 Address) const { return Conflicts.value(Address); }

  // The maker of a MAC text as the registries name it: empty when none is
  // known, the text is not a MAC, or (Wait false) the registries are still
  // being read. Wait: read them first if need be (blocks once).
  QString VendorOf(const QString& Mac, bool Wait);

  // The registry files read on first need (the installed ones by default).
  // Set before the first tooltip or VendorOf; for tests.
  void SetVendorFiles(std::vector<std::filesystem::path> Files);

signals:
  // The registries have been read (raised on the loading thread).
  void VendorsLoaded();

private:
  QString MacToolTip(const TScanRow& R) const;
  QString ConflictLine(const TScanRow& R) const;
  vireloc::common::TMacVendorLoader& Vendors() const;

  // A deque: appending never moves the rows already held, so adding to a long
  // list costs the same as adding to a short one.
  std::deque<TScanRow> Rows;
  QHash<vireloc::TIPv4, QStringList> Conflicts;
  std::vector<std::filesystem::path> VendorFiles;
  bool VendorFilesSet = false;
  // Made on the first tooltip of a MAC cell, never at start-up; its OnReady
  // reaches this model only, and it is destroyed first.
  mutable std::unique_ptr<vireloc::common::TMacVendorLoader> Loader;
};
