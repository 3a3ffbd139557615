/*
 * Turns the command line into a TScanOptions or a single usage error, and writes the help and
 * version texts. ParseScanOptions walks the arguments once: FindLong or FindShort identifies an
 * option, Apply stores its value, and whatever is not an option is kept as an operand. Operands
 * are read by ParseTarget only after the walk, once help, version and earlier errors have been
 * dealt with. Errors travel as return values, and the first one noted is the one reported.
 * ConnectedMask serves the later step where an address came without a mask.
 */
#include "ScanOptions.h"

#include "SubnetSplit.h"

#include <algorithm>
#include <array>

#ifndef VIRELOC_VERSION
#error "VIRELOC_VERSION is set by the build"
#endif

namespace vireloc::cli {

namespace {

enum class EOption { Threads, Format, NoNames, DnsOnly, WaitLate, All, Merge, Known, New, Help, Version };

// Name is held without its dashes. TakesValue decides whether ParseScanOptions looks for an
// argument or refuses one.
struct TLongOption {
  const char* Name;
  bool TakesValue;
  EOption Option;
};

// The size must match the rows: a larger one would leave entries with a null Name, which FindLong
// reads. A new name can also make an abbreviation ambiguous that was accepted before.
constexpr std::array<TLongOption, 11> LongOptions{{
    {"threads", true, EOption::Threads},
    {"format", true, EOption::Format},
    {"no-names", false, EOption::NoNames},
    {"dns-only", false, EOption::DnsOnly},
    {"wait-late", false, EOption::WaitLate},
    {"all", false, EOption::All},
    {"merge", true, EOption::Merge},
    {"known", true, EOption::Known},
    {"new", false, EOption::New},
    {"help", false, EOption::Help},
    {"version", false, EOption::Version},
}};

std::string Quoted(const std::string& Text) { return "\u00ab " + Text + " \u00bb"; }

// The long option that Name (without "--") names exactly or abbreviates
// unambiguously; else an error.
std::variant<const TLongOption*, TUsageError> FindLong(const std::string& Name)
{
  // Candidates are gathered over the whole table before deciding, since an abbreviation is
  // accepted only if one option fits. "--k" gives --known, while "--n" fits both --no-names and
  // --new and is refused with the two listed.
  std::vector<const TLongOption*> Matches;
  for (const TLongOption& Option : LongOptions) {
    // An exact name wins at once, even if it were also the start of a longer one. The pointer
    // stays valid after the return because the table has static storage.
    if (Name == Option.Name)
      return &Option;
    // Every name starts with the empty string, so without the first test "--=x" would be reported
    // as ambiguous among all the options instead of unknown.
    if (!Name.empty() && std::string_view(Option.Name).starts_with(Name))
      Matches.push_back(&Option);
  }
  if (Matches.size() == 1)
    return Matches.front();
  if (Matches.empty())
    return TUsageError{"option inconnue " + Quoted("--" + Name)};
  std::string Candidates;
  for (const TLongOption* Match : Matches)
    Candidates += (Candidates.empty() ? "" : ", ") + std::string("--") + Match->Name;
  return TUsageError{"option ambigu\u00eb " + Quoted("--" + Name) + " (" + Candidates + ")"};
}

// ParseScanOptions treats each letter found here, except the one for Help, as taking a value. A
// new letter without a value needs its own case in that loop, or it would swallow the next
// argument.
std::optional<EOption> FindShort(char Letter)
{
  switch (Letter) {
  case 't':
    return EOption::Threads;
  case 'f':
    return EOption::Format;
  case 'h':
    return EOption::Help;
  default:
    return std::nullopt;
  }
}

std::optional<TUsageError> ParseThreads(const std::string& Text, std::int32_t& Threads)
{
  // Only plain digits pass, so a sign, a space or an empty value is refused here and std::stol
  // below cannot throw for want of a number.
  const bool Digits =
      !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; });
  if (!Digits)
    return TUsageError{"nombre de threads invalide " + Quoted(Text) + " : un entier de 1 \u00e0 " +
                       std::to_string(MaxThreadCount) + " est attendu"};
  // Leading zeros are skipped so that the length test counts significant digits: "0012" has First
  // = 2 and gives 12, and "000" has none and is refused as zero. At most nine digits reach
  // std::stol, which fit even a 32-bit long; a longer number is refused before conversion. Threads
  // is written only once every test has passed.
  const auto First = Text.find_first_not_of('0');
  if (First == std::string::npos)
    return TUsageError{"il faut au moins 1 thread"};
  // The window's own message for a count above the bound.
  if (Text.size() - First > 9 || std::stol(Text.substr(First)) > MaxThreadCount)
    return TUsageError{"Nombre de threads trop grand : au plus " + std::to_string(MaxThreadCount) + "."};
  Threads = static_cast<std::int32_t>(std::stol(Text.substr(First)));
  return std::nullopt;
}

