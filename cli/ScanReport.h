// The results of a scan as vireloc-scan prints them: one row per host, sorted
// by address, with the maker of its MAC, the other MACs that answered for its
// address (a conflict) and the other addresses its MAC answered for; and the
// four output forms. Pure.
#pragma once

#include "AddressText.h"
#include "ScanOptions.h"
#include "platform/NetServices.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vireloc::cli {

// What the scan gave for one address.
struct TScanResult {
  TIPv4 Address = 0;
  std::optional<TMacBytes> Mac; // none: no answer
  std::string Name; // UTF-8 bytes as the name service gave them; empty: none
  std::vector<TMacBytes> OtherMacs; // other MACs that answered for Address
  platform::ENameSource NameSource = platform::ENameSource::None; // where Name came from
};

struct THostRow {
  TIPv4 Address = 0;
  std::string Mac; // empty: no answer (only with --all)
  std::string Name;
  std::string Maker; // empty: unknown
  std::vector<std::string> Conflicts; // the other MACs, in the order seen
  std::vector<TIPv4> SameMac; // the other addresses of this MAC, ascending
  platform::ENameSource NameSource = platform::ENameSource::None; // None when Name is empty
  // With a MAC list (--known): the name it holds for Mac, none when it lacks
  // Mac; New when it lacks it (never for a row without MAC).
  std::optional<std::string> KnownName = std::nullopt;
  bool New = false;
};

// The rows to print, ascending by address: every address that answered, and
// with All the others too. An address reported twice keeps its last report.
// MakerOf gives the maker's text of a MAC (empty: none). MACs are written as
// their MAC text (MacBytesToString).
std::vector<THostRow> BuildRows(const std::vector<TScanResult>& Results, bool All,
                                const std::function<std::string(const TMacBytes& Mac)>& MakerOf);

// The rows in one form, each line ending with '\n' ("\r\n" for CSV, as RFC
// 4180 has it). Every form is valid UTF-8: in each of them a byte of a text
// that begins no well-formed UTF-8 sequence becomes U+FFFD.
//   Table: a French header line, then columns padded with spaces to their
//          widest cell (counted in UTF-8 characters); lists joined by ", ";
//          every control character (C0, DEL, C1) inside a cell as a space.
//   Csv:   a header line, fields quoted where they hold a comma, a quote or a
//          line break; lists joined by spaces.
//   Tsv:   no header; every control character inside a field (a tab, a
//          line break, C1 among them) becomes a space; lists joined by commas.
//   Json:  one object per row and line, a list as an array, an absent value
//          as null.
// Every form ends the plain fields with the source of the name: the table a
// column "Source du nom", CSV, TSV and JSON a field name_source: dns, mdns,
// llmnr or netbios (empty, or null in JSON, without a name).
// WithKnown adds the MAC list's marks: the table a column "Nom enregistré"
// (the name, or "(nouveau)"); CSV and TSV the fields known_name and new
// (true/false) at the end; JSON "known_name" (a string or null) and "new".
std::string FormatRows(const std::vector<THostRow>& Rows, EFormat Format, bool WithKnown = false);

} // namespace vireloc::cli
