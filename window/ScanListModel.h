// The rows of the result list: address text, MAC text and host name, with the
// address as the row's raw key. The model owns the rows; the view keeps none.
// Rows keep the order they were put in until Sort is asked.
#pragma once

#include "AddressText.h"

#include <QAbstractTableModel>
#include <QString>

#include <deque>
#include <functional>
#include <vector>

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

  using QAbstractTableModel::QAbstractTableModel;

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

private:
  // A deque: appending never moves the rows already held, so adding to a long
  // list costs the same as adding to a short one.
  std::deque<TScanRow> Rows;
};