std::optional<TUsageError> ParseFormat(const std::string& Text, std::optional<EFormat>& Format)
{
  // The comparison is exact, unlike that of option names: "CSV" or "js" is refused.
  static constexpr std::array<std::pair<const char*, EFormat>, 4> Names{
      {{"table", EFormat::Table}, {"csv", EFormat::Csv}, {"tsv", EFormat::Tsv}, {"json", EFormat::Json}}};
  for (const auto& [Name, Value] : Names)
    if (Text == Name) {
      Format = Value;
      return std::nullopt;
    }
  return TUsageError{"format inconnu " + Quoted(Text) + " : table, csv, tsv ou json"};
}

// Value is empty for options that take none. A repeated option overwrites the earlier setting, so
// "-t 2 -t 5" leaves 5.
std::optional<TUsageError> Apply(EOption Option, const std::string& Value, TScanOptions& Options)
{
  switch (Option) {
  case EOption::Threads:
    return ParseThreads(Value, Options.Threads);
  case EOption::Format:
    return ParseFormat(Value, Options.Format);
  case EOption::NoNames:
    // Independent of AskHosts: with both --no-names and --dns-only, RunScanCommand tests Names
    // first, so no names are looked up.
    Options.Names = false;
    break;
  case EOption::DnsOnly:
    Options.AskHosts = false;
    break;
  case EOption::WaitLate:
    Options.WaitLate = true;
    break;
  case EOption::All:
    Options.All = true;
    break;
  case EOption::Merge:
    // An empty name comes from "--merge=" or an empty argument. It is refused here, before any
    // scan is run.
    if (Value.empty())
      return TUsageError{"le fichier de --merge est vide"};
    Options.MergeFile = Value;
    break;
  case EOption::Known:
    if (Value.empty())
      return TUsageError{"le fichier de --known est vide"};
    Options.KnownFile = Value;
    break;
  case EOption::New:
    Options.NewOnly = true;
    break;
  case EOption::Help:
    Options.Help = true;
    break;
  case EOption::Version:
    Options.Version = true;
    break;
  }
  return std::nullopt;
}

