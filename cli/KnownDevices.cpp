/*
 * Marks scan rows against a MAC list and words a summary of that list. MarkKnown must run before
 * NewRows, which filters on the New flag it sets and does not look at the list itself.
 */
#include "KnownDevices.h"

#include "MacList.h"
#include "PlatformPaths.h"

#include <algorithm>

namespace vireloc::cli {

void MarkKnown(std::vector<THostRow>& Rows, const common::TKnownMacs& Known)
{
  for (THostRow& Row : Rows) {
    // Both fields are cleared first, so a second pass over the same rows keeps nothing from an
    // earlier list, and a row skipped below for its empty MAC ends unnamed and not new.
    Row.KnownName.reset();
    Row.New = false;
    if (Row.Mac.empty())
      continue;
    if (const std::string* Name = Known.NameOf(Row.Mac))
      Row.KnownName = *Name;
    else
      Row.New = true;
  }
}

std::vector<THostRow> NewRows(const std::vector<THostRow>& Rows)
{
  std::vector<THostRow> Out;
  std::copy_if(Rows.begin(), Rows.end(), std::back_inserter(Out), [](const THostRow& Row) { return Row.New; });
  return Out;
}

std::string KnownListText(const std::string& File, const common::TKnownMacs& Known)
{
  const std::size_t Count = Known.Names.size();
  std::string Text = "Liste MAC « " + common::MessageText(common::NativePathText(File)) +
                     " » : " + std::to_string(Count) +
                     (Count > 1 ? " adresses MAC enregistrées" : " adresse MAC enregistrée");
  if (Known.Skipped > 0)
    Text += ", " + std::to_string(Known.Skipped) + (Known.Skipped > 1 ? " lignes ignorées" : " ligne ignorée") +
            " dans la section [mac] (pas de la forme MAC=nom)";
  return Text + ".\n";
}

} // namespace vireloc::cli
