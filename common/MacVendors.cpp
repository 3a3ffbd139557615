#include "MacVendors.h"

#include "Utf8.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

namespace vireloc::common {

namespace {

// A registry's name in the first column and the hex digits of its assignments.
struct TRegistryKind {
  std::string_view Tag;
  std::size_t Digits;
};
constexpr TRegistryKind RegistryKinds[] = {{"MA-L", 6}, {"MA-M", 7}, {"MA-S", 9}, {"IAB", 9}};

// The bits of an entry left for its name index; the prefix (at most 36 bits) sits above them.
constexpr unsigned NameBits = 28;
constexpr std::uint64_t NameMask = (std::uint64_t{1} << NameBits) - 1;

// A damaged file must not take the time or the memory: reading stops after
// this many bytes (the real files are about 3 MB), and a longer line than
// this (real ones are under 400 bytes) is malformed.
constexpr std::size_t MaxFileBytes = std::size_t{64} << 20;
constexpr std::size_t MaxLineBytes = std::size_t{16} << 10;

constexpr std::string_view Replacement = "\xEF\xBF\xBD"; // U+FFFD

// A record's registry (by its assignment's length in hex digits) and prefix.
struct TRecordKey {
  std::size_t Digits = 0;
  std::uint64_t Prefix = 0;
};

// Reads the CSV field that starts at Pos and leaves Pos on the ',' after it
// or at the end of Line. False for a quote that does not close on the line or
// text after a closing quote.
bool ReadField(std::string_view Line, std::size_t& Pos, std::string& Out)
{
  Out.clear();
  if (Pos < Line.size() && Line[Pos] == '"') {
    for (++Pos; Pos < Line.size(); ++Pos) {
      if (Line[Pos] != '"') {
        Out += Line[Pos];
      } else if (Pos + 1 < Line.size() && Line[Pos + 1] == '"') {
        Out += '"';
        ++Pos;
      } else {
        ++Pos;
        return Pos == Line.size() || Line[Pos] == ',';
      }
    }
    return false;
  }
  const std::size_t Comma = std::min(Line.find(',', Pos), Line.size());
  Out.assign(Line.substr(Pos, Comma - Pos));
  Pos = Comma;
  return Out.find('"') == std::string::npos;
}

std::optional<std::uint64_t> ParseHex(std::string_view Text, std::size_t Digits)
{
  if (Text.size() != Digits)
    return std::nullopt;
  std::uint64_t Value = 0;
  for (const char C : Text) {
    unsigned Digit;
    if (C >= '0' && C <= '9')
      Digit = static_cast<unsigned>(C - '0');
    else if (C >= 'A' && C <= 'F')
      Digit = static_cast<unsigned>(C - 'A' + 10);
    else if (C >= 'a' && C <= 'f')
      Digit = static_cast<unsigned>(C - 'a' + 10);
    else
      return std::nullopt;
    Value = Value << 4 | Digit;
  }
  return Value;
}

// Whether Code is a control character (C0, DEL, C1) or Unicode white space.
bool IsSpaceOrControl(char32_t Code)
{
  return Code <= 0x20 || (Code >= 0x7F && Code <= 0xA0) || Code == 0x1680 || (Code >= 0x2000 && Code <= 0x200A) ||
         Code == 0x2028 || Code == 0x2029 || Code == 0x202F || Code == 0x205F || Code == 0x3000;
}

// A registry name as shown: valid UTF-8 on one line, control characters and
// Unicode spaces as spaces, runs of spaces as one, trimmed.
void CleanName(std::string_view Raw, std::string& Out)
{
  Out.clear();
  auto AddSpace = [&Out] {
    if (!Out.empty() && Out.back() != ' ')
      Out += ' ';
  };
  for (std::size_t Pos = 0; Pos < Raw.size();) {
    char32_t Code = 0;
    const std::size_t Length = DecodeUtf8(Raw.substr(Pos), Code);
    if (Length == 0) {
      Out += Replacement;
      ++Pos;
      continue;
    }
    if (IsSpaceOrControl(Code))
      AddSpace();
    else if (Length == 1)
      Out += Raw[Pos];
    else
      Out.append(Raw, Pos, Length);
    Pos += Length;
  }
  if (!Out.empty() && Out.back() == ' ')
    Out.pop_back();
}

// Reads a record's registry, assignment and cleaned name (into Name) from
// one physical line; Field is scratch space. Tail is left on what follows the
// name (the address field), if anything.
std::optional<TRecordKey> ParseRecord(std::string_view Line, std::string_view& Tail, std::string& Field,
                                      std::string& Name)
{
  std::size_t Pos = 0;
  if (!ReadField(Line, Pos, Field) || Pos == Line.size())
    return std::nullopt;
  const auto* Kind = std::find_if(std::begin(RegistryKinds), std::end(RegistryKinds),
                                  [&Field](const TRegistryKind& K) { return K.Tag == Field; });
  if (Kind == std::end(RegistryKinds))
    return std::nullopt;
  ++Pos;
  if (!ReadField(Line, Pos, Field) || Pos == Line.size())
    return std::nullopt;
  const auto Prefix = ParseHex(Field, Kind->Digits);
  if (!Prefix)
    return std::nullopt;
  ++Pos;
  if (!ReadField(Line, Pos, Field))
    return std::nullopt;
  CleanName(Field, Name);
  if (Name.empty())
    return std::nullopt;
  Tail = Pos < Line.size() ? Line.substr(Pos + 1) : std::string_view();
  return TRecordKey{Kind->Digits, *Prefix};
}

// Where a quoted field that started on an earlier line closes in Line, just
// past its closing quote; npos when it goes on past Line.
std::size_t QuoteEnd(std::string_view Line)
{
  for (std::size_t Pos = 0; Pos < Line.size(); ++Pos) {
    if (Line[Pos] != '"')
      continue;
    if (Pos + 1 < Line.size() && Line[Pos + 1] == '"')
      ++Pos;
    else
      return Pos + 1;
  }
  return std::string_view::npos;
}

// Whether the address field that starts Tail opens a quote it does not close on this line.
bool OpensQuote(std::string_view Tail)
{
  return !Tail.empty() && Tail[0] == '"' && QuoteEnd(Tail.substr(1)) == std::string_view::npos;
}

// Calls OnLine(Line) for each line of File, without its line ending (LF or
// CRLF), and OnLine(none) for each line longer than MaxLineBytes. Stops after
// MaxFileBytes, dropping the line cut there. False when File is not a regular
// file or cannot be opened or read (what was read has been passed on).
template <typename TOnLine>
bool ForEachLine(const std::filesystem::path& File, TOnLine&& OnLine)
{
  std::error_code Error; // a folder, a device or a pipe (which could block the load for ever) is not read
  if (!std::filesystem::is_regular_file(File, Error))
    return false;
  std::ifstream In(File, std::ios::binary);
  if (!In)
    return false;
  std::vector<char> Buffer(std::size_t{1} << 16);
  std::string Pending; // the start of a line cut by the end of a chunk
  bool Overlong = false;
  auto Pass = [&OnLine](std::string_view Line) {
    if (!Line.empty() && Line.back() == '\r')
      Line.remove_suffix(1);
    OnLine(std::optional<std::string_view>(Line));
  };
  for (std::size_t Total = 0; Total < MaxFileBytes;) {
    In.read(Buffer.data(), static_cast<std::streamsize>(std::min(Buffer.size(), MaxFileBytes - Total)));
    const auto Got = static_cast<std::size_t>(In.gcount());
    if (Got == 0)
      break;
    Total += Got;
    std::string_view Chunk(Buffer.data(), Got);
    for (std::size_t Feed; (Feed = Chunk.find('\n')) != std::string_view::npos; Chunk.remove_prefix(Feed + 1)) {
      if (Overlong || Pending.size() + Feed > MaxLineBytes) {
        OnLine(std::optional<std::string_view>());
      } else if (Pending.empty()) {
        Pass(Chunk.substr(0, Feed));
      } else {
        Pending += Chunk.substr(0, Feed);
        Pass(Pending);
      }
      Pending.clear();
      Overlong = false;
    }
    if (!Overlong && Pending.size() + Chunk.size() > MaxLineBytes) {
      Overlong = true;
      Pending.clear();
    } else if (!Overlong) {
      Pending += Chunk;
    }
  }
  if (In.bad())
    return false;
  if (In.eof() && Overlong) // a last line without a line feed
    OnLine(std::optional<std::string_view>());
  else if (In.eof() && !Pending.empty())
    Pass(Pending);
  return true;
}

} // namespace

EMacScope ScopeOf(const TMacOctets& Mac)
{
  if (std::all_of(Mac.begin(), Mac.end(), [](std::uint8_t B) { return B == 0xFF; }))
    return EMacScope::Broadcast;
  if (Mac[0] & 0x01)
    return EMacScope::Group;
  if (Mac[0] & 0x02)
    return EMacScope::Local;
  return EMacScope::Universal;
}

std::string_view ScopeText(EMacScope Scope)
{
  switch (Scope) {
  case EMacScope::Local:
    return "Adresse administr\u00e9e localement (souvent al\u00e9atoire)";
  case EMacScope::Group:
    return "Adresse de groupe (multicast)";
  case EMacScope::Broadcast:
    return "Adresse de diffusion (broadcast)";
  case EMacScope::Universal:
    break;
  }
  return {};
}

std::string MacTooltip(const TMacOctets& Mac, std::string_view Vendor)
{
  std::string Text(ScopeText(ScopeOf(Mac)));
  if (!Vendor.empty()) {
    if (!Text.empty())
      Text += '\n';
    Text += "Fabricant : ";
    Text += Vendor;
  }
  return Text;
}

std::vector<std::filesystem::path> DefaultRegistryFiles()
{
  const std::filesystem::path Folder = "/usr/share/ieee-data";
  return {Folder / "oui36.csv", Folder / "iab.csv", Folder / "mam.csv", Folder / "oui.csv"};
}

// Gathers records while the files are read; names are pooled as they come.
struct TMacVendors::TBuilder {
  explicit TBuilder(TMacVendors& Into) : Result(Into) {}