// Fills Address, and Mask when a prefix or a mask is given. For an address alone, Mask is left
// unset and RunScanCommand looks for it among the local networks.
std::optional<TUsageError> ParseTarget(const std::vector<std::string>& Operands, TScanOptions& Options)
{
  if (Operands.empty())
    return TUsageError{"adresse manquante (ADRESSE/PR\u00c9FIXE, ADRESSE MASQUE ou ADRESSE)"};
  if (Operands.size() > 2)
    return TUsageError{"argument en trop " + Quoted(Operands[2])};
  std::string AddressText = Operands[0];
  std::optional<std::string> PrefixText;
  if (const auto Slash = AddressText.find('/'); Slash != std::string::npos) {
    PrefixText = AddressText.substr(Slash + 1);
    AddressText.resize(Slash);
  }
  const auto Address = ParseIPv4(AddressText);
  if (!Address)
    return TUsageError{"adresse IPv4 invalide " + Quoted(AddressText)};
  Options.Address = *Address;
  if (PrefixText) {
    if (Operands.size() == 2)
      return TUsageError{"argument en trop " + Quoted(Operands[1]) +
                         " : le pr\u00e9fixe donne d\u00e9j\u00e0 le masque"};
    const std::string& P = *PrefixText;
    // The order matters: std::stoi runs only on one or two digits, so it can neither throw nor
    // overflow. "08" gives 8, while "024" is refused for its length.
    const bool Valid = !P.empty() && P.size() <= 2 &&
                       std::all_of(P.begin(), P.end(), [](char C) { return C >= '0' && C <= '9'; }) &&
                       std::stoi(P) <= 32;
    if (!Valid)
      return TUsageError{"pr\u00e9fixe invalide " + Quoted(P) + " : un entier de 0 \u00e0 32 est attendu"};
    Options.Mask = PrefixMask(std::stoi(P));
  } else if (Operands.size() == 2) {
    const auto Mask = ParseIPv4(Operands[1]);
    if (!Mask)
      return TUsageError{"masque invalide " + Quoted(Operands[1])};
    if (!MaskPrefix(*Mask))
      return TUsageError{"masque non contigu " + Quoted(Operands[1]) + " (par exemple 255.255.255.0)"};
    Options.Mask = *Mask;
  }
  return std::nullopt;
}

} // namespace

// Shifts in 64 bits and lets the cast drop the upper half, which relies on TIPv4 being 32 bits
// wide: for 24, 0xFFFFFFFF << 8 is 0xFFFFFFFF00, cut to 0xFFFFFF00. The early return and std::min
// keep the shift count between 0 and 31 for any argument.
TIPv4 PrefixMask(int Prefix)
{
  if (Prefix <= 0)
    return 0;
  return static_cast<TIPv4>(0xFFFFFFFFULL << (32 - std::min(Prefix, 32)));
}

// The inverse of PrefixMask, found by trying all 33 lengths; a mask that matches none has a gap in
// its bits and gives nullopt.
std::optional<int> MaskPrefix(TIPv4 Mask)
{
  for (int Prefix = 0; Prefix <= 32; ++Prefix)
    if (PrefixMask(Prefix) == Mask)
      return Prefix;
  return std::nullopt;
}

