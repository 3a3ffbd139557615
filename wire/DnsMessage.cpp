/*
 * Builds the DNS query for the host name of an IPv4 address and reads that name out of the
 * response. Both directions take the reverse name from ReverseLabels, so a response is held
 * against the same labels the query carried. ReadName does the walking through names, compressed
 * or not, and reports where each ends so that the caller can go on to the fields behind it. A
 * malformed response gives no name, and neither does a well-formed one without a matching record.
 */
#include "DnsMessage.h"

#include "Utf8.h"

#include <cstddef>

namespace vireloc::platform {
namespace {

constexpr std::uint16_t TypePtr = 12;
constexpr std::uint16_t ClassIn = 1;
constexpr std::size_t HeaderSize = 12;
constexpr std::size_t MaxLabel = 63;
constexpr std::size_t MaxNameText = 253;

// Does no bounds check: callers make sure that At + 1 lies inside the message.
std::uint16_t Get16(std::span<const std::uint8_t> M, std::size_t At)
{
  return static_cast<std::uint16_t>(M[At] << 8 | M[At + 1]);
}

struct TName {
  std::vector<std::string> Labels;
  std::size_t End = 0; // the offset just after the name where it was read
};

// The name at At. Pointers must point before the run of labels they end, so
// each jump goes strictly back and the walk ends.
std::optional<TName> ReadName(std::span<const std::uint8_t> M, std::size_t At)
{
  TName Name;
  std::size_t RunStart = At;
  std::size_t TextSize = 0;
  bool Jumped = false;
  for (std::size_t I = At;;) {
    if (I >= M.size())
      return std::nullopt;
    const std::uint8_t Length = M[I];
    if (Length == 0) {
      if (!Jumped)
        Name.End = I + 1;
      return Name;
    }
    // Both top bits set mark a pointer, whose other 14 bits are an offset from the start of the
    // message: C0 0C leads to offset 12, just after the header.
    if ((Length & 0xC0) == 0xC0) {
      if (I + 1 >= M.size())
        return std::nullopt;
      const std::size_t Target = static_cast<std::size_t>(Get16(M, I) & 0x3FFF);
      // Compared with the start of the run, not with the pointer's own place: labels at 20 ending
      // in a pointer back to 20 would otherwise repeat.
      if (Target >= RunStart)
        return std::nullopt; // forward, or onto itself: could loop
      // Only the first pointer sets End, as the record goes on behind its two bytes, wherever the
      // jumps lead.
      if (!Jumped)
        Name.End = I + 2;
      Jumped = true;
      RunStart = Target;
      I = Target;
      continue;
    }
    if ((Length & 0xC0) != 0 || Length > MaxLabel || I + 1 + Length > M.size())
      return std::nullopt;
    // Counts the name as dotted text, across jumps too: "1.0.168.192.in-addr.arpa" comes to 24.
    TextSize += std::size_t{Length} + (Name.Labels.empty() ? 0u : 1u);
    if (TextSize > MaxNameText)
      return std::nullopt;
    Name.Labels.emplace_back(reinterpret_cast<const char*>(M.data() + I + 1), Length);
    I += 1 + Length;
  }
}

bool SameText(const std::string& A, const std::string& B)
{
  if (A.size() != B.size())
    return false;
  for (std::size_t I = 0; I < A.size(); ++I) {
    // Folds ASCII letters only, independent of the locale.
    auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; };
    if (Lower(A[I]) != Lower(B[I]))
      return false;
  }
  return true;
}

std::string Joined(const std::vector<std::string>& Labels)
{
  std::string Text;
  for (const std::string& Label : Labels)
    Text += (Text.empty() ? "" : ".") + Label;
  return Text;
}

// Whether Label is UTF-8 without control characters (C0, DEL, C1) or dots.
bool CleanLabel(const std::string& Label)
{
  std::string_view Rest(Label);
  while (!Rest.empty()) {
    char32_t Code = 0;
    const std::size_t Length = common::DecodeUtf8(Rest, Code);
    // A length of 0 must end the loop, since Rest would no longer shrink. A dot inside a label
    // would look like a separator once Joined.
    if (Length == 0 || Code < 0x20 || (Code >= 0x7F && Code <= 0x9F) || Code == '.')
      return false;
    Rest.remove_prefix(Length);
  }
  return true;
}

std::vector<std::string> ReverseLabels(TIPv4 Address)
{
  return {std::to_string(Address & 0xFF),
          std::to_string(Address >> 8 & 0xFF),
          std::to_string(Address >> 16 & 0xFF),
          std::to_string(Address >> 24),
          "in-addr",
          "arpa"};
}

} // namespace

