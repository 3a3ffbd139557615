/*
 * Keeps the rows in a deque, formats their cells on demand and announces each change through Qt's
 * begin/end, dataChanged and layout signals. Appending and editing leave the order alone; Sort
 * works out a permutation with Compare, moves the rows in place and remaps the persistent indexes.
 * Icons and tooltips come from Decorations, which keeps conflicts by address, apart from the rows,
 * and reports a finished vendor load from its own thread.
 */
#include "ScanListModel.h"

#include "CompareText.h"
#include "TextForms.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>

#include <algorithm>
#include <numeric>

using vireloc::TIPv4;
using vireloc::TMacBytes;

namespace {

// The MAC cell's text for ordering, formatted into Buffer when it comes from bytes.
QStringView MacKey(const TScanRow& R, char16_t (&Buffer)[17])
{
  // Typed text goes before the bytes, as in MacCell, so the order follows what the cell shows. The
  // view returned points into R or Buffer, and both must outlive it.
  if (!R.TypedMac.isEmpty())
    return R.TypedMac;
  if (!R.Mac)
    return {};
  const auto Chars = vireloc::MacChars(*R.Mac);
  for (std::size_t I = 0; I < Chars.size(); ++I)
    Buffer[I] = static_cast<char16_t>(Chars[I]);
  return QStringView(Buffer, 17);
}

} // namespace

TScanListModel::TScanListModel(QObject* Parent)
    : QAbstractTableModel(Parent), Decorations([this] { emit VendorsLoaded(); })
{
  // The loader's thread raises VendorsLoaded; the tooltips are asked again on the UI thread.
  connect(
      this, &TScanListModel::VendorsLoaded, this,
      [this] {
        // With no rows, rowCount() - 1 would be -1 and the lower corner an invalid index.
        if (!Rows.empty())
          emit dataChanged(index(0, MacColumn), index(rowCount() - 1, MacColumn), {Qt::ToolTipRole});
      },
      Qt::QueuedConnection);
}

TScanListModel::~TScanListModel() = default;

QString TScanListModel::CellText(const TScanRow& R, int Column)
{
  switch (Column) {
  case IpColumn:
    return AddressCell(R);
  case MacColumn:
    return MacCell(R);
  case NameColumn:
    return R.Name;
  default:
    return {};
  }
}

void TScanListModel::SetOtherMacs(TIPv4 Address, std::vector<TMacBytes> Others)
{
  if (!Decorations.SetOtherMacs(Address, std::move(Others)))
    return;
  // The walk goes on after a match, since several rows may hold the same address. HasAddress keeps
  // rows added by hand, whose Address is 0, from matching 0.0.0.0.
  for (int I = 0; I < rowCount(); ++I)
    if (Rows[static_cast<std::size_t>(I)].Address == Address && Rows[static_cast<std::size_t>(I)].HasAddress)
      emit dataChanged(index(I, 0), index(I, ColumnCount - 1), {Qt::DecorationRole, Qt::ToolTipRole});
}

int TScanListModel::rowCount(const QModelIndex& Parent) const
{
  // A table's cells have no children, so a valid parent must report none.
  return Parent.isValid() ? 0 : static_cast<int>(Rows.size());
}

int TScanListModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : ColumnCount; }