std::variant<TScanOptions, TUsageError> ParseScanOptions(const std::vector<std::string>& Args, ESystem System)
{
  TScanOptions Options;
  std::vector<std::string> Operands;
  std::optional<TUsageError> FirstError;
  // Keeps the first error and lets the walk go on, so that a later --help is still seen: "-t abc
  // --help" shows the help, not the error about "abc".
  const auto Note = [&FirstError](std::optional<TUsageError> Error) {
    if (Error && !FirstError)
      FirstError = std::move(Error);
  };
  bool OptionsEnded = false;
  for (std::size_t I = 0; I < Args.size(); ++I) {
    const std::string& Arg = Args[I];
    // Tested before the operand rule, which would otherwise take it as an address because it does
    // not start with a dash. On the other system it does go there.
    if (!OptionsEnded && System == ESystem::Windows && Arg == "/?") {
      Options.Help = true;
      continue;
    }
    // A lone dash and an empty argument are operands too. The size test also guarantees that
    // Arg[1] exists in the tests that follow.
    if (OptionsEnded || Arg == "-" || Arg.size() < 2 || Arg[0] != '-') {
      Operands.push_back(Arg);
      continue;
    }
    if (Arg == "--") {
      // From here on everything is an operand, even text that looks like an option, such as
      // "--help".
      OptionsEnded = true;
      continue;
    }
    if (Arg[1] == '-') {
      // Only the first equals sign separates, so "--merge=a=b.ini" gives the name "merge" and the
      // value "a=b.ini".
      const auto Equals = Arg.find('=');
      const std::string Name = Arg.substr(2, Equals == std::string::npos ? std::string::npos : Equals - 2);
      auto Found = FindLong(Name);
      if (auto* Error = std::get_if<TUsageError>(&Found)) {
        Note(std::move(*Error));
        continue;
      }
      const TLongOption& Option = *std::get<const TLongOption*>(Found);
      // The full name is used in messages even if an abbreviation was typed: "--mer" is reported
      // as "--merge".
      const std::string Shown = std::string("--") + Option.Name;
      std::string Value;
      if (!Option.TakesValue) {
        if (Equals != std::string::npos) {
          Note(TUsageError{"l'option " + Quoted(Shown) + " n'accepte pas d'argument"});
          continue;
        }
      } else if (Equals != std::string::npos) {
        Value = Arg.substr(Equals + 1);
      } else if (I + 1 < Args.size()) {
        Value = Args[++I];
      } else {
        Note(TUsageError{"l'option " + Quoted(Shown) + " demande un argument"});
        continue;
      }
      Note(Apply(Option.Option, Value, Options));
      continue;
    }
    // One or more short options, the last of which may take the rest as its value.
    for (std::size_t C = 1; C < Arg.size(); ++C) {
      const auto Option = FindShort(Arg[C]);
      if (!Option) {
        Note(TUsageError{"option invalide " + Quoted(std::string("-") + Arg[C])});
        break;
      }
      // Help takes no value, so the walk goes on to the next letter: "-ht 4" asks for help and
      // also sets 4 threads.
      if (*Option == EOption::Help) {
        Options.Help = true;
        continue;
      }
      std::string Value;
      // The rest of the argument is the value, so "-t8" gives "8"; with nothing left, as in "-t
      // 8", the next argument is used. Either way the letters are used up and the loop ends.
      if (C + 1 < Arg.size()) {
        Value = Arg.substr(C + 1);
      } else if (I + 1 < Args.size()) {
        Value = Args[++I];
      } else {
        Note(TUsageError{"l'option " + Quoted(std::string("-") + Arg[C]) + " demande un argument"});
        break;
      }
      Note(Apply(*Option, Value, Options));
      break;
    }
  }
  // Returned before any error or missing address is considered, so "vireloc-scan --help" works
  // without a target.
  if (Options.Help || Options.Version)
    return Options;
  if (FirstError)
    return *FirstError;
  // Can only be checked after the walk, since --known may come after --new.
  if (Options.NewOnly && !Options.KnownFile)
    return TUsageError{"l'option " + Quoted("--new") + " demande " + Quoted("--known FICHIER")};
  if (auto Error = ParseTarget(Operands, Options))
    return *Error;
  return Options;
}

std::optional<TIPv4> ConnectedMask(TIPv4 Address, const std::vector<platform::TLocalAdapter>& Adapters)
{
  for (const auto& Adapter : Adapters)
    for (const auto& Entry : Adapter.Addresses) {
      const auto Local = ParseIPv4(Entry.Address);
      const auto Mask = ParseIPv4(Entry.Mask);
      if (Local && Mask && (*Local & *Mask) == (Address & *Mask))
        return *Mask;
    }
  return std::nullopt;
}

