#include "KnownMacs.h"

#include "IniText.h"
#include "MacListText.h"
#include "PlatformPaths.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace vireloc::common {

namespace {

// Only a to z change, whatever the locale, which is enough for hex digits: keys differing only in
// case become one.
std::string Upper(std::string_view Mac)
{
  std::string Out(Mac);
  for (char& C : Out)
    if (C >= 'a' && C <= 'z')
      C = static_cast<char>(C - 'a' + 'A');
  return Out;
}

std::string Quoted(const std::string& FileNameUtf8) { return "« " + MessageText(NativePathText(FileNameUtf8)) + " »"; }

// TMacListError is no std::system_error, so a refusal raised inside ReadKnownMacs's try block
// passes its catch with the message intact.
[[noreturn]] void Refuse(const std::string& FileNameUtf8, const std::string& Reason)
{
  throw TMacListError("le fichier " + Quoted(FileNameUtf8) + " " + Reason);
}

// The system's reason for a failed open or read, in French for the usual ones.
std::string ReasonOf(const std::error_code& Code)
{
  if (Code == std::errc::permission_denied || Code == std::errc::operation_not_permitted)
    return "n'a pas pu être lu : lecture non permise.";
  if (Code == std::errc::no_such_file_or_directory)
    return "n'existe pas.";
  return "n'a pas pu être lu : " + Code.message() + ".";
}

std::string TooLarge()
{
  return "n'est pas une liste MAC : il dépasse " + std::to_string(MaxMacListBytes / (1024 * 1024)) + " Mio.";
}

} // namespace

const std::string* TKnownMacs::NameOf(std::string_view Mac) const
{
  const auto Found = Names.find(Upper(Mac));
  return Found == Names.end() ? nullptr : &Found->second;
}

TKnownMacs ParseKnownMacs(std::string_view Bytes, const std::string& FileNameUtf8)
{
  // The bytes the merge refuses to touch are no MAC list either.
  if (IniUnmergeableReason(Bytes)) {
    if (Bytes.find('\0') != std::string_view::npos)
      Refuse(FileNameUtf8, "n'est pas une liste MAC : il contient des octets nuls (texte Unicode ou fichier "
                           "binaire ; une liste MAC est en Latin-1).");
    Refuse(FileNameUtf8, "n'est pas une liste MAC : il commence par une marque d'ordre des octets UTF-8 (une "
                         "liste MAC est en Latin-1).");
  }
  TKnownMacs Known;
  const bool HasSection =
      ForEachIniSectionEntry(Bytes, MacSection, [&Known](std::string_view Key, std::optional<std::string_view> Value) {
        if (!Value || !IsMacText(Key)) {
          ++Known.Skipped;
          return;
        }
        // The first entry of a MAC is the one a save merges into.
        if (Known.Names.find(Upper(Key)) == Known.Names.end())
          Known.Names.emplace(Upper(Key), Utf8FromLatin1(*Value));
      });
  if (!HasSection)
    Refuse(FileNameUtf8, "n'est pas une liste MAC : il n'a pas de section [mac] (une liste MAC vide s'écrit "
                         "[mac] sur une ligne).");
  return Known;
}

TKnownMacs ReadKnownMacs(const std::string& FileNameUtf8)
{
  std::string Bytes;
  try {
    // UTF-8 names: Linux's bytes as they are, the wide-character API on Windows.
    const std::filesystem::path Path(std::u8string(FileNameUtf8.begin(), FileNameUtf8.end()));
    std::error_code Code;
    const auto Status = std::filesystem::status(Path, Code);
    if (Status.type() == std::filesystem::file_type::not_found)
      Refuse(FileNameUtf8, "n'existe pas (une liste MAC vide s'écrit [mac] sur une ligne).");
    if (Code)
      Refuse(FileNameUtf8, ReasonOf(Code));
    if (std::filesystem::is_directory(Status))
      Refuse(FileNameUtf8, "est un dossier, pas une liste MAC.");
    // Checked before reading, and bounded while reading (the file may grow, or be a pipe).
    if (std::filesystem::is_regular_file(Status) && std::filesystem::file_size(Path, Code) > MaxMacListBytes && !Code)
      Refuse(FileNameUtf8, TooLarge());
    errno = 0;
    std::ifstream In(Path, std::ios::binary);
    if (!In)
      Refuse(FileNameUtf8, ReasonOf(std::error_code(errno ? errno : EIO, std::generic_category())));
    char Buffer[65536];
    while (In.read(Buffer, sizeof Buffer) || In.gcount() > 0) {
      Bytes.append(Buffer, static_cast<std::size_t>(In.gcount()));
      if (Bytes.size() > MaxMacListBytes)
        Refuse(FileNameUtf8, TooLarge());
    }
    if (In.bad())
      Refuse(FileNameUtf8, ReasonOf(std::error_code(errno ? errno : EIO, std::generic_category())));
  } catch (const std::system_error& Error) { // a name the system cannot take, or memory
    Refuse(FileNameUtf8, ReasonOf(Error.code()));
  }
  return ParseKnownMacs(Bytes, FileNameUtf8);
}

} // namespace vireloc::common
