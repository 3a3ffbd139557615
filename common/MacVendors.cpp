#include "MacVendors.h"

#include "PlatformPaths.h"
#include "RegistryCsv.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace vireloc::common {

namespace {

// The bits of an entry left for its name index; the prefix (at most 36 bits) sits above them.
constexpr unsigned NameBits = 28;
constexpr std::uint64_t NameMask = (std::uint64_t{1} << NameBits) - 1;

} // namespace

std::vector<std::filesystem::path> DefaultRegistryFiles()
{
  const std::filesystem::path Folder = RegistryFolder();
  if (Folder.empty())
    return {}; // never names relative to the working folder
  // The first two files fill the same 36-bit table, so their order decides whose name stays when
  // both list one prefix.
  return {Folder / "oui36.csv", Folder / "iab.csv", Folder / "mam.csv", Folder / "oui.csv"};
}

// Gathers records while the files are read; names are pooled as they come.
struct TMacVendors::TBuilder {
  explicit TBuilder(TMacVendors& Into) : Result(Into) {}

  TMacVendors& Result;
  // Open addressing over the pool's names: name index + 1, 0 for a free slot.
  std::vector<std::uint32_t> NameSlots = std::vector<std::uint32_t>(std::size_t{1} << 12);

  // The index of Name in the pool, added when new; none when the index would not fit an entry.
  std::optional<std::uint32_t> Intern(std::string_view Text)
  {
    // Growing at half load keeps a free slot, without which the probe below might not end. With
    // 4096 slots the 2048th name still fits; the next call doubles the table. Sizes stay powers of
    // two, as Mask requires.
    if ((Result.LoadStats.Names + 1) * 2 > NameSlots.size())
      Rehash(NameSlots.size() * 2);
    const std::size_t Mask = NameSlots.size() - 1;
    for (std::size_t Slot = std::hash<std::string_view>()(Text) & Mask;; Slot = (Slot + 1) & Mask) {
      if (NameSlots[Slot] != 0) {
        if (Result.NameAt(NameSlots[Slot] - 1) == Text)
          return NameSlots[Slot] - 1;
        continue;
      }
      const std::size_t Index = Result.LoadStats.Names;
      // The index must fit its 28 bits and the pool's offsets 32. Refusing here leaves the pool
      // unchanged.
      if (Index > NameMask || Result.NamePool.size() + Text.size() > UINT32_MAX)
        return std::nullopt;
      // The leading 0 lets NameAt read Index + 1 even for the last name: lengths 4 and 3 give 0,
      // 4, 7, so name 1 is [4, 7).
      if (Result.NameStart.empty())
        Result.NameStart.push_back(0);
      Result.NamePool += Text;
      Result.NameStart.push_back(static_cast<std::uint32_t>(Result.NamePool.size()));
      NameSlots[Slot] = static_cast<std::uint32_t>(Index + 1);
      ++Result.LoadStats.Names;
      return static_cast<std::uint32_t>(Index);
    }
  }

  void Rehash(std::size_t Size)
  {
    NameSlots.assign(Size, 0);
    const std::size_t Mask = Size - 1;
    // Pooled names are distinct, so a free slot is enough and no text is compared.
    for (std::uint32_t Index = 0; Index < Result.LoadStats.Names; ++Index) {
      std::size_t Slot = std::hash<std::string_view>()(Result.NameAt(Index)) & Mask;
      while (NameSlots[Slot] != 0)
        Slot = (Slot + 1) & Mask;
      NameSlots[Slot] = Index + 1;
    }
  }

  void Add(const TRegistryRecord& Record)
  {
    const auto NameIndex = Intern(Record.Name);
    if (!NameIndex) {
      ++Result.LoadStats.SkippedLines;
      return;
    }
    // Prefix 0x001122 with name index 5 becomes 0x11220000005.
    const std::uint64_t Entry = Record.Prefix << NameBits | *NameIndex;
    switch (Record.Digits) {
    case 9:
      Result.Prefixes36.push_back(Entry);
      break;
    case 7:
      Result.Prefixes28.push_back(Entry);
      break;
    default:
      Result.Prefixes24.push_back(Entry);
      break;
    }
  }

  void ReadFile(const std::filesystem::path& File)
  {
    // Records passed on before a read error stay in the tables, though the file then counts as
    // unreadable.
    const bool Read = ReadRegistryFile(
        File, [this](const TRegistryRecord& Record) { Add(Record); }, Result.LoadStats.SkippedLines);
    ++(Read ? Result.LoadStats.FilesRead : Result.LoadStats.FilesUnreadable);
  }

  // Sorts each table by prefix; a prefix listed twice keeps its first entry.
  static void Finish(std::vector<std::uint64_t>& Table)
  {
    auto PrefixLess = [](std::uint64_t A, std::uint64_t B) { return (A >> NameBits) < (B >> NameBits); };
    auto SamePrefix = [](std::uint64_t A, std::uint64_t B) { return (A >> NameBits) == (B >> NameBits); };
    // Stability matters: PrefixLess ignores the name index, so equal prefixes stay in reading
    // order and unique keeps the one read first.
    std::stable_sort(Table.begin(), Table.end(), PrefixLess);
    Table.erase(std::unique(Table.begin(), Table.end(), SamePrefix), Table.end());
    Table.shrink_to_fit();
  }
};

TMacVendors TMacVendors::Load(const std::vector<std::filesystem::path>& Files) noexcept
{
  try {
    TMacVendors Result;
    {
      // This scope frees the hash slots before the tables are sorted.
      TBuilder Builder(Result);
      for (const auto& File : Files)
        Builder.ReadFile(File);
    }
    for (auto* Table : {&Result.Prefixes36, &Result.Prefixes28, &Result.Prefixes24})
      TBuilder::Finish(*Table);
    Result.NamePool.shrink_to_fit();
    Result.NameStart.shrink_to_fit();
    Result.LoadStats.Entries = Result.Prefixes36.size() + Result.Prefixes28.size() + Result.Prefixes24.size();
    return Result;
  } catch (...) {
    return TMacVendors();
  }
}

std::string_view TMacVendors::NameAt(std::uint32_t Index) const
{
  return std::string_view(NamePool).substr(NameStart[Index], NameStart[Index + 1] - NameStart[Index]);
}

std::string_view TMacVendors::VendorOf(const TMacOctets& Mac) const
{
  // The local bit stays in the prefix: a few old MA-L blocks have it set
  // (DEC's AA-00-00, 3Com's 02-60-8C), and a random local address falls in
  // none of the others.
  std::uint64_t Address = Mac[0] & 0xFEu;
  for (std::size_t I = 1; I < Mac.size(); ++I)
    Address = Address << 8 | Mac[I];
  const std::pair<const std::vector<std::uint64_t>*, unsigned> Tables[] = {
      {&Prefixes36, 36}, {&Prefixes28, 28}, {&Prefixes24, 24}};
  for (const auto& [Table, Bits] : Tables) {
    const std::uint64_t Prefix = Address >> (48 - Bits);
    const auto Found = std::lower_bound(Table->begin(), Table->end(), Prefix << NameBits);
    if (Found != Table->end() && (*Found >> NameBits) == Prefix)
      return NameAt(static_cast<std::uint32_t>(*Found & NameMask));
  }
  return {};
}

std::size_t TMacVendors::MemoryBytes() const
{
  return (Prefixes36.capacity() + Prefixes28.capacity() + Prefixes24.capacity()) * sizeof(std::uint64_t) +
         NamePool.capacity() + NameStart.capacity() * sizeof(std::uint32_t);
}

} // namespace vireloc::common
