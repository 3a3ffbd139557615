#include "RowDecorations.h"

#include "MacVendorLoader.h"
#include "TextForms.h"

#include <QStringList>

#include <algorithm>

using vireloc::TIPv4;
using vireloc::TMacBytes;
using vireloc::common::TMacVendorLoader;

namespace {

// How many other addresses a MAC cell's tooltip names before it only counts them.
constexpr int AlsoForShown = 10;

} // namespace

TRowDecorations::TRowDecorations(std::function<void()> OnLoaded) : OnVendorsLoaded(std::move(OnLoaded)) {}

// Ends the loader while the callback and the other members still exist, as its thread may be about
// to report.
TRowDecorations::~TRowDecorations() { Loader.reset(); }

void TRowDecorations::SetVendorFiles(std::vector<std::filesystem::path> Files)
{
  VendorFiles = std::move(Files);
  // A flag of its own, so that an empty list set here still replaces the default files.
  VendorFilesSet = true;
}

TMacVendorLoader& TRowDecorations::Vendors() const
{
  // Const methods reach this through the mutable Loader, and there is no lock around it.
  if (!Loader)
    Loader = VendorFilesSet
                 ? std::make_unique<TMacVendorLoader>(VendorFiles, OnVendorsLoaded)
                 : std::make_unique<TMacVendorLoader>(vireloc::common::DefaultRegistryFiles(), OnVendorsLoaded);
  return *Loader;
}

QString TRowDecorations::VendorOf(const TScanRow& R, bool Wait) const
{
  if (!R.Mac)
    return {};
  if (Wait) {
    const auto Registry = Vendors().Registry();
    return Registry ? Utf8Text(Registry->VendorOf(*R.Mac)) : QString();
  }
  const auto Name = Vendors().VendorOf(*R.Mac);
  return Name ? Utf8Text(*Name) : QString();
}

QString TRowDecorations::RowsText(const std::deque<TScanRow>& Rows, const std::vector<int>& Indexes) const
{
  // A field never holds a tab or a line break of its own: it would shift the cells.
  auto Field = [](QString Text) {
    // Characters are replaced one for one: a CRLF inside a name becomes two spaces, and the row
    // keeps its four cells.
    for (QChar& C : Text)
      if (C == u'\t' || C == u'\r' || C == u'\n')
        C = u' ';
    return Text;
  };
  QString Text;
  for (const int Index : Indexes) {
    const TScanRow& R = Rows.at(static_cast<std::size_t>(Index));
    Text += Field(AddressCell(R)) + u'\t' + Field(MacCell(R)) + u'\t' + Field(R.Name) + u'\t' +
            Field(VendorOf(R, true)) + QStringLiteral("\r\n");
  }
  return Text;
}

// The maker (or, while the registries are read, that it is being looked up),
// then the other addresses the same MAC answered for.
QString TRowDecorations::MacToolTip(const TScanRow& R, const std::deque<TScanRow>& Rows) const
{
  QStringList Lines;
  if (R.Mac) {
    const auto Vendor = Vendors().VendorOf(*R.Mac);
    const std::string Text = vireloc::common::MacTooltip(*R.Mac, Vendor ? *Vendor : std::string());
    if (!Text.empty())
      Lines.append(Utf8Text(Text));
    if (!Vendor)
      Lines.append(QStringLiteral("Fabricant : recherche en cours…"));
  }
  if (R.Mac && R.HasAddress) {
    QStringList Others;
    std::vector<TIPv4> Seen;
    int Total = 0;
    for (const TScanRow& Other : Rows)
      if (Other.Address != R.Address && Other.HasAddress && Other.Mac == R.Mac &&
          std::find(Seen.begin(), Seen.end(), Other.Address) == Seen.end()) {
        Seen.push_back(Other.Address);
        if (++Total <= AlsoForShown)
          Others.append(AddressCell(Other));
      }
    if (Total > 0) {
      QString Line = QStringLiteral("Répond aussi pour : ") + Others.join(QStringLiteral(", "));
      if (Total > AlsoForShown)
        Line += QStringLiteral(" et %1 autres").arg(Total - AlsoForShown);
      Lines.append(Line);
    }
  }
  if (const QString Conflict = ConflictLine(R); !Conflict.isEmpty())
    Lines.append(Conflict);
  return Lines.join(u'\n');
}

QString TRowDecorations::ConflictLine(const TScanRow& R) const
{
  // Address is used as a key only when HasAddress says that the row has one.
  if (!R.HasAddress)
    return {};
  const auto It = Conflicts.constFind(R.Address);
  if (It == Conflicts.constEnd() || It->empty())
    return {};
  QStringList Macs;
  for (const TMacBytes& Mac : *It)
    Macs.append(MacText(Mac));
  return QStringLiteral("Conflit d'adresse : ") + Macs.join(QStringLiteral(", "));
}

bool TRowDecorations::SetOtherMacs(TIPv4 Address, std::vector<TMacBytes> Others)
{
  const bool Had = Conflicts.contains(Address);
  if (Others.empty()) {
    if (!Had)
      return false;
    Conflicts.remove(Address);
  } else {
    // The lists are compared in order, so the same MACs in another order count as a change.
    if (Had && Conflicts.value(Address) == Others)
      return false;
    Conflicts.insert(Address, std::move(Others));
  }
  return true;
}