  TMacVendors& Result;
  // Open addressing over the pool's names: name index + 1, 0 for a free slot.
  std::vector<std::uint32_t> NameSlots = std::vector<std::uint32_t>(std::size_t{1} << 12);
  std::string Field, Name; // scratch space of one line
  bool InQuotedAddress = false;

  // The index of Name in the pool, added when new; none when the index would not fit an entry.
  std::optional<std::uint32_t> Intern(std::string_view Text)
  {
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
      if (Index > NameMask || Result.NamePool.size() + Text.size() > UINT32_MAX)
        return std::nullopt;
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
    for (std::uint32_t Index = 0; Index < Result.LoadStats.Names; ++Index) {
      std::size_t Slot = std::hash<std::string_view>()(Result.NameAt(Index)) & Mask;
      while (NameSlots[Slot] != 0)
        Slot = (Slot + 1) & Mask;
      NameSlots[Slot] = Index + 1;
    }
  }

  void Add(const TRecordKey& Key)
  {
    const auto NameIndex = Intern(Name);
    if (!NameIndex) {
      ++Result.LoadStats.SkippedLines;
      return;
    }
    const std::uint64_t Entry = Key.Prefix << NameBits | *NameIndex;
    switch (Key.Digits) {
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

  // One physical line of a file, or none for an overlong one.
  void ReadLine(std::optional<std::string_view> Line)
  {
    if (!Line) {
      InQuotedAddress = false;
      ++Result.LoadStats.SkippedLines;
      return;
    }
    std::string_view Tail;
    const auto Key = ParseRecord(*Line, Tail, Field, Name);
    if (InQuotedAddress && !Key) {
      // A line of a multi-line address; a record-like line ends it anyway,
      // so an unclosed quote cannot swallow the rest of the file.
      InQuotedAddress = QuoteEnd(*Line) == std::string_view::npos;
      return;
    }
    InQuotedAddress = false;
    if (Key) {
      InQuotedAddress = OpensQuote(Tail);
      Add(*Key);
    } else if (!Line->empty() && !Line->starts_with("Registry,")) {
      ++Result.LoadStats.SkippedLines;
    }
  }

  void ReadFile(const std::filesystem::path& File)
  {
    InQuotedAddress = false;
    bool First = true;
    const bool Read = ForEachLine(File, [this, &First](std::optional<std::string_view> Line) {
      if (First && Line && Line->starts_with("\xEF\xBB\xBF"))
        Line->remove_prefix(3);
      First = false;
      ReadLine(Line);
    });
    ++(Read ? Result.LoadStats.FilesRead : Result.LoadStats.FilesUnreadable);
  }

  // Sorts each table by prefix; a prefix listed twice keeps its first entry.
  static void Finish(std::vector<std::uint64_t>& Table)
  {
    auto PrefixLess = [](std::uint64_t A, std::uint64_t B) { return (A >> NameBits) < (B >> NameBits); };
    auto SamePrefix = [](std::uint64_t A, std::uint64_t B) { return (A >> NameBits) == (B >> NameBits); };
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
  if (Mac[0] & 0x02)
    return {};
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

namespace {

// What a loader answers when even an empty registry could not be allocated.
std::shared_ptr<const TMacVendors> EmptyRegistry() noexcept
{
  static const TMacVendors Empty;
  return std::shared_ptr<const TMacVendors>(std::shared_ptr<const TMacVendors>(), &Empty);
}

} // namespace

TMacVendorLoader::TMacVendorLoader(std::vector<std::filesystem::path> RegistryFiles, std::function<void()> ReadyHandler)
    : Files(std::move(RegistryFiles)), OnReady(std::move(ReadyHandler))
{}

TMacVendorLoader::~TMacVendorLoader()
{
  if (Worker.joinable())
    Worker.join();
}

void TMacVendorLoader::StartLocked(std::unique_lock<std::mutex>& Lock)
{
  if (Started)
    return;
  Started = true;
  try {
    Worker = std::thread(&TMacVendorLoader::Run, this);
    return;
  } catch (const std::system_error&) {
  }
  Lock.unlock();
  Run();
  Lock.lock();
}

void TMacVendorLoader::Run()
{
  std::shared_ptr<const TMacVendors> Result;
  try {
    Result = std::make_shared<const TMacVendors>(TMacVendors::Load(Files));
  } catch (...) {
    Result = EmptyRegistry();
  }
  {
    std::lock_guard Guard(Mutex);
    Ready = std::move(Result);
  }
  Loaded.notify_all();
  if (OnReady) {
    try {
      OnReady();
    } catch (...) { // a tooltip's refresh is not worth ending the program for
    }
  }
}

void TMacVendorLoader::Prefetch()
{
  std::unique_lock Lock(Mutex);
  StartLocked(Lock);
}

std::optional<std::string> TMacVendorLoader::VendorOf(const TMacOctets& Mac)
{
  if (Mac[0] & 0x02)
    return std::string();
  const auto Registry = TryRegistry();
  if (!Registry)
    return std::nullopt;
  return std::string(Registry->VendorOf(Mac));
}

std::shared_ptr<const TMacVendors> TMacVendorLoader::TryRegistry()
{
  std::unique_lock Lock(Mutex);
  if (!Ready)
    StartLocked(Lock);
  return Ready;
}

std::shared_ptr<const TMacVendors> TMacVendorLoader::Registry()
{
  std::unique_lock Lock(Mutex);
  StartLocked(Lock);
  Loaded.wait(Lock, [this] { return Ready != nullptr; });
  return Ready;
}

bool TMacVendorLoader::IsReady() const
{
  std::lock_guard Guard(Mutex);
  return Ready != nullptr;
}

} // namespace vireloc::common
