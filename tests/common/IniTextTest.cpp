/*
 * Pins how INI text is read and how single writes are merged into it, all on strings in memory.
 * Most tests build a TIniText from a file's bytes, call WriteString one or more times and compare
 * Bytes() with the full expected file, so blanks, spelling and line breaks count as much as
 * values. The reading functions then run over the merged bytes too, which ties both halves
 * together: what a write puts in, a reader must find. Refusals arrive as TIniError, whose Kind
 * tells a bad text from a file that cannot be merged.
 */
#include "IniText.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace vireloc::common;

namespace {

// The three arguments of one WriteString call. They share a type and are filled by position, so a
// swapped pair in a table still compiles. std::string lets a value hold a NUL, which a C string
// would end at.
struct TWrite {
  std::string Section, Key, Value;
};

struct TMergeCase {
  const char* Name;
  std::string Before;
  std::vector<TWrite> Writes;
  std::string After;
};

// Applies the writes in order to one text, so a later write sees what an earlier one added: two
// [mac] rows into an empty file share one header. An exception is not caught here and would end
// the whole test, not just the case.
std::string Merge(const std::string& Before, const std::vector<TWrite>& Writes)
{
  TIniText Text(Before);
  for (const TWrite& W : Writes)
    Text.WriteString(W.Section, W.Key, W.Value);
  return Text.Bytes();
}

const std::string Mac1 = "00-0C-29-3A-4B-5C";
// Spelled with a small "c", so that a write to 00-0C-29-11-22-33 differs from it in case alone and
// must hit the same entry.
const std::string Mac2 = "00-0c-29-11-22-33";

} // namespace

