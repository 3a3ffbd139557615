// The ini merge: entries merged into a file's bytes the way the Windows
// profile-string functions do (Latin-1, CRLF lines), and the readers' view,
// both with the lines and blanks those functions see:
// - a line ends at CR LF, at LF or at a lone CR; the line break is kept;
// - blanks are space, tab, VT, FF, CR and Ctrl-Z (LF ends the line anyway);
//   no other byte is one (neither 0xA0 nor the file separators 0x1C-0x1F);
// - every line is kept byte for byte except the one a write changes;
// - a line whose first non-blank byte is '[' and that holds a ']' is a section
//   header, named by what lies between the '[' and the last ']' (blanks
//   around the name ignored); a line whose first non-blank byte is ';' is a
//   comment ('#' is not); any other non-blank line inside a section is a key
//   line: the key is what precedes the first '=' (or the whole line when it
//   has none), the value what follows it, blanks around both ignored;
// - a reader takes a value's quotes off: a value of two bytes or more that
//   begins and ends with the same quote, single or double, is read without
//   them;
// - sections and keys match case-insensitively (ASCII and Latin-1 letters),
//   the first matching section and the first matching key in it win;
// - a replaced entry keeps its place and the file's spelling of the key and
//   gets the new value exactly as given;
// - a new key goes right after the last key line of its section (before
//   trailing comments and blank lines), or right after the header;
// - a new section goes at the end of the file, with no blank line before it;
// - a final line without line break gets CRLF at the first write, so a
//   written file always ends with CRLF; every line written ends with CRLF.
// Pure: bytes in, bytes out, so that it can be fuzzed on its own. The file on
// disk is TIniFile's.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vireloc::common {

class TIniError : public std::runtime_error {
public:
  enum class EKind {
    BadText, // a section, key or value that would corrupt the file if written
    Unmergeable, // the file's bytes are not a Latin-1 text the merge can keep intact
    Io, // the file or its folder could not be read or written
  };
  TIniError(EKind Kind, const std::string& Message, std::string Copy = {})
      : std::runtime_error(Message), ErrorKind(Kind), CopyName(std::move(Copy))
  {}
  EKind Kind() const noexcept { return ErrorKind; }
  // Io: the complete copy that a failed in-place save left (TFileError::RecoveryCopy); else empty.
  const std::string& RecoveryCopy() const noexcept { return CopyName; }

private:
  EKind ErrorKind;
  std::string CopyName;
};

// Why a file's bytes cannot be merged, or nothing when they can: a NUL byte
// (UTF-16 and UTF-32 texts hold them) or a UTF-8 byte-order mark. Two leading
// bytes FF FE or FE FF without a NUL are Latin-1 text ("ÿþ"), merged as such.
std::optional<std::string> IniUnmergeableReason(std::string_view Bytes);

// Why a section, key or value cannot be written without adding or corrupting
// entries, or nothing when it can. Refused everywhere: C0 control bytes and
// DEL (line breaks among them). A section must also be non-empty, hold no
// ']' and have no blanks at its ends; a key must be non-empty, hold no '=',
// not begin with '[' or ';' and have no blanks at its ends.
std::optional<std::string> IniBadSectionReason(std::string_view Section);
std::optional<std::string> IniBadKeyReason(std::string_view Key);
std::optional<std::string> IniBadValueReason(std::string_view Value);

// What a write does where the section already gives its key a value.
enum class EIniExisting {
  Replace, // the value written replaces it
  Keep, // the value in the file stays
};

// The merge on bytes, in memory. The file is parsed once; a write does not
// rescan it.
class TIniText {
public:
  // Throws TIniError(Unmergeable) for bytes the merge cannot keep intact.
  explicit TIniText(std::string_view Bytes);
  // Not copyable: sections point into the lines. Moving keeps them valid.
  TIniText(const TIniText&) = delete;
  TIniText& operator=(const TIniText&) = delete;
  TIniText(TIniText&&) = default;
  TIniText& operator=(TIniText&&) = default;

  // One merge. Throws TIniError(BadText), changing nothing, for a section,
  // key or value refused above. A key line without '=' gives no value: with
  // Keep it is written as with Replace.
  void WriteString(std::string_view Section, std::string_view Key, std::string_view Value,
                   EIniExisting Existing = EIniExisting::Replace);

  // The merged file.
  std::string Bytes() const;

private:
  struct TLine {
    std::string Text; // the line without its line break
    std::string Break; // "\r\n", "\n", or "" for a last line without one
  };
  using TLineRef = std::list<TLine>::iterator;
  struct TSection {
    TLineRef Anchor; // new keys go right after this line
    std::map<std::string, TLineRef> Keys; // folded key -> its first key line
  };

  std::list<TLine> Lines;
  std::map<std::string, TSection> Sections; // folded name -> first section of that name

  void EndLastLine();
};

// One key line of a section as a reader sees it.
struct TIniEntry {
  std::string Section; // the header's name as spelt in the file
  std::string Key; // as spelt in the file, blanks trimmed
  std::optional<std::string> Value; // what follows the first '=' as read, none without '='
  bool operator==(const TIniEntry&) const = default;
};

// The value a reader finds for a key written with Value: blanks at its ends
// and enclosing quotes taken off.
std::string IniValueAsRead(std::string_view Value);

// Every key line that lies inside a section, in file order; values as a
// reader finds them.
std::vector<TIniEntry> ReadIniEntries(std::string_view Bytes);

// The value a reader finds for Section and Key: the first matching key of the
// first matching section; nothing when absent or when the key has no '='.
std::optional<std::string> ReadIniString(std::string_view Bytes, std::string_view Section, std::string_view Key);

// Calls Visit with the key (trimmed) and value (as read, none without '=') of every
// key line of the section that a write of Section merges into (the first
// section of that name), in file order; returns false when Bytes has no such
// section. Streams: keeps no line, so a large file costs no more than the
// caller keeps.
bool ForEachIniSectionEntry(
    std::string_view Bytes, std::string_view Section,
    const std::function<void(std::string_view Key, std::optional<std::string_view> Value)>& Visit);

// Case-insensitive comparison of ini names (ASCII and Latin-1 letters).
bool IniNamesEqual(std::string_view A, std::string_view B);

} // namespace vireloc::common
