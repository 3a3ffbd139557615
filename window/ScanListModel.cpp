#include "ScanListModel.h"

#include <algorithm>
#include <numeric>

int TScanListModel::rowCount(const QModelIndex& Parent) const
{
  return Parent.isValid() ? 0 : static_cast<int>(Rows.size());
}

int TScanListModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : ColumnCount; }

QVariant TScanListModel::data(const QModelIndex& Index, int Role) const
{
  if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return {};
  const TScanRow& R = Row(Index.row());
  if (Role == AddressRole)
    return QVariant::fromValue<quint32>(R.Address);
  if (Role != Qt::DisplayRole)
    return {};
  switch (Index.column()) {
  case IpColumn:
    return R.Caption;
  case MacColumn:
    return R.Mac;
  case NameColumn:
    return R.Name;
  default:
    return {};
  }
}

QVariant TScanListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
    return {};
  switch (Section) {
  case IpColumn:
    return QStringLiteral("IP");
  case MacColumn:
    return QStringLiteral("Mac");
  case NameColumn:
    return QStringLiteral("Nom");
  default:
    return {};
  }
}

Qt::ItemFlags TScanListModel::flags(const QModelIndex& Index) const
{
  if (!Index.isValid())
    return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void TScanListModel::Append(std::vector<TScanRow> NewRows)
{
  if (NewRows.empty())
    return;
  const int First = static_cast<int>(Rows.size());
  beginInsertRows({}, First, First + static_cast<int>(NewRows.size()) - 1);
  Rows.insert(Rows.end(), std::make_move_iterator(NewRows.begin()), std::make_move_iterator(NewRows.end()));
  endInsertRows();
}

void TScanListModel::Replace(int Index, TScanRow NewRow)
{
  Rows.at(static_cast<std::size_t>(Index)) = std::move(NewRow);
  emit dataChanged(index(Index, 0), index(Index, ColumnCount - 1));
}

void TScanListModel::Remove(int Index)
{
  if (Index < 0 || Index >= rowCount())
    return;
  beginRemoveRows({}, Index, Index);
  Rows.erase(Rows.begin() + Index);
  endRemoveRows();
}

void TScanListModel::Clear()
{
  if (Rows.empty())
    return;
  beginResetModel();
  Rows.clear();
  endResetModel();
}

void TScanListModel::AbandonRows()
{
  beginResetModel();
  new std::deque<TScanRow>(std::move(Rows)); // deliberately never freed
  Rows.clear();
  endResetModel();
}

void TScanListModel::Sort(const std::function<int(const TScanRow&, const TScanRow&)>& Compare)
{
  // Rows already in order (a one-thread scan in the list's order) stay as they
  // are: a stable sort would not move them, and the view keeps its layout.
  bool Ordered = true;
  for (std::size_t I = 1; I < Rows.size() && Ordered; ++I)
    Ordered = Compare(Rows[I], Rows[I - 1]) >= 0;
  if (Ordered)
    return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<std::size_t> Order(Rows.size());
  std::iota(Order.begin(), Order.end(), std::size_t{0});
  std::stable_sort(Order.begin(), Order.end(),
                   [&](std::size_t A, std::size_t B) { return Compare(Rows[A], Rows[B]) < 0; });

  // Moves every row to its place along the cycles of the permutation, in
  // place: no second copy of a long list.
  std::vector<int> NewPlace(Rows.size());
  for (std::size_t I = 0; I < Order.size(); ++I)
    NewPlace[Order[I]] = static_cast<int>(I);
  std::vector<bool> Placed(Rows.size());
  for (std::size_t Start = 0; Start < Rows.size(); ++Start) {
    if (Placed[Start] || Order[Start] == Start)
      continue;
    TScanRow Held = std::move(Rows[Start]);
    std::size_t To = Start;
    for (;;) {
      Placed[To] = true;
      const std::size_t From = Order[To];
      if (From == Start) {
        Rows[To] = std::move(Held);
        break;
      }
      Rows[To] = std::move(Rows[From]);
      To = From;
    }
  }

  const QModelIndexList Old = persistentIndexList();
  QModelIndexList New;
  New.reserve(Old.size());
  for (const QModelIndex& I : Old)
    New.append(index(NewPlace[static_cast<std::size_t>(I.row())], I.column()));
  changePersistentIndexList(Old, New);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