// A rewritten line keeps the file's key and its line break but loses the blanks around the key: "
// \tk \t= ancien \r\n" written with " nouveau" becomes "k= nouveau\r\n". An added line ends in
// CRLF even among LF lines, and a last line without a break gets one, also when the write was
// elsewhere.
TEST(IniMerge, FollowsTheProfileStringRules)
{
  // A new key goes after the section's last key line, or after the header if there is none;
  // comments and blanks do not count as key lines. With a=1, ;c, b=2, a blank and "; trail", key c
  // lands right after b=2, and d then follows c.
  const TMergeCase Cases[] = {
      {"replaced value keeps the file's key, gains a final CRLF", "[S]\r\nk=v", {{"S", "K", "v2"}}, "[S]\r\nk=v2\r\n"},
      {"missing file", "", {{"mac", Mac1, "serveur"}}, "[mac]\r\n" + Mac1 + "=serveur\r\n"},
      {"two rows into a new file",
       "",
       {{"mac", Mac1, "serveur"}, {"mac", Mac2, "imprimante"}},
       "[mac]\r\n" + Mac1 + "=serveur\r\n" + Mac2 + "=imprimante\r\n"},
      {"new key after the last key line, before trailing comments and blanks",
       "[mac]\r\na=1\r\n;c\r\nb=2\r\n\r\n; trail\r\n\r\n[other]\r\nx=y\r\n",
       {{"mac", "c", "3"}, {"mac", "d", "4"}},
       "[mac]\r\na=1\r\n;c\r\nb=2\r\nc=3\r\nd=4\r\n\r\n; trail\r\n\r\n[other]\r\nx=y\r\n"},
      {"case-only change of a key keeps the file's spelling",
       "[MAC]\r\n" + Mac2 + "=ancien\r\n",
       {{"mac", "00-0C-29-11-22-33", "nouveau"}},
       "[MAC]\r\n" + Mac2 + "=nouveau\r\n"},
      {"capital then small key: one entry, later value",
       "",
       {{"mac", "00-0C-29-11-22-33", "serveur"}, {"mac", Mac2, "imprimante"}},
       "[mac]\r\n00-0C-29-11-22-33=imprimante\r\n"},
      {"new section at the end without a blank line",
       "[other]\r\nx=y\r\n\r\n",
       {{"mac", Mac1, "serveur"}},
       "[other]\r\nx=y\r\n\r\n[mac]\r\n" + Mac1 + "=serveur\r\n"},
      {"no final line break before a new section",
       "[other]\r\nx=y",
       {{"mac", "k", "v"}},
       "[other]\r\nx=y\r\n[mac]\r\nk=v\r\n"},
      {"no final line break before a new key", "[mac]\r\na=1", {{"mac", "b", "2"}}, "[mac]\r\na=1\r\nb=2\r\n"},
      {"a written file always ends with a line break",
       "[mac]\r\na=1\r\n[x]\r\ny=2",
       {{"mac", "a", "3"}},
       "[mac]\r\na=3\r\n[x]\r\ny=2\r\n"},
      {"lines before the first section and LF lines kept byte for byte",
       "; en-tête\r\na=hors section\n  \t\r\n[mac]\na=1\n",
       {{"mac", "a", "2"}, {"mac", "b", "3"}},
       "; en-tête\r\na=hors section\n  \t\r\n[mac]\na=2\nb=3\r\n"},
      {"blanks and tabs around a key in the file",
       "[ Mac ]\r\n \tk \t= ancien \r\n",
       {{"mac", "K", " nouveau"}},
       "[ Mac ]\r\nk= nouveau\r\n"},
      {"';' comments never match, '#' lines are keys",
       "[mac]\r\n;k=1\r\n#x=2\r\n;fin\r\n",
       {{"mac", "k", "3"}},
       "[mac]\r\n;k=1\r\n#x=2\r\nk=3\r\n;fin\r\n"},
      {"a section without keys takes the new key right after its header",
       "[mac]\r\n\r\n;rien\r\n[x]\r\n",
       {{"mac", "a", "1"}},
       "[mac]\r\na=1\r\n\r\n;rien\r\n[x]\r\n"},
      {"only the first section of a name counts",
       "[mac]\r\na=1\r\n[x]\r\n[MAC]\r\nb=1\r\n",
       {{"mac", "b", "2"}},
       "[mac]\r\na=1\r\nb=2\r\n[x]\r\n[MAC]\r\nb=1\r\n"},
      {"a key line without '=' is a key", "[mac]\r\nk\r\n", {{"mac", "K", "v"}}, "[mac]\r\nk=v\r\n"},
      {"Latin-1 letters match in either case",
       "[mac]\r\n\xC9t\xE9=1\r\n",
       {{"mac", "\xE9T\xC9", "2"}},
       "[mac]\r\n\xC9t\xE9=2\r\n"},
      {"values hold '=', ';' and brackets as they are", "", {{"mac", "k", "=;[mac]x=y"}}, "[mac]\r\nk==;[mac]x=y\r\n"},
      {"a rewritten last line gets its CRLF", "[mac]\nk=v", {{"mac", "K", "v"}}, "[mac]\nk=v\r\n"},
  };
  for (const TMergeCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string After = Merge(Case.Before, Case.Writes);
    EXPECT_EQ(After, Case.After);
    // A reader finds the last value written for every key.
    for (const TWrite& W : Case.Writes) {
      // Two writes may name one entry in different case, so the value to expect is the last one
      // given under an equal name, not W's own. In the "capital then small key" case the row
      // written with "serveur" must read back as "imprimante".
      std::string Latest;
      for (const TWrite& Later : Case.Writes)
        if (IniNamesEqual(Later.Section, W.Section) && IniNamesEqual(Later.Key, W.Key))
          Latest = Later.Value;
      // The file holds the value as written, but a reader drops the blanks around it: "k= nouveau"
      // does not read back as " nouveau". The expected value therefore goes through IniValueAsRead
      // first.
      EXPECT_EQ(ReadIniString(After, W.Section, W.Key), IniValueAsRead(Latest)) << W.Key;
    }
    // Merging the same writes again leaves the bytes as they are.
    EXPECT_EQ(Merge(After, Case.Writes), After);
  }
}

