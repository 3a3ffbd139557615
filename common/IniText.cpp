/*
 * Splits ini bytes into lines, merges written entries into them and gives the readers' view of the
 * same bytes. The merge and the readers both go through ForEachLine and ParseLine, so a line means
 * the same thing to each. TIniText keeps the lines in a list and indexes the first section of each
 * name, and the first key line of each key in it, by folded name. Those indexes are list
 * iterators, which stay valid when other lines are inserted, so a write needs no new scan. Bytes()
 * then joins the lines again.
 */
#include "IniText.h"

#include "Latin1Text.h"

namespace vireloc::common {
namespace {

// What the profile functions take for a blank at either end of a line, a
// name or a value: space, tab, LF, VT, FF, CR and Ctrl-Z (DOS's end of file).
bool IsBlank(char C) { return C == ' ' || (C >= '\t' && C <= '\r') || C == '\x1A'; }

std::string_view TrimLeft(std::string_view Text)
{
  std::size_t First = 0;
  while (First < Text.size() && IsBlank(Text[First]))
    ++First;
  return Text.substr(First);
}

std::string_view TrimRight(std::string_view Text)
{
  std::size_t Last = Text.size();
  while (Last > 0 && IsBlank(Text[Last - 1]))
    --Last;
  return Text.substr(0, Last);
}

std::string_view Trim(std::string_view Text) { return TrimRight(TrimLeft(Text)); }

// A value's single or double quotes, which the profile functions take off.
std::string_view Unquoted(std::string_view Value)
{
  // The size test matters for a value that is one lone quote: its first and last byte are the same
  // one, and it must be kept. One pair is removed, so ''a'' is read as 'a'.
  if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') && Value.back() == Value.front())
    return Value.substr(1, Value.size() - 2);
  return Value;
}

// Lowers a Latin-1 capital by adding 0x20, so 0xC9 (É) becomes 0xE9 (é). 0xD7 is the
// multiplication sign in the midst of the capitals; folding it would make it equal to the division
// sign 0xF7. The unsigned copy is needed because char may be signed, and bytes from 0x80 up would
// then compare as negative.
char FoldByte(char C)
{
  const auto B = static_cast<unsigned char>(C);
  if ((B >= 'A' && B <= 'Z') || (B >= 0xC0 && B <= 0xDE && B != 0xD7))
    return static_cast<char>(B + 0x20);
  return C;
}

// Gives the map keys of TIniText. It folds with the same FoldByte as IniNamesEqual, so the merge
// and the readers agree on which names match.
std::string Fold(std::string_view Text)
{
  std::string Folded(Text);
  for (char& C : Folded)
    C = FoldByte(C);
  return Folded;
}

enum class ELineKind { Blank, Comment, Header, Key };

// The views point into the line given to ParseLine and are valid only as long as its bytes are.
struct TParsedLine {
  ELineKind Kind = ELineKind::Blank;
  std::string_view Name; // section name or key
  std::optional<std::string_view> Value; // blanks at its ends removed, quotes kept
};

TParsedLine ParseLine(std::string_view Line)
{
  const std::string_view Text = Trim(Line);
  if (Text.empty())
    return {ELineKind::Blank, {}, {}};
  if (Text.front() == ';')
    return {ELineKind::Comment, {}, {}};
  if (Text.front() == '[') {
    // The last ']' closes the name, so "[a]b]" is named "a]b", and text after it is ignored.
    // Without any ']' the line falls through to the key rules: "[a=b" is the key "[a" with the
    // value "b".
    const std::size_t Close = Text.rfind(']');
    if (Close != std::string_view::npos && Close > 0)
      return {ELineKind::Header, Trim(Text.substr(1, Close - 1)), {}};
  }
  const std::size_t Equal = Text.find('=');
  if (Equal == std::string_view::npos)
    return {ELineKind::Key, Text, {}};
  // Text is already trimmed outside, so only the sides next to '=' are left: "a = 1" gives "a" and
  // "1". "a=" gives an empty value, which is not the same as no value.
  return {ELineKind::Key, TrimRight(Text.substr(0, Equal)), TrimLeft(Text.substr(Equal + 1))};
}

// Calls Visit(Text, Break) for every line of Bytes. A line ends at CR LF, at
// LF or at a lone CR, as for the profile functions.
template <typename TVisit>
void ForEachLine(std::string_view Bytes, TVisit Visit)
{
  std::size_t Pos = 0;
  while (Pos < Bytes.size()) {
    const std::size_t End = Bytes.find_first_of("\r\n", Pos);
    if (End == std::string_view::npos) {
      // An empty Break marks a last line without line break. Bytes that end in a line break give
      // no extra empty line, so the texts and breaks joined in order are exactly Bytes.
      Visit(Bytes.substr(Pos), std::string_view());
      return;
    }
    // In "a\r\nb" End is 1 and Next is 3, so the pair counts as one break. The size test keeps a
    // CR at the very end from reading past the bytes.
    const std::size_t Next = Bytes[End] == '\r' && End + 1 < Bytes.size() && Bytes[End + 1] == '\n' ? End + 2 : End + 1;
    Visit(Bytes.substr(Pos, End - Pos), Bytes.substr(End, Next - End));
    Pos = Next;
  }
}

} // namespace

// Blanks go before quotes, so blanks inside the quotes are kept.
std::string IniValueAsRead(std::string_view Value) { return std::string(Unquoted(Trim(Value))); }

bool IniNamesEqual(std::string_view A, std::string_view B)
{
  // Folding maps one byte to one byte, so names of different lengths cannot match.
  if (A.size() != B.size())
    return false;
  for (std::size_t I = 0; I < A.size(); ++I)
    if (FoldByte(A[I]) != FoldByte(B[I]))
      return false;
  return true;
}

std::optional<std::string> IniUnmergeableReason(std::string_view Bytes)
{
  // UTF-16 and UTF-32 are known by their NUL bytes, not by two leading bytes
  // alone: "\xFF\xFE=x" with no NUL is a Latin-1 text ("ÿþ=x").
  if (Bytes.find('\0') != std::string_view::npos)
    return Bytes.starts_with("\xFF\xFE") || Bytes.starts_with("\xFE\xFF")
               ? "the file is UTF-16 (a byte-order mark and NUL bytes)"
               : "the file holds NUL bytes";
  // Left in, the mark would be part of the first line, and a header there would begin with 0xEF
  // instead of '[' and be taken for a key line.
  if (Bytes.starts_with("\xEF\xBB\xBF"))
    return "the file starts with a UTF-8 byte-order mark";
  return std::nullopt;
}

std::optional<std::string> IniBadSectionReason(std::string_view Section)
{
  if (Section.empty())
    return "empty section name";
  if (HasControlCode(Section))
    return "control character in section name";
  if (Section.find(']') != std::string_view::npos)
    return "']' in section name";
  // ParseLine trims names, so "[ a]" would be read back as "a" and a later search for " a" would
  // miss it.
  if (Trim(Section).size() != Section.size())
    return "blank at an end of section name";
  return std::nullopt;
}

std::optional<std::string> IniBadKeyReason(std::string_view Key)
{
  if (Key.empty())
    return "empty key";
  if (HasControlCode(Key))
    return "control character in key";
  // The key "a=b" with the value "c" would be read back as the key "a" with the value "b=c".
  if (Key.find('=') != std::string_view::npos)
    return "'=' in key";
  // The key "[k" with the value "v]" would make the line "[k=v]", a section header.
  if (Key.front() == '[' || Key.front() == ';')
    return "key begins with '[' or ';'";
  if (Trim(Key).size() != Key.size())
    return "blank at an end of key";
  return std::nullopt;
}

std::optional<std::string> IniBadValueReason(std::string_view Value)
{
  if (HasControlCode(Value))
    return "control character in value";
  return std::nullopt;
}

TIniText::TIniText(std::string_view Bytes)
{
  if (auto Reason = IniUnmergeableReason(Bytes))
    throw TIniError(TIniError::EKind::Unmergeable, *Reason);

  TSection* Current = nullptr; // the section being read, when it is the first of its name
  ForEachLine(Bytes, [&](std::string_view Text, std::string_view Break) {
    const TLineRef Line = Lines.insert(Lines.end(), TLine{std::string(Text), std::string(Break)});
    const TParsedLine Parsed = ParseLine(Text);
    if (Parsed.Kind == ELineKind::Header) {
      // A repeated header is not indexed and sets Current to null, so the key lines under it are
      // passed over. A write to that name goes to the first section.
      const auto [Found, Added] = Sections.try_emplace(Fold(Parsed.Name), TSection{Line, {}});
      Current = Added ? &Found->second : nullptr;
    } else if (Parsed.Kind == ELineKind::Key && Current) {
      // Every key line moves the anchor, even a repeated key, while try_emplace keeps the first
      // line of each key. Comments and blank lines leave the anchor where it is.
      Current->Anchor = Line;
      Current->Keys.try_emplace(Fold(Parsed.Name), Line);
    }
  });
}

void TIniText::EndLastLine()
{
  // Without this, a line added after a last line "a=1" would run into it.
  if (!Lines.empty() && Lines.back().Break.empty())
    Lines.back().Break = "\r\n";
}

void TIniText::WriteString(std::string_view Section, std::string_view Key, std::string_view Value,
                           EIniExisting Existing)
{
  for (const auto& Reason : {IniBadSectionReason(Section), IniBadKeyReason(Key), IniBadValueReason(Value)})
    if (Reason)
      throw TIniError(TIniError::EKind::BadText, *Reason);
  // A written file always ends with a line break, whatever line changes.
  EndLastLine();

  std::string Entry = std::string(Key) + '=' + std::string(Value);
  const std::string FoldedKey = Fold(Key);
  const auto FoundSection = Sections.find(Fold(Section));
  if (FoundSection == Sections.end()) {
    Lines.push_back(TLine{'[' + std::string(Section) + ']', "\r\n"});
    const TLineRef Line = Lines.insert(Lines.end(), TLine{std::move(Entry), "\r\n"});
    Sections.emplace(Fold(Section), TSection{Line, {{FoldedKey, Line}}});
    return;
  }

  TSection& Target = FoundSection->second;
  const auto FoundKey = Target.Keys.find(FoldedKey);
  if (FoundKey != Target.Keys.end()) {
    TLine& Line = *FoundKey->second;
    const TParsedLine Parsed = ParseLine(Line.Text);
    // "k=" has a value, though empty, and is kept; a bare "k" has none and is written. EndLastLine
    // has run by now, so even a kept entry can leave the final CRLF added.
    if (Existing == EIniExisting::Keep && Parsed.Value)
      return;
    // Parsed.Name views Line.Text, so the new text is built in full before it is assigned. "  Key
    // = old" becomes "Key=new", and the line's own break stays.
    Line.Text = std::string(Parsed.Name) + '=' + std::string(Value);
    return;
  }
  const TLineRef Line = Lines.insert(std::next(Target.Anchor), TLine{std::move(Entry), "\r\n"});
  // Moving the anchor keeps several new keys in the order they were written.
  Target.Anchor = Line;
  Target.Keys.emplace(FoldedKey, Line);
}

std::string TIniText::Bytes() const
{
  std::string Out;
  for (const TLine& Line : Lines) {
    Out += Line.Text;
    Out += Line.Break;
  }
  return Out;
}

// Unlike the merge, this also lists repeated keys and the keys under repeated headers. Key lines
// before the first header are dropped.
std::vector<TIniEntry> ReadIniEntries(std::string_view Bytes)
{
  std::vector<TIniEntry> Entries;
  std::optional<std::string> Section;
  ForEachLine(Bytes, [&](std::string_view Text, std::string_view) {
    const TParsedLine Parsed = ParseLine(Text);
    if (Parsed.Kind == ELineKind::Header) {
      Section = std::string(Parsed.Name);
    } else if (Parsed.Kind == ELineKind::Key && Section) {
      std::optional<std::string> Value;
      if (Parsed.Value)
        Value = std::string(Unquoted(*Parsed.Value));
      Entries.push_back({*Section, std::string(Parsed.Name), std::move(Value)});
    }
  });
  return Entries;
}

bool ForEachIniSectionEntry(
    std::string_view Bytes, std::string_view Section,
    const std::function<void(std::string_view Key, std::optional<std::string_view> Value)>& Visit)
{
  // As the merge finds it: the first header of that name; the section ends at the next header.
  enum class EState { Before, Inside, Done } State = EState::Before;
  ForEachLine(Bytes, [&](std::string_view Text, std::string_view) {
    // ForEachLine cannot be stopped, so the remaining lines are passed over unparsed. Any next
    // header ends the section, even one of the same name.
    if (State == EState::Done)
      return;
    const TParsedLine Parsed = ParseLine(Text);
    if (Parsed.Kind == ELineKind::Header) {
      if (State == EState::Inside)
        State = EState::Done;
      else if (IniNamesEqual(Parsed.Name, Section))
        State = EState::Inside;
    } else if (Parsed.Kind == ELineKind::Key && State == EState::Inside) {
      Visit(Parsed.Name, Parsed.Value ? std::optional<std::string_view>(Unquoted(*Parsed.Value)) : std::nullopt);
    }
  });
  return State != EState::Before;
}

// Found is kept apart from Result because a first match without '=' must still hide later ones:
// "k" followed by "k=1" gives nothing.
std::optional<std::string> ReadIniString(std::string_view Bytes, std::string_view Section, std::string_view Key)
{
  bool Found = false; // the first matching key wins, with or without '='
  std::optional<std::string> Result;
  ForEachIniSectionEntry(Bytes, Section, [&](std::string_view Name, std::optional<std::string_view> Value) {
    if (Found || !IniNamesEqual(Name, Key))
      return;
    Found = true;
    if (Value)
      Result = std::string(*Value);
  });
  return Result;
}

} // namespace vireloc::common