QVariant TScanListModel::data(const QModelIndex& Index, int Role) const
{
  if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return {};
  const TScanRow& R = Row(Index.row());
  // Answered for whichever column is asked. A row made by insertRows gives 0 here; only HasAddress
  // tells it from a real address.
  if (Role == AddressRole)
    return QVariant::fromValue<quint32>(R.Address);
  if (Role == Qt::DecorationRole) {
    if (Index.column() != IpColumn || Decorations.ConflictLine(R).isEmpty())
      return {};
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
  }
  if (Role == Qt::ToolTipRole) {
    // The MAC's tooltip also needs the whole list, because it names other rows; this is why
    // setData announces a change for the entire row.
    QString Tip = Index.column() == MacColumn ? Decorations.MacToolTip(R, Rows) : Decorations.ConflictLine(R);
    // In the name column the source line comes first, with the conflict line, if there is one,
    // below it.
    if (Index.column() == NameColumn && !NameSourceLine(R).isEmpty())
      Tip = Tip.isEmpty() ? NameSourceLine(R) : NameSourceLine(R) + QLatin1Char('\n') + Tip;
    return Tip.isEmpty() ? QVariant() : QVariant(Tip);
  }
  // Editing gets the same text as display, so an editor starts from what the cell shows.
  if (Role != Qt::DisplayRole && Role != Qt::EditRole)
    return {};
  return CellText(R, Index.column());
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
  // ItemIsEditable is left out, so standard views open no editor of their own; setData still takes
  // an edit when called directly.
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void TScanListModel::Append(std::vector<TScanRow> NewRows)
{
  if (NewRows.empty())
    return;
  const int First = static_cast<int>(Rows.size());
  // The last row is inclusive: 3 rows added to 5 are announced as 5 to 7. An empty batch would
  // give a last row before the first, hence the early return.
  beginInsertRows({}, First, First + static_cast<int>(NewRows.size()) - 1);
  Rows.insert(Rows.end(), std::make_move_iterator(NewRows.begin()), std::make_move_iterator(NewRows.end()));
  endInsertRows();
}

bool TScanListModel::setData(const QModelIndex& Index, const QVariant& Value, int Role)
{
  if (Role != Qt::EditRole || !checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return false;
  TScanRow& R = Rows[static_cast<std::size_t>(Index.row())];
  const QString Text = Value.toString();
  switch (Index.column()) {
  case NameColumn:
    R.Name = Text;
    R.NameSource = vireloc::platform::ENameSource::None; // typed: it came from no lookup
    break;
  case MacColumn:
    if (Text.isEmpty()) {
      // Both fields must go, because MacCell and MacKey read TypedMac first and a leftover text
      // would still show.
      R.Mac.reset();
      R.TypedMac.clear();
    } else {
      const auto Mac = ParseMacText(Text);
      // Refused before R is touched, so the row keeps its former MAC.
      if (!Mac)
        return false;
      R.Mac = Mac;
      R.TypedMac = Text;
    }
    break;
  default:
    return false;
  }
  // The MAC's tooltip and the other rows' "also answers for" lines follow.
  emit dataChanged(index(Index.row(), 0), index(Index.row(), ColumnCount - 1));
  return true;
}

bool TScanListModel::insertRows(int Row, int Count, const QModelIndex& Parent)
{
  // Row may equal rowCount(), which inserts after the last row.
  if (Parent.isValid() || Row < 0 || Row > rowCount() || Count < 1)
    return false;
  beginInsertRows({}, Row, Row + Count - 1);
  Rows.insert(Rows.begin() + Row, static_cast<std::size_t>(Count), TScanRow{});
  endInsertRows();
  return true;
}

bool TScanListModel::removeRows(int Row, int Count, const QModelIndex& Parent)
{
  if (Parent.isValid() || Row < 0 || Count < 1 || Row + Count > rowCount())
    return false;
  beginRemoveRows({}, Row, Row + Count - 1);
  Rows.erase(Rows.begin() + Row, Rows.begin() + Row + Count);
  endRemoveRows();
  return true;
}

void TScanListModel::Clear()
{
  // Done even when the list is empty, since a conflict can be recorded for an address that has no
  // row.
  Decorations.ForgetConflicts();
  if (Rows.empty())
    return;
  beginResetModel();
  Rows.clear();
  endResetModel();
}

void TScanListModel::AbandonRows()
{
  beginResetModel();
  // Moving the deque hands over its storage as a whole; Rows must then be cleared, as a moved-from
  // container has no promised content.
  new std::deque<TScanRow>(std::move(Rows)); // deliberately never freed
  Rows.clear();
  endResetModel();
}

void TScanListModel::SetOrder(int Column, int Direction)
{
  OrderColumn = Column;
  // A negative value becomes -1 and the rest, 0 included, becomes 1, because Compare multiplies
  // its result by this; 0 would make all rows equal.
  OrderDirection = Direction < 0 ? -1 : 1;
}

int TScanListModel::Compare(const TScanRow& Item1, const TScanRow& Item2) const
{
  int Result = 0;
  switch (OrderColumn) {
  case IpColumn:
    // Compared rather than subtracted: addresses are unsigned, so 1 - 2 would wrap to a large
    // positive number.
    Result = Item1.Address < Item2.Address ? -1 : (Item1.Address > Item2.Address ? 1 : 0);
    break;
  case MacColumn: {
    char16_t Buffer1[17], Buffer2[17];
    Result = CompareText(MacKey(Item1, Buffer1), MacKey(Item2, Buffer2));
  } break;
  default:
    Result = CompareText(Item1.Name, Item2.Name);
    break;
  }
  return Result * OrderDirection;
}

void TScanListModel::SortBy(int Column)
{
  if (Column == OrderColumn)
    OrderDirection = -OrderDirection;
  else
    OrderColumn = Column;
  Sort();
}

void TScanListModel::Sort()
{
  const auto Compare = [this](const TScanRow& A, const TScanRow& B) { return this->Compare(A, B); };
  // Rows already in order (a one-thread scan in the list's order) stay as they
  // are: a stable sort would not move them, and the view keeps its layout.
  bool Ordered = true;
  // Comparing neighbours is enough to prove the order, and equal neighbours count as ordered. The
  // loop stops at the first pair out of place.
  for (std::size_t I = 1; I < Rows.size() && Ordered; ++I)
    Ordered = Compare(Rows[I], Rows[I - 1]) >= 0;
  if (Ordered)
    return;
  // Must come before the rows move, so that views can save what they hold by index.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Order[new place] is the old place, and NewPlace is its inverse. Addresses 30, 10, 20 sorted
  // ascending give Order 1, 2, 0 and NewPlace 2, 0, 1.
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
    // Held frees the first place of a cycle. With Order 1, 2, 0: 30 is held, 10 moves to place 0,
    // 20 to place 1, and 30 goes to place 2, where From is Start again.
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

  // These indexes still carry the old row numbers although the rows have moved, so NewPlace
  // translates each one.
  const QModelIndexList Old = persistentIndexList();
  QModelIndexList New;
  New.reserve(Old.size());
  for (const QModelIndex& I : Old)
    New.append(index(NewPlace[static_cast<std::size_t>(I.row())], I.column()));
  changePersistentIndexList(Old, New);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