std::string ReverseName(TIPv4 Address) { return Joined(ReverseLabels(Address)); }

std::vector<std::uint8_t> BuildPtrQuery(std::uint16_t Id, TIPv4 Address)
{
  // The Id, flags all zero, a count of one question and three empty record counts.
  std::vector<std::uint8_t> Out{
      static_cast<std::uint8_t>(Id >> 8), static_cast<std::uint8_t>(Id), 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  for (const std::string& Label : ReverseLabels(Address)) {
    Out.push_back(static_cast<std::uint8_t>(Label.size()));
    Out.insert(Out.end(), Label.begin(), Label.end());
  }
  // The first zero ends the name; type and class follow as two bytes each.
  Out.insert(Out.end(), {0, 0, TypePtr, 0, ClassIn});
  return Out;
}

std::optional<std::string> ParsePtrAnswer(std::span<const std::uint8_t> M, std::uint16_t Id, TIPv4 Address)
{
  if (M.size() < HeaderSize || Get16(M, 0) != Id)
    return std::nullopt;
  const std::uint16_t Flags = Get16(M, 2);
  if ((Flags & 0x8000) == 0 || (Flags & 0x7800) != 0 || (Flags & 0x000F) != 0)
    return std::nullopt; // not a response, another opcode, or an error
  if (Get16(M, 4) != 1)
    return std::nullopt;
  // All three sections are walked, but answers come first, so R < Answers picks them out.
  const std::size_t Records = std::size_t{Get16(M, 6)} + Get16(M, 8) + Get16(M, 10);
  const std::size_t Answers = Get16(M, 6);

  const auto Question = ReadName(M, HeaderSize);
  const auto Asked = ReverseLabels(Address);
  if (!Question || Question->End + 4 > M.size() || Question->Labels.size() != Asked.size())
    return std::nullopt;
  // Compared label by label, so a label containing a dot cannot pass for two. The equal counts
  // checked above keep the index in range.
  for (std::size_t L = 0; L < Asked.size(); ++L)
    if (!SameText(Question->Labels[L], Asked[L]))
      return std::nullopt;
  if (Get16(M, Question->End) != TypePtr || (Get16(M, Question->End + 2) & 0x7FFF) != ClassIn)
    return std::nullopt;

  std::optional<std::string> Found;
  std::size_t At = Question->End + 4;
  for (std::size_t R = 0; R < Records; ++R) {
    const auto Owner = ReadName(M, At);
    // Ten fixed bytes follow the owner's name: type, class, time to live (4 bytes) and data size.
    if (!Owner || Owner->End + 10 > M.size())
      return std::nullopt;
    const std::uint16_t Type = Get16(M, Owner->End);
    const std::uint16_t Class = Get16(M, Owner->End + 2) & 0x7FFF;
    const std::size_t DataAt = Owner->End + 10;
    const std::size_t DataSize = Get16(M, Owner->End + 8);
    if (DataAt + DataSize > M.size())
      return std::nullopt;
    // Moved on before the tests below, so that each continue leads to the next record.
    At = DataAt + DataSize;
    // The first matching record wins; later ones are still walked, and a broken one among them
    // voids the whole response.
    if (Found || R >= Answers || Type != TypePtr || Class != ClassIn || Owner->Labels.size() != Asked.size())
      continue;
    bool Ours = true;
    for (std::size_t L = 0; L < Asked.size(); ++L)
      Ours = Ours && SameText(Owner->Labels[L], Asked[L]);
    if (!Ours)
      continue;
    // Read from the whole message, because pointers count from its start. The name must fill the
    // record's data exactly, and the bare root name is refused.
    const auto Target = ReadName(M, DataAt);
    if (!Target || Target->End != At || Target->Labels.empty())
      return std::nullopt;
    for (const std::string& Label : Target->Labels)
      if (!CleanLabel(Label))
        return std::nullopt;
    Found = Joined(Target->Labels);
  }
  return Found;
}

} // namespace vireloc::platform
