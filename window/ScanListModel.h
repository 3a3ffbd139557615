// The rows of the result list, kept in the engine's form (address, MAC bytes)
// with the host name, and formatted here for the view: address text, MAC text,
// name. The model owns the rows; the view keeps none. Rows keep the order they
// were put in until Sort or SortBy is asked. The cells' tooltips name the
// MAC's maker and the address conflicts seen (TRowDecorations). Rows are
// edited through setData, insertRows and removeRows.
#pragma once

#include "RowDecorations.h"
#include "ScanRow.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <vector>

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
  // Edit role only. The name column takes any text; the MAC column a valid
  // MAC text (IsMacValid) or the empty text (no MAC); the address column
  // nothing. False for what is refused.
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;
  // Rows added by hand: no address, no MAC, no name.
  bool insertRows(int Row, int Count, const QModelIndex& Parent = QModelIndex()) override;
  bool removeRows(int Row, int Count, const QModelIndex& Parent = QModelIndex()) override;

  const TScanRow& Row(int Index) const { return Rows.at(static_cast<std::size_t>(Index)); }
  const std::deque<TScanRow>& AllRows() const { return Rows; }
  // A cell's text as the list shows it.
  QString Text(int Row, int Column) const { return CellText(this->Row(Row), Column); }
  static QString CellText(const TScanRow& R, int Column);

  // Appends the rows at the end, in the order given, in one insertion.
  void Append(std::vector<TScanRow> NewRows);
  void Clear();
  // Empties the list without freeing its rows, for a process about to end:
  // the system takes the memory back at once, where freeing millions of rows
  // one by one would hold up the exit.
  void AbandonRows();

  // The order: column IpColumn (by address), MacColumn or NameColumn (by
  // CompareText of the cells' texts); Direction +1 ascending, -1 descending.
  static constexpr int StartSortColumn = IpColumn;
  static constexpr int StartSortDirection = 1;
  int SortColumn() const { return OrderColumn; }
  int SortDirection() const { return OrderDirection; }
  void SetOrder(int Column, int Direction);
  // Negative when Item1 comes first in the order.
  int Compare(const TScanRow& Item1, const TScanRow& Item2) const;
  // A click on a column's header: the same column reverses the direction,
  // another takes its place and keeps the direction. Then sorts.
  void SortBy(int Column);
  // Reorders all rows by the order (stable: rows comparing equal keep their
  // order); selections follow their rows.
  void Sort();

  // The other MACs that answered for Address (conflict); an empty list clears
  // it. The rows of Address show it: a warning icon in the IP cell, a line in
  // every cell's tooltip. Clear forgets them all.
  void SetOtherMacs(vireloc::TIPv4 Address, std::vector<vireloc::TMacBytes> Others);
  std::vector<vireloc::TMacBytes> OtherMacs(vireloc::TIPv4 Address) const { return Decorations.OtherMacs(Address); }

  // The maker of the row's MAC as the registries name it: empty when none is
  // known or the row has no MAC, or (Wait false) the registries are still
  // being read. Wait: read them first if need be (blocks once).
  QString VendorOf(const TScanRow& R, bool Wait) { return Decorations.VendorOf(R, Wait); }

  // The rows given, as spreadsheets paste them: one line per row (CRLF after
  // each), tab-separated IP, MAC, name and maker. Reads the registries first
  // if need be.
  QString RowsText(const std::vector<int>& Indexes) { return Decorations.RowsText(Rows, Indexes); }

  // The registry files read on first need (the installed ones by default).
  // Set before the first tooltip or VendorOf; for tests.
  void SetVendorFiles(std::vector<std::filesystem::path> Files) { Decorations.SetVendorFiles(std::move(Files)); }

signals:
  // The registries have been read (raised on the loading thread).
  void VendorsLoaded();

private:
  // A deque: appending never moves the rows already held, so adding to a long
  // list costs the same as adding to a short one.
  std::deque<TScanRow> Rows;
  int OrderColumn = StartSortColumn;
  int OrderDirection = StartSortDirection;
  // Last, so that it goes first: a vendor load under way ends before the
  // rows go, and its end reaches this model only.
  TRowDecorations Decorations;
};
