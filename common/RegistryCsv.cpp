#include "RegistryCsv.h"

#include "Utf8.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vireloc::common {

namespace {

// A registry's name in the first column and the hex digits of its assignments.
struct TRegistryKind {
  std::string_view Tag;
  std::size_t Digits;
};
constexpr TRegistryKind RegistryKinds[] = {{"MA-L", 6}, {"MA-M", 7}, {"MA-S", 9}, {"IAB", 9}};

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

// One file's lines, with the state an address running over lines leaves.
class TRecordReader {
public:
  TRecordReader(const std::function<void(const TRegistryRecord&)>& Handler, std::size_t& Skipped)
      : OnRecord(Handler), SkippedLines(Skipped)
  {}

  // One physical line of a file, or none for an overlong one.
  void ReadLine(std::optional<std::string_view> Line)
  {
    if (!Line) {
      InQuotedAddress = false;
      ++SkippedLines;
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
      OnRecord({Key->Digits, Key->Prefix, Name});
    } else if (!Line->empty() && !Line->starts_with("Registry,")) {
      ++SkippedLines;
    }
  }

private:
  const std::function<void(const TRegistryRecord&)>& OnRecord;
  std::size_t& SkippedLines;
  std::string Field, Name; // scratch space of one line
  bool InQuotedAddress = false;
};

} // namespace

bool ReadRegistryFile(const std::filesystem::path& File, const std::function<void(const TRegistryRecord&)>& OnRecord,
                      std::size_t& SkippedLines)
{
  TRecordReader Reader(OnRecord, SkippedLines);
  bool First = true;
  return ForEachLine(File, [&Reader, &First](std::optional<std::string_view> Line) {
    if (First && Line && Line->starts_with("\xEF\xBB\xBF"))
      Line->remove_prefix(3);
    First = false;
    Reader.ReadLine(Line);
  });
}

} // namespace vireloc::common
