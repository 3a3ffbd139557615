/*
 * Saves rows of MAC addresses and names as entries of the list's ini section. Each row is checked
 * first, and one that cannot be written is set aside with its reason instead of failing the save.
 * The others are merged through one TIniFile and reach the disk in a single UpdateFile. Its errors
 * become a TMacListError with French text, while rows left out are reported in the result.
 */
#include "MacList.h"

#include "IniFile.h"

#include <optional>

namespace vireloc::common {

namespace {

// The most rows a message lists one by one.
constexpr std::size_t ListedRows = 10;

// Why this row may not be written, or nothing; its Latin-1 name into Latin1Name.
std::optional<std::string> RowProblem(const TMacPair& Row, std::string& Latin1Name)
{
  // The address is checked first, so the later messages can quote Row.Mac as it is.
  if (!IsMacText(Row.Mac))
    return "l'adresse Mac « " + MessageText(Row.Mac) + " » n'est pas au format xx-xx-xx-xx-xx-xx.";
  auto Name = Latin1FromUtf8(Row.Name);
  if (!Name)
    return "le nom « " + MessageText(Row.Name) + " » de l'adresse Mac " + Row.Mac +
           " contient des caractères que le fichier ne peut pas contenir (hors Latin-1).";
  // The same test as the merge's own, made on the Latin-1 bytes. Found here, a bad name costs only
  // its row; found by WriteString, it would throw and end the whole save.
  if (IniBadValueReason(*Name))
    return "le nom « " + MessageText(Row.Name) + " » de l'adresse Mac " + Row.Mac +
           " contient un saut de ligne ou un autre caractère de contrôle.";
  Latin1Name = std::move(*Name);
  return std::nullopt;
}

// The one message naming the rows left out; the window's adds what to do.
std::string LeftOutMessage(const std::string& FileNameUtf8, const std::vector<TLeftOutRow>& LeftOut, bool Saved,
                           bool ForWindow)
{
  const std::string File = MessageText(FileNameUtf8);
  const bool One = LeftOut.size() == 1;
  std::string Text = Saved ? "La liste a été enregistrée dans " + File + ", sauf "
                           : "La liste n'a pas été enregistrée, le fichier " + File + " n'a pas été modifié : ";
  if (One) {
    Text += (Saved ? "une ligne : " : "") + LeftOut.front().Reason;
  } else {
    Text += Saved ? std::to_string(LeftOut.size()) + " lignes :"
                  : "aucune de ses " + std::to_string(LeftOut.size()) + " lignes ne peut y être écrite :";
    // With 12 rows left out, ten are listed and the last line counts the other 2; with 11 it uses
    // the singular.
    for (std::size_t I = 0; I < LeftOut.size() && I < ListedRows; ++I)
      Text += "\n- " + LeftOut[I].Reason;
    if (LeftOut.size() > ListedRows)
      Text += "\n- et " + std::to_string(LeftOut.size() - ListedRows) +
              (LeftOut.size() - ListedRows > 1 ? " autres lignes." : " autre ligne.");
  }
  if (ForWindow)
    Text +=
        One ? " Corrigez cette ligne puis enregistrez à nouveau." : "\nCorrigez ces lignes puis enregistrez à nouveau.";
  return Text;
}

} // namespace

TMacListSaved WriteMacList(const std::string& FileNameUtf8, const std::vector<TMacPair>& Rows, EIniExisting Named)
{
  struct TEntry {
    // Points into the caller's Rows, which stay unchanged during the call.
    const std::string* Mac;
    std::string Name; // Latin-1
  };
  std::vector<TEntry> ToWrite;
  TMacListSaved Saved;
  for (std::size_t I = 0; I < Rows.size(); ++I) {
    const TMacPair& Row = Rows[I];
    // A row lacking either part is skipped silently: it is neither written nor reported as left
    // out.
    if (Row.Mac.empty() || Row.Name.empty())
      continue;
    std::string Name;
    if (auto Problem = RowProblem(Row, Name))
      Saved.LeftOut.push_back({I, std::move(*Problem)});
    else
      ToWrite.push_back({&Row.Mac, std::move(Name)});
  }

  // With nothing to write, no TIniFile is made and the file is neither read nor created.
  if (!ToWrite.empty()) {
    const std::string File = MessageText(FileNameUtf8);
    try {
      // UTF-8: Linux's file names, and what the Windows file API is given (wide
      // characters).
      TIniFile Ini(FileNameUtf8);
      // The entries are merged in row order. When two rows have the same MAC, the last name wins
      // with Replace, and the first one written stays with Keep.
      for (const TEntry& Entry : ToWrite)
        Ini.WriteString(MacSection, *Entry.Mac, Entry.Name, Named);
      Ini.UpdateFile();
    } catch (const TIniError& Error) {
      if (Error.Kind() == TIniError::EKind::Unmergeable)
        throw TMacListError("Le fichier " + File +
                            " n'est pas un fichier ini en Latin-1 (il est enregistré en Unicode ou contient des "
                            "octets nuls) : la liste ne peut pas y être ajoutée sans l'abîmer. Le fichier n'a pas été "
                            "modifié ; choisissez un autre fichier.");
      const std::string NotWritten = "La liste n'a pas pu être enregistrée dans le fichier " + File;
      // Must come before the general message: when a copy was left, the old bytes could not be put
      // back, and saying that the file was not modified would be false.
      if (!Error.RecoveryCopy().empty()) {
        const std::string Copy = ". La liste complète est enregistrée dans la copie " +
                                 MessageText(Error.RecoveryCopy()) +
                                 " : le fichier n'a pas pu être remis dans son état d'avant, remplacez-le par cette "
                                 "copie.";
        throw TMacListError("Unable to write to " + File + Copy, NotWritten + Copy);
      }
      throw TMacListError("Unable to write to " + File, NotWritten + " ; il n'a pas été modifié.");
    }
    // Set only once UpdateFile has returned. It counts the rows merged, including those where Keep
    // left the file's name in place, and being above zero it selects the "saved, except" wording
    // below.
    Saved.Written = ToWrite.size();
  }
  if (!Saved.LeftOut.empty()) {
    Saved.Message = LeftOutMessage(FileNameUtf8, Saved.LeftOut, Saved.Written > 0, true);
    Saved.TerminalMessage = LeftOutMessage(FileNameUtf8, Saved.LeftOut, Saved.Written > 0, false);
  }
  return Saved;
}

} // namespace vireloc::common
