#include "ScanReport.h"

#include "Utf8.h"

#include <algorithm>
#include <array>
#include <map>

namespace vireloc::cli {

namespace {

constexpr std::array<const char*, 9> Keys{"address",  "mac",         "name",       "maker", "conflicts",
                                          "same_mac", "name_source", "known_name", "new"};
constexpr std::array<const char*, 8> TableHeader{
    "Adresse", "MAC", "Nom", "Fabricant", "Conflit d'adresse", "Répond aussi pour", "Source du nom", "Nom enregistré"};
constexpr std::size_t PlainFields = 7; // the fields without the MAC list's

std::string SourceText(platform::ENameSource Source)
{
  switch (Source) {
  case platform::ENameSource::Dns:
    return "dns";
  case platform::ENameSource::Mdns:
    return "mdns";
  case platform::ENameSource::Llmnr:
    return "llmnr";
  case platform::ENameSource::Netbios:
    return "netbios";
  case platform::ENameSource::None:
    break;
  }
  return {};
}

std::string Join(const std::vector<std::string>& Items, const char* Separator)
{
  std::string Out;
  for (const std::string& Item : Items)
    Out += (Out.empty() ? "" : Separator) + Item;
  return Out;
}

std::vector<std::string> AddressTexts(const std::vector<TIPv4>& Addresses)
{
  std::vector<std::string> Out;
  Out.reserve(Addresses.size());
  for (const TIPv4 A : Addresses)
    Out.push_back(ShortIPToString(A));
  return Out;
}

// The seven cells of a row, lists joined by Separator.
std::vector<std::string> Cells(const THostRow& Row, const char* Separator)
{
  return {ShortIPToString(Row.Address),
          Row.Mac,
          Row.Name,
          Row.Maker,
          Join(Row.Conflicts, Separator),
          Join(AddressTexts(Row.SameMac), Separator),
          SourceText(Row.NameSource)};
}

// The cells with the MAC list's two fields for CSV and TSV.
std::vector<std::string> FieldsOf(const THostRow& Row, const char* Separator, bool WithKnown)
{
  auto Fields = Cells(Row, Separator);
  if (WithKnown) {
    // A name listed empty and a MAC not listed both give an empty field here; the field after it
    // tells them apart.
    Fields.push_back(Row.KnownName.value_or(""));
    Fields.push_back(Row.New ? "true" : "false");
  }
  return Fields;
}

std::size_t Utf8Length(std::string_view Text, std::size_t I);

// Every control character as one space, so that a cell of a table or a TSV
// line stays on its line and in its column and a terminal obeys nothing in
// it: C0 and DEL, and C1 (U+0080 to U+009F; U+009B is a one-character CSI).
// Text is valid UTF-8 (ValidRows).
std::string OneLine(const std::string& Text)
{
  std::string Out;
  Out.reserve(Text.size());
  for (std::size_t I = 0; I < Text.size();) {
    const auto Byte = static_cast<unsigned char>(Text[I]);
    const std::size_t Length = Utf8Length(Text, I);
    const bool C1 = Length == 2 && Byte == 0xC2 && static_cast<unsigned char>(Text[I + 1]) < 0xA0;
    const bool Control = Byte < 0x20 || Byte == 0x7F || C1;
    if (Control)
      Out += ' ';
    else
      Out.append(Text, I, std::max<std::size_t>(Length, 1));
    I += std::max<std::size_t>(Length, 1);
  }
  return Out;
}

// The length of the valid UTF-8 sequence at Text[I], or 0 if none starts there.
std::size_t Utf8Length(std::string_view Text, std::size_t I)
{
  // The decoded character is dropped; callers need the length alone.
  char32_t Code = 0;
  return common::DecodeUtf8(Text.substr(I), Code);
}

// Characters a terminal shows for Text: one per valid UTF-8 sequence or stray byte.
std::size_t Width(std::string_view Text)
{
  // Wide and combining characters count as one too, so columns holding them may not line up on
  // screen.
  std::size_t Count = 0;
  for (std::size_t I = 0; I < Text.size(); ++Count)
    I += std::max<std::size_t>(1, Utf8Length(Text, I));
  return Count;
}

// Text is valid UTF-8 (ValidRows).
std::string JsonString(std::string_view Text)
{
  std::string Out = "\"";
  for (std::size_t I = 0; I < Text.size();) {
    const std::size_t Length = std::max<std::size_t>(Utf8Length(Text, I), 1);
    const unsigned char C = static_cast<unsigned char>(Text[I]);
    if (C == '"' || C == '\\') {
      Out += '\\';
      Out += static_cast<char>(C);
    } else if (C < 0x20 || C == 0x7f) {
      static constexpr char Hex[] = "0123456789abcdef";
      Out += "\\u00";
      Out += Hex[C >> 4];
      Out += Hex[C & 0xF];
    } else {
      Out.append(Text.substr(I, Length));
    }
    I += Length;
  }
  return Out + "\"";
}

// Suits the fields where empty means not found; the known name does not go through here, as an
// empty one has a meaning there.
std::string JsonValue(const std::string& Text) { return Text.empty() ? "null" : JsonString(Text); }

std::string JsonArray(const std::vector<std::string>& Items)
{
  std::string Out = "[";
  for (const std::string& Item : Items) {
    if (Out.size() > 1)
      Out += ',';
    Out += JsonString(Item);
  }
  return Out + "]";
}

// Quotes the field when a comma, quote or line break requires it, and doubles inner quotes: a"b
// becomes "a""b". The characters themselves are kept, line breaks included.
std::string CsvField(const std::string& Text)
{
  if (Text.find_first_of(",\"\r\n") == std::string::npos)
    return Text;
  std::string Out = "\"";
  for (const char C : Text)
    Out += C == '"' ? std::string("\"\"") : std::string(1, C);
  return Out + "\"";
}

// The one rule of every output form: each text as valid UTF-8, a byte that
// begins no well-formed sequence as U+FFFD (a name from the hosts file or
// another name service may hold any bytes).
std::vector<THostRow> ValidRows(const std::vector<THostRow>& Rows)
{
  std::vector<THostRow> Out = Rows;
  for (THostRow& Row : Out) {
    for (std::string* Text : {&Row.Mac, &Row.Name, &Row.Maker})
      *Text = common::ValidUtf8(*Text);
    for (std::string& Conflict : Row.Conflicts)
      Conflict = common::ValidUtf8(Conflict);
    if (Row.KnownName)
      Row.KnownName = common::ValidUtf8(*Row.KnownName);
  }
  return Out;
}

std::string Table(const std::vector<THostRow>& Rows, bool WithKnown)
{
  std::vector<std::vector<std::string>> Lines;
  Lines.reserve(Rows.size() + 1);
  // The header is a line like the others, so it counts in the column widths, and Lines.front()
  // below exists even without rows.
  Lines.emplace_back(TableHeader.begin(), TableHeader.begin() + PlainFields + (WithKnown ? 1 : 0));
  for (const THostRow& Row : Rows) {
    auto Line = Cells(Row, ", ");
    if (WithKnown)
      Line.push_back(Row.New ? "(nouveau)" : Row.KnownName.value_or(""));
    // Cells are cleaned before they are measured, since the width must be that of the text
    // printed.
    for (std::string& Cell : Line)
      Cell = OneLine(Cell);
    Lines.push_back(std::move(Line));
  }
  std::vector<std::size_t> Widths(Lines.front().size());
  for (const auto& Line : Lines)
    for (std::size_t C = 0; C < Line.size(); ++C)
      Widths[C] = std::max(Widths[C], Width(Line[C]));
  std::string Out;
  for (const auto& Line : Lines) {
    std::string Text;
    for (std::size_t C = 0; C < Line.size(); ++C) {
      Text += Line[C];
      // Cells are padded to the column's width plus two: with a width of 12, a cell of 11 gets 3
      // spaces. The last cell gets none.
      if (C + 1 < Line.size())
        Text.append(Widths[C] - Width(Line[C]) + 2, ' ');
    }
    // For a line of spaces alone, npos + 1 wraps to 0 and the whole line is erased.
    Text.erase(Text.find_last_not_of(' ') + 1); // no trailing spaces
    Out += Text + '\n';
  }
  return Out;
}

} // namespace

std::vector<THostRow> BuildRows(const std::vector<TScanResult>& Results, bool All,
                                const std::function<std::string(const TMacBytes& Mac)>& MakerOf)
{
  std::map<TIPv4, const TScanResult*> ByAddress;
  for (const TScanResult& Result : Results)
    ByAddress[Result.Address] = &Result;
  std::map<TMacBytes, std::vector<TIPv4>> ByMac;
  for (const auto& [Address, Result] : ByAddress)
    if (Result->Mac)
      ByMac[*Result->Mac].push_back(Address);
  std::map<TMacBytes, std::string> Makers;
  std::vector<THostRow> Rows;
  for (const auto& [Address, Result] : ByAddress) {
    if (!Result->Mac && !All)
      continue;
    THostRow Row{Address, {}, Result->Name, {}, {}, {}};
    Row.NameSource = Result->Name.empty() ? platform::ENameSource::None : Result->NameSource;
    for (const TMacBytes& Other : Result->OtherMacs)
      Row.Conflicts.push_back(MacBytesToString(Other));
    if (const auto& Mac = Result->Mac) {
      Row.Mac = MacBytesToString(*Mac);
      auto Maker = Makers.find(*Mac);
      if (Maker == Makers.end())
        Maker = Makers.emplace(*Mac, MakerOf(*Mac)).first;
      Row.Maker = Maker->second;
      for (const TIPv4 Other : ByMac[*Mac])
        if (Other != Address)
          Row.SameMac.push_back(Other);
    }
    Rows.push_back(std::move(Row));
  }
  return Rows;
}

std::string FormatRows(const std::vector<THostRow>& Given, EFormat Format, bool WithKnown)
{
  const std::vector<THostRow> Rows = ValidRows(Given);
  const std::size_t FieldCount = PlainFields + (WithKnown ? 2 : 0);
  std::string Out;
  switch (Format) {
  case EFormat::Table:
    return Table(Rows, WithKnown);
  case EFormat::Csv:
    Out = Join({Keys.begin(), Keys.begin() + FieldCount}, ",") + "\r\n";
    for (const THostRow& Row : Rows) {
      const auto Fields = FieldsOf(Row, " ", WithKnown);
      for (std::size_t C = 0; C < Fields.size(); ++C) {
        if (C != 0)
          Out += ',';
        Out += CsvField(Fields[C]);
      }
      Out += "\r\n";
    }
    return Out;
  case EFormat::Tsv:
    for (const THostRow& Row : Rows) {
      const auto Fields = FieldsOf(Row, ",", WithKnown);
      for (std::size_t C = 0; C < Fields.size(); ++C) {
        if (C != 0)
          Out += '\t';
        Out += OneLine(Fields[C]);
      }
      Out += '\n';
    }
    return Out;
  case EFormat::Json:
    for (const THostRow& Row : Rows) {
      Out += std::string("{\"") + Keys[0] + "\":" + JsonString(ShortIPToString(Row.Address));
      Out += std::string(",\"") + Keys[1] + "\":" + JsonValue(Row.Mac);
      Out += std::string(",\"") + Keys[2] + "\":" + JsonValue(Row.Name);
      Out += std::string(",\"") + Keys[3] + "\":" + JsonValue(Row.Maker);
      Out += std::string(",\"") + Keys[4] + "\":" + JsonArray(Row.Conflicts);
      Out += std::string(",\"") + Keys[5] + "\":" + JsonArray(AddressTexts(Row.SameMac));
      Out += std::string(",\"") + Keys[6] + "\":" + JsonValue(SourceText(Row.NameSource));
      if (WithKnown) {
        // A name listed empty is still a name: "" (null only when the list lacks the MAC).
        Out += std::string(",\"") + Keys[7] + "\":" + (Row.KnownName ? JsonString(*Row.KnownName) : "null");
        Out += std::string(",\"") + Keys[8] + "\":" + (Row.New ? "true" : "false");
      }
      Out += "}\n";
    }
    return Out;
  }
  return Out;
}

} // namespace vireloc::cli