std::string HelpText(ESystem System)
{
  const bool Windows = System == ESystem::Windows;
  std::string Text = "Utilisation : vireloc-scan [OPTION]... ADRESSE/PRÉFIXE\n"
                     "         ou : vireloc-scan [OPTION]... ADRESSE MASQUE\n"
                     "         ou : vireloc-scan [OPTION]... ADRESSE\n"
                     "Interroge par ARP chaque adresse d'hôte d'un sous-réseau IPv4 local (de .1 à\n"
                     ".254 sur un /24) et donne, pour chaque hôte qui répond, son adresse MAC, son nom\n"
                     "et d'où il vient (recherche DNS inverse ; à défaut, l'hôte lui-même, par mDNS,\n"
                     "LLMNR puis NetBIOS), son fabricant, les autres adresses MAC qui répondent pour\n"
                     "la même adresse (conflit) et les autres adresses pour lesquelles la même MAC\n"
                     "répond. Une ADRESSE seule désigne le réseau local qui la contient.\n"
                     "\n"
                     "  -t, --threads=N      nombre de threads du scan, de 1 (par défaut) à 100000\n"
                     "  -f, --format=FORMAT  table, csv, tsv ou json (table sur terminal, tsv sinon)\n"
                     "      --no-names       sans recherche des noms\n"
                     "      --dns-only       noms par la seule recherche DNS inverse, sans interroger\n"
                     "                       les hôtes eux-mêmes\n"
                     "      --wait-late      attend les hôtes lents à répondre (Wi-Fi en veille) :\n"
                     "                       chaque adresse muette est interrogée une fois de plus\n"
                     "                       et attendue jusqu'à 3 s de plus\n"
                     "      --all            aussi les adresses qui n'ont pas répondu\n"
                     "      --merge=FICHIER  ajoute les paires MAC-nom trouvées à la liste MAC FICHIER\n"
                     "                       (section [mac]), comme « Enregistrer » dans la fenêtre\n"
                     "                       (avec --known, seulement celles des hôtes nouveaux)\n"
                     "      --known=FICHIER  donne à chaque hôte le nom que la liste MAC FICHIER\n"
                     "                       enregistre pour sa MAC (colonne « Nom enregistré »,\n"
                     "                       champs known_name et new) ; la liste n'est que lue\n"
                     "      --new            seulement les hôtes dont la MAC manque à la liste de\n"
                     "                       --known, et rien du tout s'il n'y en a aucun\n";
  // Both variants start with the last line of the --new entry, which the text above leaves open,
  // so the two pieces have to be edited together.
  Text += Windows ? "                       (pour une tâche planifiée)\n"
                    "  -h, --help, /?       affiche cette aide et quitte\n"
                  : "                       (pour cron)\n"
                    "  -h, --help           affiche cette aide et quitte\n";
  Text += "      --version        affiche la version et quitte\n"
          "\n"
          "Les résultats vont sur la sortie standard, triés par adresse ; la progression et\n"
          "le mécanisme ARP utilisé sur la sortie d'erreur quand c'est un terminal.\n"
          "\n"
          "Code de sortie : 0 scan terminé, 1 scan impossible ou liste MAC refusée,\n"
          "2 erreur d'utilisation.\n"
          "\n";
  if (Windows)
    return Text + "Exemples dans cmd, depuis le dossier de Vireloc (%ProgramFiles%\\Vireloc par\n"
                  "défaut ; l'installation ne change pas le PATH) :\n"
                  "  vireloc-scan 192.168.1.0/24\n"
                  "  vireloc-scan -f csv 192.168.1.10 255.255.255.0 > hotes.csv\n"
                  "  vireloc-scan --merge \"%USERPROFILE%\\mac.ini\" 192.168.1.10\n"
                  "  vireloc-scan --known \"%USERPROFILE%\\mac.ini\" --new 192.168.1.0/24\n"
                  "Dans PowerShell :\n"
                  "  .\\vireloc-scan -f json 192.168.1.0/24 | ConvertFrom-Json\n"
                  "  .\\vireloc-scan -f csv 192.168.1.0/24 | Out-File -Encoding utf8 hotes.csv\n";
  return Text + "Exemples :\n"
                "  vireloc-scan 192.168.1.0/24\n"
                "  vireloc-scan -f csv 192.168.1.10 255.255.255.0 > hotes.csv\n"
                "  vireloc-scan --merge mac.ini 192.168.1.10\n"
                "  vireloc-scan --known /etc/vireloc/mac.ini --new 192.168.1.0/24\n"
                "\n"
                "Voir vireloc-scan(1).\n";
}

std::string VersionText()
{
  // VIRELOC_VERSION is joined to its neighbours as adjacent literals, so the build must define it
  // as a quoted string.
  return "vireloc-scan (Vireloc) " VIRELOC_VERSION "\n"
         "Copyright \u00a9 2026 The Vireloc developers.\n"
         "Licence MIT : <https://opensource.org/license/mit>.\n"
         "Ceci est un logiciel libre : vous \u00eates libre de le modifier et de le redistribuer.\n"
         "Il n'y a AUCUNE GARANTIE, dans les limites permises par la loi.\n";
}

} // namespace vireloc::cli
