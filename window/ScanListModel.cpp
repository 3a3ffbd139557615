#include "ScanListModel.h"

#include "MacVendors.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>

#include <algorithm>
#include <numeric>
#include <optional>

using vireloc::TIPv4;
using vireloc::common::TMacOctets;
using vireloc::common::TMacVendorLoader;

namespace {

// How many other addresses a MAC cell's tooltip names before it only counts them.
constexpr int AlsoForShown = 10;

// The bytes of a MAC text (six hex pairs apart by '-' or ':'); none for other text.
std::optional<TMacOctets> ParseMac(const QString& Text)
{
  const QString T = Text.trimmed();
  if (T.size() != 17)
    return std::nullopt;
  TMacOctets Mac{};
  for (int I = 0; I < 6; ++I) {
    if (I > 0 && T[3 * I - 1] != u'-' && T[3 * I - 1] != u':')
      return std::nullopt;
    bool Ok = false;
    const uint Byte = T.mid(3 * I, 2).toUInt(&Ok, 16);
    if (!Ok || T[3 * I] == u'+' || T[3 * I] == u'-')
      return std::nullopt;
    Mac[static_cast<std::size_t>(I)] = static_cast<std::uint8_t>(Byte);
  }
  return Mac;
}

QString Utf8(std::string_view Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }

} // namespace

TScanListModel::TScanListModel(QObject* Parent) : QAbstractTableModel(Parent)
{
  // The loader's thread raises VendorsLoaded; the tooltips are asked again on the UI thread.
  connect(
      this, &TScanListModel::VendorsLoaded, this,
      [this] {
        if (!Rows.empty())
          emit dataChanged(index(0, MacColumn), index(rowCount() - 1, MacColumn), {Qt::ToolTipRole});
      },
      Qt::QueuedConnection);
}

TScanListModel::~TScanListModel() { Loader.reset(); }

void TScanListModel::SetVendorFiles(std::vector<std::filesystem::path> Files)
{
  VendorFiles = std::move(Files);
  VendorFilesSet = true;
}

TMacVendorLoader& TScanListModel::Vendors() const
{
  if (!Loader) {
    auto* Self = const_cast<TScanListModel*>(this);
    auto OnReady = [Self] { emit Self->VendorsLoaded(); };
    Loader = VendorFilesSet ? std::make_unique<TMacVendorLoader>(VendorFiles, OnReady)
                            : std::make_unique<TMacVendorLoader>(vireloc::common::DefaultRegistryFiles(), OnReady);
  }
  return *Loader;
}

QString TScanListModel::VendorOf(const QString& Mac, bool Wait)
{
  const auto Bytes = ParseMac(Mac);
  if (!Bytes)
    return {};
  if (Wait) {
    const auto Registry = Vendors().Registry();
    return Registry && vireloc::common::ScopeOf(*Bytes) != vireloc::common::EMacScope::Local
               ? Utf8(Registry->VendorOf(*Bytes))
               : QString();
  }
  const auto Name = Vendors().VendorOf(*Bytes);
  return Name ? QString::fromStdString(*Name) : QString();
}

// The maker (or, while the registries are read, that it is being looked up),
// then the other addresses the same MAC answered for.
QString TScanListModel::MacToolTip(const TScanRow& R) const
{
  QStringList Lines;
  if (const auto Bytes = ParseMac(R.Mac)) {
    const auto Vendor = Vendors().VendorOf(*Bytes);
    const std::string Text = vireloc::common::MacTooltip(*Bytes, Vendor ? *Vendor : std::string());
    if (!Text.empty())
      Lines.append(Utf8(Text));
    if (!Vendor)
      Lines.append(QStringLiteral("Fabricant : recherche en cours\u2026"));
  }
  if (!R.Mac.isEmpty() && !R.Caption.isEmpty()) {
    QStringList Others;
    int Total = 0;
    for (const TScanRow& Other : Rows)
      if (Other.Address != R.Address && !Other.Caption.isEmpty() &&
          Other.Mac.compare(R.Mac, Qt::CaseInsensitive) == 0 && !Others.contains(Other.Caption)) {
        if (++Total <= AlsoForShown)
          Others.append(Other.Caption);
      }
    if (Total > 0) {
      QString Line = QStringLiteral("R\u00e9pond aussi pour : ") + Others.join(QStringLiteral(", "));
      if (Total > AlsoForShown)
        Line += QStringLiteral(" et %1 autres").arg(Total - AlsoForShown);
      Lines.append(Line);
    }
  }
  if (const QString Conflict = ConflictLine(R); !Conflict.isEmpty())
    Lines.append(Conflict);
  return Lines.join(u'\n');
}

QString TScanListModel::ConflictLine(const TScanRow& R) const
{
  if (R.Caption.isEmpty())
    return {};
  const auto It = Conflicts.constFind(R.Address);
  if (It == Conflicts.constEnd() || It->isEmpty())
    return {};
  return QStringLiteral("Conflit d'adresse : ") + It->join(QStringLiteral(", "));
}

void TScanListModel::SetOtherMacs(TIPv4 Address, QStringList Others)
{
  const bool Had = Conflicts.contains(Address);
  if (Others.isEmpty()) {
    if (!Had)
      return;
    Conflicts.remove(Address);
  } else {
    if (Had && Conflicts.value(Address) == Others)
      return;
    Conflicts.insert(Address, std::move(Others));
  }
  for (int I = 0; I < rowCount(); ++I)
    if (Rows[static_cast<std::size_t>(I)].Address == Address && !Rows[static_cast<std::size_t>(I)].Caption.isEmpty())
      emit dataChanged(index(I, 0), index(I, ColumnCount - 1), {Qt::DecorationRole, Qt::ToolTipRole});
}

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
  if (Role == Qt::DecorationRole) {
    if (Index.column() != IpColumn || ConflictLine(R).isEmpty())
      return {};
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
  }
  if (Role == Qt::ToolTipRole) {
    const QString Tip = Index.column() == MacColumn ? MacToolTip(R) : ConflictLine(R);
    return Tip.isEmpty() ? QVariant() : QVariant(Tip);
  }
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
  Conflicts.clear();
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