// Keep leaves a value the section gives its key, whatever its case or how
// many sections share the name; a key without one, or a missing key, is
// written as a plain write would.
TEST(IniMerge, KeepWritesOnlyWhereTheKeyHasNoValue)
{
  // "k=" has a value, the empty one, and is kept; a bare "k" has none and is rewritten in place.
  // In the last case the first [mac] lacks the key, so it is added there although the second holds
  // "=b": a reader would not look that far.
  const struct {
    const char* Name;
    std::string Before, After;
  } Cases[] = {
      {"missing file", "", "[mac]\r\n" + Mac1 + "=dns\r\n"},
      {"key absent", "[mac]\r\nk=v\r\n", "[mac]\r\nk=v\r\n" + Mac1 + "=dns\r\n"},
      {"key named, other case", "[MAC]\r\n00-0c-29-3a-4b-5c=saisi\r\n", "[MAC]\r\n00-0c-29-3a-4b-5c=saisi\r\n"},
      {"key with an empty value", "[mac]\r\n" + Mac1 + "=\r\n", "[mac]\r\n" + Mac1 + "=\r\n"},
      {"key without '='", "[mac]\r\n" + Mac1 + "\r\n", "[mac]\r\n" + Mac1 + "=dns\r\n"},
      {"named in a later section of the name only", "[mac]\r\n[mac]\r\n" + Mac1 + "=b\r\n",
       "[mac]\r\n" + Mac1 + "=dns\r\n[mac]\r\n" + Mac1 + "=b\r\n"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TIniText Text(Case.Before);
    // Keep has to be passed on each call; Merge leaves the argument out, and there an existing
    // value is replaced.
    Text.WriteString("mac", Mac1, "dns", EIniExisting::Keep);
    EXPECT_EQ(Text.Bytes(), Case.After);
  }
}

// Several of these would read back as something else once on a line: "k=x" with value "v" gives
// "k=x=v", which is key "k" with value "x=v"; "[x]" would open a section, ";k" is a comment, " k"
// loses its blank, and a line break in a value starts an entry of its own. Tabs and other control
// characters in a value are refused as well.
TEST(IniMerge, RefusesTextsThatWouldAddOrCorruptEntries)
{
  const std::vector<TWrite> Bad = {
      {"", "k", "v"},
      {"ma]c", "k", "v"},
      {" mac", "k", "v"},
      {"mac\r\n", "k", "v"},
      {"mac", "", "v"},
      {"mac", "k=x", "v"},
      {"mac", "[x]", "v"},
      {"mac", ";k", "v"},
      {"mac", " k", "v"},
      {"mac", "k\t", "v"},
      {"mac", "k\nj", "v"},
      {"mac", "k", "a\r\nj=evil"},
      {"mac", "k", "a\nb"},
      {"mac", "k", "a\rb"},
      {"mac", "k", "tab\tin"},
      {"mac", "k", "del\x7F"},
      {"mac", "k", std::string("nul\0", 4)},
  };
  const std::string Before = "[mac]\r\nk=v\r\n";
  for (const TWrite& W : Bad) {
    TIniText Text(Before);
    // EXPECT_THROW checks only the type, so the inner catch checks the kind and throws again;
    // without the rethrow the macro would report that nothing was thrown.
    EXPECT_THROW(
        try { Text.WriteString(W.Section, W.Key, W.Value); } catch (const TIniError& E) {
          EXPECT_EQ(E.Kind(), TIniError::EKind::BadText);
          throw;
        },
        TIniError)
        << W.Section << "|" << W.Key << "|" << W.Value;
    // A refused write changes nothing: no new header and no half-written line stays behind.
    EXPECT_EQ(Text.Bytes(), Before);
  }
}

TEST(IniMerge, RefusesFilesItCannotKeepIntact)
{
  // Lengths are given because a literal converted without one stops at its first NUL. For the
  // UTF-16 texts that is two bytes of mark and five characters of two bytes each: 2 + 5 * 2 = 12.
  const std::string Unmergeable[] = {
      std::string("\xFF\xFE[\0m\0a\0c\0]\0", 12), // UTF-16 LE with its byte-order mark
      std::string("\xFE\xFF\0[\0m\0a\0c\0]", 12),
      "\xEF\xBB\xBF[mac]\r\nk=v\r\n", // UTF-8 byte-order mark: "[mac]" would not be found
      std::string("[mac]\r\nk=\0v\r\n", 12),
  };
  for (const std::string& Bytes : Unmergeable) {
    EXPECT_TRUE(IniUnmergeableReason(Bytes).has_value());
    try {
      // The constructor itself refuses, before any write, so a TIniText that exists holds bytes
      // that can be merged. IniUnmergeableReason gives the same verdict without throwing.
      TIniText Text(Bytes);
      ADD_FAILURE() << "merged a file it cannot keep intact";
    } catch (const TIniError& E) {
      EXPECT_EQ(E.Kind(), TIniError::EKind::Unmergeable);
    }
  }
}

// Two leading bytes alone do not make a file UTF-16: without a NUL byte it is
// Latin-1 text and merges as such.
TEST(IniMerge, TakesLeadingFFFEWithoutNulAsLatin1)
{
  for (const std::string Head : {"\xFF\xFE=x", "\xFE\xFF=x"}) {
    EXPECT_FALSE(IniUnmergeableReason(Head).has_value());
    TIniText Text(Head);
    Text.WriteString("mac", "k", "v");
    // The only line has no break and belongs to no section, so it is first closed with CRLF and
    // [mac] is then appended after it.
    EXPECT_EQ(Text.Bytes(), Head + "\r\n[mac]\r\nk=v\r\n");
  }
}

TEST(IniRead, SeesEntriesAsAReaderDoes)
{
  // Holds a line before any header, a key given twice, a key without "=", a second [MAC] and a
  // last line without a break.
  const std::string Bytes = "a=dehors\r\n[mac]\r\nk=1\r\nk=2\r\nsans\r\n[MAC]\r\nj=3\r\n[x]\r\nk=4";
  // The full listing keeps duplicates, both sections of the name and their spelling; "a=dehors" is
  // absent because no section precedes it.
  EXPECT_EQ(
      ReadIniEntries(Bytes),
      (std::vector<TIniEntry>{
          {"mac", "k", "1"}, {"mac", "k", "2"}, {"mac", "sans", std::nullopt}, {"MAC", "j", "3"}, {"x", "k", "4"}}));
  EXPECT_EQ(ReadIniString(Bytes, "Mac", "K"), "1");
  EXPECT_EQ(ReadIniString(Bytes, "mac", "j"), std::nullopt); // only in the second [mac]
  // A key without "=" and a missing key both give nullopt here; only the listing above tells them
  // apart.
  EXPECT_EQ(ReadIniString(Bytes, "mac", "sans"), std::nullopt);
  EXPECT_EQ(ReadIniString(Bytes, "x", "k"), "4");
  EXPECT_EQ(ReadIniString(Bytes, "y", "a"), std::nullopt);
}

// Files as Windows' GetPrivateProfileStringA reads them (Wine's kernel32, the
// values it gave for two MACs of [mac]; none: the default), then merged: a
// write is read back by Windows as written, and every other entry of the
// section reads as before. tests/windows/profile-strings/check.py holds the
// table against Wine again.
TEST(IniRead, ReadsAndMergesAsTheProfileFunctions)
{
  const std::string M = "00-0C-29-3A-4B-5C", N = "00-0C-29-3A-4B-5D";
  // Tab, VT, FF and Ctrl-Z count as blanks; 0xA0, 0x85, 0x1C and 0x1F do not. One outer pair of
  // equal quotes is removed after trimming, and blanks inside it stay: "\" v \"" gives " v ",
  // while a single quote mark or an unequal pair is kept. A header's name runs to its last "]", so
  // "[mac]]" is not [mac], and the text after it is ignored.
  const struct {
    const char* Name;
    // A literal is split where a hex escape meets a hex digit: "\x1A00" would be read as one
    // escape, not as Ctrl-Z followed by "00".
    std::string Bytes;
    // nullopt and "" differ: "empty_val" and "dq_empty" are found and empty.
    std::optional<std::string> ValueOfM, ValueOfN;
  } Cases[] = {
      {"plain", "[mac]\r\n00-0C-29-3A-4B-5C=box\r\n", "box", std::nullopt},
      {"lf", "[mac]\n00-0C-29-3A-4B-5C=box\n", "box", std::nullopt},
      {"lonecr", "[mac]\r00-0C-29-3A-4B-5D=1\r00-0C-29-3A-4B-5C=old\r", "old", "1"},
      {"lonecr_mid", "[mac]\r\n00-0C-29-3A-4B-5D=1\r00-0C-29-3A-4B-5C=old\r\n", "old", "1"},
      {"crcrlf", "[mac]\r\n00-0C-29-3A-4B-5C=v\r\r\n", "v", std::nullopt},
      {"ff_header", "\f[mac]\r\n00-0C-29-3A-4B-5C=v\r\n", "v", std::nullopt},
      {"vt_header", "\v[mac]\r\n00-0C-29-3A-4B-5C=v\r\n", "v", std::nullopt},
      {"ff_key", "[mac]\r\n\f00-0C-29-3A-4B-5C=v\r\n", "v", std::nullopt},
      {"vt_key", "[mac]\r\n\v00-0C-29-3A-4B-5C=v\r\n", "v", std::nullopt},
      {"ff_eq", "[mac]\r\n00-0C-29-3A-4B-5C\f=\fv\f\r\n", "v", std::nullopt},
      {"blanks_eq", "[mac]\r\n 00-0C-29-3A-4B-5C \t= \tv w \t\r\n", "v w", std::nullopt},
      {"dq", "[mac]\r\n00-0C-29-3A-4B-5C=\"v w\"\r\n", "v w", std::nullopt},
      {"dq_blanks", "[mac]\r\n00-0C-29-3A-4B-5C= \"v\" \r\n", "v", std::nullopt},
      {"dq_inner", "[mac]\r\n00-0C-29-3A-4B-5C=\" v \"\r\n", " v ", std::nullopt},
      {"sq", "[mac]\r\n00-0C-29-3A-4B-5C='v'\r\n", "v", std::nullopt},
      {"dq_open", "[mac]\r\n00-0C-29-3A-4B-5C=\"v\r\n", "\"v", std::nullopt},
      {"dq_one", "[mac]\r\n00-0C-29-3A-4B-5C=\"\r\n", "\"", std::nullopt},
      {"dq_empty", "[mac]\r\n00-0C-29-3A-4B-5C=\"\"\r\n", "", std::nullopt},
      {"dq_mixed", "[mac]\r\n00-0C-29-3A-4B-5C=\"v'\r\n", "\"v'", std::nullopt},
      {"dq_three", "[mac]\r\n00-0C-29-3A-4B-5C=\"a\"b\"\r\n", "a\"b", std::nullopt},
      {"ctrlz_end", "[mac]\r\n00-0C-29-3A-4B-5C=v\x1A", "v", std::nullopt},
      {"ctrlz_line", "[mac]\r\n00-0C-29-3A-4B-5C=v\x1A\r\n\x1A", "v", std::nullopt},
      {"ctrlz_lead",
       "\x1A[mac]\r\n\x1A"
       "00-0C-29-3A-4B-5C=\x1Av\r\n",
       "v", std::nullopt},
      {"nbsp",
       "\xA0[mac]\r\n\xA0"
       "00-0C-29-3A-4B-5C=\xA0v\xA0\r\n",
       std::nullopt, std::nullopt},
      {"fs_us",
       "\x1C[mac]\r\n\x1F"
       "00-0C-29-3A-4B-5C=\x1Cv\x1F\r\n",
       std::nullopt, std::nullopt},
      {"nel", "[mac]\r\n00-0C-29-3A-4B-5C=\x85v\x85\r\n", "\x85v\x85", std::nullopt},
      {"header_blanks", "[ mac ]\r\n00-0C-29-3A-4B-5C=v\r\n", "v", std::nullopt},
      {"header_tab", "[mac\t]\r\n00-0C-29-3A-4B-5C=v\r\n", "v", std::nullopt},
      {"header_tail", "[mac] x\r\n00-0C-29-3A-4B-5C=v\r\n", "v", std::nullopt},
      {"header_two", "[mac]]\r\n00-0C-29-3A-4B-5C=v\r\n[mac]\r\n00-0C-29-3A-4B-5D=w\r\n", std::nullopt, "w"},
      {"header_open", "[mac\r\n00-0C-29-3A-4B-5C=v\r\n", std::nullopt, std::nullopt},
      {"header_lead", " \t[mac]\r\n00-0C-29-3A-4B-5C=v\r\n", "v", std::nullopt},
      {"case", "[MAC]\r\n00-0c-29-3a-4b-5c=v\r\n", "v", std::nullopt},
      {"twice_key", "[mac]\r\n00-0C-29-3A-4B-5C=a\r\n00-0C-29-3A-4B-5C=b\r\n", "a", std::nullopt},
      {"twice_sec",
       "[mac]\r\n00-0C-29-3A-4B-5C=a\r\n[x]\r\ny=1\r\n[mac]\r\n00-0C-29-3A-4B-5C=b\r\n00-0C-29-3A-4B-5D=c\r\n", "a",
       std::nullopt},
      {"nokey_eq", "[mac]\r\n00-0C-29-3A-4B-5C\r\n", std::nullopt, std::nullopt},
      {"empty_val", "[mac]\r\n00-0C-29-3A-4B-5C=\r\n", "", std::nullopt},
      {"comment", "[mac]\r\n;00-0C-29-3A-4B-5C=c\r\n00-0C-29-3A-4B-5C=v ;x\r\n", "v ;x", std::nullopt},
      {"hash", "[mac]\r\n#00-0C-29-3A-4B-5C=c\r\n", std::nullopt, std::nullopt},
      {"eq_first", "[mac]\r\n=x\r\n00-0C-29-3A-4B-5C=v\r\n", "v", std::nullopt},
      {"two_eq", "[mac]\r\n00-0C-29-3A-4B-5C=a=b\r\n", "a=b", std::nullopt},
      {"before_sec", "00-0C-29-3A-4B-5C=z\r\n[mac]\r\n00-0C-29-3A-4B-5D=v\r\n", std::nullopt, "v"},
      {"cr_only_line", "[mac]\r\n\r00-0C-29-3A-4B-5C=v\r\n", "v", std::nullopt},
      {"crlfcr", "[mac]\r\n\r\n\r00-0C-29-3A-4B-5C=v", "v", std::nullopt},
      {"nul_free_latin", "[mac]\r\n00-0C-29-3A-4B-5C=caf\xE9\r\n", "caf\xE9", std::nullopt},
      {"ctl_in_val",
       "[mac]\r\n00-0C-29-3A-4B-5C=a\tb\x01"
       "c\r\n",
       "a\tb\x01"
       "c",
       std::nullopt},
  };
  // The section's entries as read, first of each key, but for M and N.
  const auto Others = [&](const std::string& Bytes) {
    // try_emplace keeps the first value of a repeated key, the one a reader takes. The strings are
    // copied out of the views, so the map stands on its own.
    std::map<std::string, std::optional<std::string>> Entries;
    ForEachIniSectionEntry(Bytes, "mac", [&](std::string_view Key, std::optional<std::string_view> Value) {
      if (!IniNamesEqual(Key, M) && !IniNamesEqual(Key, N))
        Entries.try_emplace(std::string(Key), Value ? std::optional<std::string>(*Value) : std::nullopt);
    });
    return Entries;
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(ReadIniString(Case.Bytes, "mac", M), Case.ValueOfM);
    EXPECT_EQ(ReadIniString(Case.Bytes, "MAC", N), Case.ValueOfN);
    TIniText Text(Case.Bytes);
    Text.WriteString("mac", M, "new");
    // Small letters on purpose: where the file already has this key in capitals, as in "lonecr",
    // the write must replace that entry and not add a second one.
    Text.WriteString("mac", "00-0c-29-3a-4b-5d", "added");
    const std::string After = Text.Bytes();
    // Also holds where a reader finds no [mac] at first, as in "nbsp" or "header_open": the writes
    // must then create a section that it does find.
    EXPECT_EQ(ReadIniString(After, "mac", M), "new");
    EXPECT_EQ(ReadIniString(After, "mac", N), "added");
    EXPECT_EQ(Others(After), Others(Case.Bytes));
  }
}

// Lines end at a lone CR as at LF; the merge keeps every line break as it was.
TEST(IniMerge, KeepsLoneCrLinesAndTheirBreaks)
{
  const std::string Before = "[mac]\r00-0C-29-3A-4B-5D=1\r00-0C-29-3A-4B-5C=old\r;fin\r";
  TIniText Text(Before);
  Text.WriteString("mac", "00-0C-29-3A-4B-5C", "new");
  Text.WriteString("mac", "00-0C-29-3A-4B-5E", "added");
  // The rewritten 5C line keeps its lone CR; the added 5E line follows it, ahead of the comment,
  // and brings its own CRLF, so the breaks end up mixed.
  EXPECT_EQ(Text.Bytes(), "[mac]\r00-0C-29-3A-4B-5D=1\r00-0C-29-3A-4B-5C=new\r00-0C-29-3A-4B-5E=added\r\n;fin\r");
}
